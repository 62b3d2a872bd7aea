// Bringing proposed values into the vocabulary of the listing's eBay category.

#include "resolution/scoring/taxonomy_transforms.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "item_specifics/category_aspect_index.hpp"

namespace kerbonix::resolution::scoring {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives the transforms that fit a proposed field value to the listing's category, and the scoring
// helpers built on them. Tests describe aspects as AspectSpec rows, index_of turns these into a
// CategoryAspectIndex through the production indexer, and the function under test is called with
// that index. The value is checked, and often also the id in the JSON record naming the rule that
// produced it. Later tests go from single values to a whole candidate, where kept entries and
// refused projections are checked together. No state is shared: a test builds its own index.
struct AspectSpec {
  std::string name;
  std::vector<std::string> values;
  // Left out of a row, this restricts the aspect to its listed values.
  bool custom = false;
};

// Goes through index_category_aspects instead of filling the index by hand, so lookups depend on
// the keys the indexer really makes.
CategoryAspectIndex index_of(const std::vector<AspectSpec>& specs) {
  item_specifics::EbayCategoryRequirements requirements;
  requirements.category_id = "1";
  for (const auto& spec : specs) {
    item_specifics::EbayCategoryAspect aspect;
    aspect.name = spec.name;
    aspect.values = spec.values;
    aspect.allows_custom_value = spec.custom;
    requirements.aspects.push_back(std::move(aspect));
  }
  return item_specifics::index_category_aspects(requirements);
}

// Folds two outcomes into an empty string: no result at all, and a result without a record. A test
// that must tell them apart has to check the value too.
std::string id_of(const std::optional<TransformedValue>& result) {
  if (!result || !result->transformation) return "";
  return (*result->transformation)["id"].get<std::string>();
}

TEST(TaxonomyTransforms, ValuesIntoTheCategoryVocabulary) {
  const auto index = index_of({
      {"Format", {"Record", "CD"}},
      {"Speed", {"33 RPM", "45 RPM"}},
      {"Record Grading", {"Mint (M)", "Very Good Plus (VG+)"}},
      {"Sleeve Grading", {"Fair (F)"}},
      {"Inlay Condition", {"VG", "Good (G)"}},
      {"Record Size", {"12\"", "7\""}},
      {"Country of Origin", {"United States", "Germany"}},
      {"Fidelity Level", {"High-Fidelity"}},
      {"UPC", {}, true},
      {"Color", {}, true},
  });
  // A nullopt in expected means the value is refused; a value with an empty id means it was
  // accepted with nothing but trimming. Cassette under Format is the first kind, " X1 " under
  // Model the second.
  struct Case {
    const char* field;
    const char* value;
    std::optional<std::string> expected;
    const char* id;  // "" for no record
  };
  // The rows also fix the order of the steps. "45rpm" and "45 RPM" share a compact form, so
  // canonicalisation settles that one before the speed rule is reached, while "33.3" has no listed
  // compact form and needs the speed rule. "331" must match neither, so looking at a leading 33 is
  // not enough.
  const Case cases[] = {
      {"Format", " Vinyl Record ", "Record", "vinyl_record_to_record_format_v1"},
      {"Format", "record", "Record", "category_value_canonicalization_v1"},
      {"Format", "Record", "Record", ""},
      {"Format", "Cassette", std::nullopt, ""},  // restricted aspect
      {"Format", "!!", std::nullopt, ""},        // nothing comparable
      // The compact form drops the fraction, so the canonical step already finds it.
      {"Speed", "33 \u2153 RPM", "33 RPM", "category_value_canonicalization_v1"},
      {"Speed", "33.3", "33 RPM", "speed_to_category_value_v1"},
      {"Speed", "33 1/3", "33 RPM", "speed_to_category_value_v1"},
      {"Speed", "45rpm", "45 RPM", "category_value_canonicalization_v1"},
      {"Speed", "331", std::nullopt, ""},
      {"Record Grading", "vg+", "Very Good Plus (VG+)", "grading_code_to_category_value_v1"},
      {"Sleeve Grading", "vg+", std::nullopt, ""},  // only other grades listed
      // The canonical form comes first: VG+ compacts to the listed VG.
      {"Inlay Condition", "VG+", "VG", "category_value_canonicalization_v1"},
      {"Record Size", "12 inches", "12\"", "record_size_to_inches_symbol_v1"},
      {"Record Size", "7\u2033", "7\"", "category_value_canonicalization_v1"},
      {"Record Size", "12inches", std::nullopt, ""},
      {"Country of Origin", "USA", "United States", "iso_3166_country_alias_to_category_value_v1"},
      {"Country of Origin", "DE", "Germany", "iso_3166_country_alias_to_category_value_v1"},
      {"Country of Origin", "France", std::nullopt, ""},
      {"Fidelity Level", "Hi-Fi", "High-Fidelity", "hi_fi_to_high_fidelity_v1"},
      {"UPC", "0-12345-67890", "01234567890", "barcode_identifier_normalization_v1"},
      {"UPC", "123456789x", "123456789X", "barcode_identifier_normalization_v1"},
      {"UPC", "1234-567", "1234-567", ""},      // too few digits: unchanged
      {"Color", " Deep Red ", "Deep Red", ""},  // custom values allowed
      {"Model", " X1 ", "X1", ""},              // no aspect
      {"Model", " -- ", "--", ""},
  };
  for (const auto& c : cases) {
    const auto result = transform_category_value(index, c.field, "source_field", c.value);
    // Comparing optionals covers both outcomes in one check: an unexpected result fails just as a
    // missing one does.
    EXPECT_EQ(result ? std::optional(result->value) : std::nullopt, c.expected) << c.field << " " << c.value;
    EXPECT_EQ(id_of(result), c.id) << c.field << " " << c.value;
  }
}

// The dump is compared as one string, so the order of members counts as well as their content.
// input_value has lost its outer spaces but kept its case, so it is recorded after trimming and
// before normalising.
TEST(TaxonomyTransforms, RecordNamesItsFieldsInKeyOrder) {
  const auto index = index_of({{"Format", {"Record"}}});
  const auto result = transform_category_value(index, "Format", "item_specifics.Media", "  Vinyl Record ");
  ASSERT_TRUE(result && result->transformation);
  EXPECT_EQ(result->transformation->dump(),
            R"({"id":"vinyl_record_to_record_format_v1","input_field":"item_specifics.Media",)"
            R"("input_value":"Vinyl Record","kind":"normalization","output_field":"Format",)"
            R"("output_value":"Record","validation":"category_allowed_value"})");
}

// A restricted aspect accepts a barcode only if it ends up as a listed value. The space does not
// count in the comparison, so "4006381 333931" finds the listed code, while a last digit of 2
// leads to a refusal and not to the cleaned digits.
TEST(TaxonomyTransforms, BarcodeAgainstARestrictedAspect) {
  // EAN shares its canonical key with UPC, so this one aspect answers for both.
  const auto index = index_of({{"EAN", {"4006381333931"}}});
  EXPECT_EQ(id_of(transform_category_value(index, "EAN", "ean", "4006381 333931")),
            "category_value_canonicalization_v1");
  const auto spaced = transform_category_value(index, "UPC", "upc", "4006381-333931");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->value, "4006381333931");
  // Not allowed after normalising: no later step is tried.
  EXPECT_FALSE(transform_category_value(index, "EAN", "ean", "4006381 333932"));
}

// With no aspect to check against, the barcode rule stands alone: "012-345-678-9" loses its three
// hyphens and keeps its leading zero. Handling the code as a number would lose that zero.
TEST(TaxonomyTransforms, BarcodeWithoutAspectKeepsDigits) {
  const auto result = transform_category_value(CategoryAspectIndex{}, "UPC", "upc", "012-345-678-9");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->value, "0123456789");
  EXPECT_EQ(id_of(result), "barcode_identifier_normalization_v1");
}

// Here one field's value fills another field. A year gives the decade it falls in, 1987 to 1980s,
// and the outcome must still be listed by the target aspect.
TEST(TaxonomyTransforms, DerivedValues) {
  const auto index = index_of({{"Era", {"1980s", "1990s"}}, {"Material", {"Vinyl"}}, {"Color", {}, true}});
  struct Case {
    const char* target;
    const char* source;
    const char* value;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"Era", "Release Year", " 1987 ", "1980s"},
      {"Era", "year", "1999", "1990s"},
      {"Era", "year", "+987", std::nullopt},
      {"Era", "year", "987", std::nullopt},
      {"Era", "year", "3001", std::nullopt},
      {"Era", "year", "1975", std::nullopt},  // 1970s not listed
      {"Material", "Format", "vinyl record", "Vinyl"},
      {"Material", "Format", "CD", std::nullopt},
      {"Color", "Format", "vinyl record", std::nullopt},  // custom values don't take derived ones
  };
  for (const auto& c : cases) {
    const auto result = derive_category_value(index, c.target, c.source, c.value);
    EXPECT_EQ(result ? std::optional(result->value) : std::nullopt, c.expected) << c.target << " " << c.value;
    // The record is dereferenced without a check of its own, so a derived value must carry one,
    // unlike a direct transform, which may return a value with no record.
    if (result) {
      EXPECT_EQ((*result->transformation)["kind"], "derived");
    }
  }
}

// One result holds two steps: the outer record tells of the move from Size to Record Size, and the
// change from "12 inches" to the inch sign is nested under value_transformation.
TEST(TaxonomyTransforms, SizeIntoRecordSize) {
  const auto without_size = index_of({{"Record Size", {"12\""}}});
  const auto result = derive_field_value_from_source_field(without_size, "Record Size", "Size", "12 inches");
  ASSERT_TRUE(result && result->transformation);
  EXPECT_EQ(result->value, "12\"");
  EXPECT_EQ((*result->transformation)["id"], "size_to_record_size_v1");
  EXPECT_EQ((*result->transformation)["kind"], "field_mapping");
  EXPECT_EQ((*result->transformation)["value_transformation"]["id"], "record_size_to_inches_symbol_v1");
  // A category with its own size aspect keeps the size there.
  const auto with_size = index_of({{"Record Size", {"12\""}}, {"Size", {}, true}});
  EXPECT_FALSE(derive_field_value_from_source_field(with_size, "Record Size", "Size", "12 inches"));
  // Equal keys still pass the category transform.
  const auto same =
      derive_field_value_from_source_field(without_size, "Record Size", "item_specifics.record_size", "12 in");
  // item_specifics.record_size and Record Size come down to the same key once prefix, case and
  // underscore are set aside.
  ASSERT_TRUE(same);
  EXPECT_EQ(same->value, "12\"");
  // "10 in" has the right shape, but only the 12 inch size is listed. Color, below, is not in this
  // index at all.
  EXPECT_FALSE(derive_field_value_from_source_field(without_size, "Record Size", "Record Size", "10 in"));
  EXPECT_FALSE(derive_field_value_from_source_field(without_size, "Color", "Size", "12 in"));
}

// No target is named, so the function has to find the aspect itself. A key with its own aspect is
// tied to it; a key without one, such as size, can reach an aspect through a field mapping.
TEST(TaxonomyTransforms, AspectValueOnlyWhenOneAspectTakesIt) {
  const auto index = index_of({{"Record Size", {"12\""}}, {"Format", {"Record"}}});
  const auto own = derive_category_aspect_value(index, "item_specifics.Format", "vinyl record");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->aspect_name, "Format");
  EXPECT_EQ(own->value, "Record");
  EXPECT_FALSE(derive_category_aspect_value(index, "Format", "Tape"));  // its own aspect refuses: no other is tried
  const auto mapped = derive_category_aspect_value(index, "size", "12 inches");
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->aspect_name, "Record Size");
  // The same text that worked for size gives nothing here: the value alone does not choose the
  // aspect, the source field has to map to it.
  EXPECT_FALSE(derive_category_aspect_value(index, "Weight", "12 inches"));
}

TEST(TaxonomyTransforms, PanelCandidateProjections) {
  auto tuning = build_resolver_tuning({});
  SourcePanelComparison comparison;
  comparison.category_aspects = index_of({{"Format", {"Record"}}, {"Speed", {"33 RPM"}}});
  // brand has no aspect in the index. Being a page field is what keeps it as an entry, where mood
  // ends with no_active_category_field.
  comparison.field_keys = {"brand"};
  ResolverPanelCandidateInput candidate;
  candidate.source = "discogs";
  candidate.field_values = {
      {"format", "Vinyl Record"}, {"speed", "78"}, {"brand", "Acme"}, {"mood", "calm"}, {"qid", "Q1"}};
  // qid is only ever metadata: the page lists it as a category field here, so it
  // is transformed but still dropped from scoring.
  comparison.field_keys.insert("qid");
  const auto prepared = apply_category_taxonomy_transforms(candidate, tuning, comparison, true);
  // Five fields go in and two come out: speed and mood are refused, and qid is metadata. The
  // checks by position rely on the order of the input names, brand before format.
  ASSERT_EQ(prepared.entries.size(), 2u);
  EXPECT_EQ(prepared.entries[0].key, "brand");
  EXPECT_FALSE(prepared.entries[0].transformation);
  EXPECT_EQ(prepared.entries[1].key, "Format");
  EXPECT_EQ(prepared.entries[1].value, "Record");
  std::vector<Json> projections;
  for (const auto& p : prepared.projections) projections.push_back(category_field_projection_to_json(p));
  ASSERT_EQ(projections.size(), 3u);
  // Compared whole, so an accepted projection must write its reason as null and not leave it out.
  EXPECT_EQ(projections[0].dump(),
            R"({"inputField":"format","inputValue":"Vinyl Record","targetField":"Format","outputValue":"Record",)"
            R"("transformation":{"id":"vinyl_record_to_record_format_v1","input_field":"format",)"
            R"("input_value":"Vinyl Record","kind":"normalization","output_field":"Format","output_value":"Record",)"
            R"("validation":"category_allowed_value"},"accepted":true,"reason":null})");
  EXPECT_EQ(projections[1]["inputField"], "mood");
  EXPECT_EQ(projections[1]["reason"], "no_active_category_field");
  EXPECT_TRUE(projections[1]["targetField"].is_null());
  EXPECT_EQ(projections[2]["inputField"], "speed");
  // A refused value keeps the input spelling of its field, where the accepted one above shows the
  // aspect's spelling, Format. mood has no target since no aspect answers to it.
  EXPECT_EQ(projections[2]["targetField"], "speed");
  EXPECT_EQ(projections[2]["reason"], "value_not_allowed_by_active_category");

  // With the flag off the category filters nothing, so even speed 78 and mood stay.
  const auto plain = apply_category_taxonomy_transforms(candidate, tuning, comparison, false);
  EXPECT_THAT(plain.projections, IsEmpty());
  EXPECT_EQ(plain.entries.size(), 4u);  // everything but the metadata field
}

// brand counts by default, price and qid do not. An include override can switch brand off, and qid
// on for a single source, but it cannot bring price back.
TEST(TaxonomyTransforms, FieldCountsForSource) {
  SourcePanelComparison comparison;
  const auto plain = build_resolver_tuning({});
  EXPECT_TRUE(field_counts_for_source(comparison, "ebay", "brand", plain));
  EXPECT_FALSE(field_counts_for_source(comparison, "ebay", "price", plain));
  EXPECT_FALSE(field_counts_for_source(comparison, "ebay", "qid", plain));
  const auto tuned = build_resolver_tuning(
      {{"resolver_field_policy_overrides_json",
        R"({"fields":{"price":{"include":true},"brand":{"include":false}},)"
        R"("sources":{"wikidata":{"fields":{"qid":{"include":true}}}}})"}});
  EXPECT_FALSE(field_counts_for_source(comparison, "ebay", "price", tuned));  // excluded fields never count
  EXPECT_FALSE(field_counts_for_source(comparison, "ebay", "brand", tuned));
  EXPECT_TRUE(field_counts_for_source(comparison, "wikidata", "qid", tuned));
  EXPECT_FALSE(field_counts_for_source(comparison, "ebay", "qid", tuned));
}

// Four entries match "the wall" when case and punctuation are ignored, yet the count is two:
// wikipedia and wikidata form one family, discogs another, and an entry without a source name adds
// none.
TEST(TaxonomyTransforms, FamiliesAndMarks) {
  const std::vector<SourcedValue> values = {{"wikipedia", "The Wall"},
                                            {"wikidata", "the-wall"},
                                            {"discogs", "THE WALL"},
                                            {"ebay", "Other"},
                                            {"", "the wall"}};
  EXPECT_EQ(count_source_families_with_value(values, "the wall"), 2u);
  // Nothing comparable is left of "--", so it must match nothing.
  EXPECT_EQ(count_source_families_with_value(values, "--"), 0u);
  const std::vector<std::string_view> ranked = {"Red, Blue", "green", "", ",,blue"};
  // One mark per candidate, in the same order. A candidate is split at commas and one matching
  // part is enough: "Red, Blue" matches on its second part, and the empty parts of ",,blue" do no
  // harm.
  EXPECT_THAT(mark_candidates_in_value_set(ranked, {"blue"}), ElementsAre(true, false, false, true));
}

}  // namespace
}  // namespace kerbonix::resolution::scoring
