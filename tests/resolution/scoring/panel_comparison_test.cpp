// The scoring context of a listing: what its stored source results say, the
// page's view laid over it, and which field keys a scoring pass looks at.

#include "resolution/scoring/panel_comparison.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "resolution/scoring/evidence_entry.hpp"
#include "resolution/scoring/panel_input_fields.hpp"

namespace kerbonix::resolution::scoring {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// Without values this gives the default tuning. Only the category tests pass a setting, so the
// other tests do not depend on overrides.
ResolverTuning tuning_with(ResolverSettingValues values = {}) { return build_resolver_tuning(values); }

// One listing shared by several tests, with an awkward value in nearly every column: padded texts,
// a list, a null, a blank time, and two places that both offer a match type or a title. Changing a
// value here changes what those tests expect.
ScoringListingRow stored_listing() {
  ScoringListingRow row;
  row.title = "  Abbey Road LP ";
  row.item_specifics_json =
      R"({"Brand":"  Sony ","Year":1999,"Tracks":["a"],"Bonus":null,"Sealed":true,"Record Label":"Apple"})";
  row.ai_raw_json = R"({"response":{"success":true,"data":{"title":"X","item_specifics":{"Color":"Red"},
                        "product_details":{"manufacturer":"Acme","model":"M1"}}}})";
  row.discogs_summary_json = R"({"fields":{"artist":"The Beatles","year":1969},"match":{"query_source":" barcode "}})";
  row.bestbuy_summary_json =
      R"({"fields":{"name":"Player"},"match":{"match_type":"upc"},"match_info":{"match_type":"title"}})";
  row.ebay_results_json = R"({"match_info":{"selected_fields":{},
                              "selected":{"title":"T","item_specifics":{"title":"Other","Brand":"Sony"}}}})";
  row.job_updated_at = "  ";
  row.ebay_results_updated_at = " 2026-01-02 ";
  return row;
}

TEST(SourcePanelComparison, EmptyListingHasNoSourceValues) {
  ScoringListingRow row;
  row.title = " Plain ";
  // Text that is not JSON reads as no item specifics; the build still succeeds and returns the
  // title.
  row.item_specifics_json = "not json";
  const auto c = build_source_panel_comparison(row, tuning_with(), std::nullopt);
  EXPECT_EQ(c.listing_title, "Plain");
  EXPECT_EQ(c.target_marketplace, "ebay");
  EXPECT_THAT(c.listing_item_specifics, IsEmpty());
  EXPECT_THAT(c.field_keys, IsEmpty());
  // The list holds pointers, so the maps are visited in place and not copied.
  for (const TextMap* map :
       {&c.kerboai_fields, &c.kerboai_item_specifics, &c.kerboai_merged_item_specifics, &c.discogs_fields,
        &c.wikipedia_fields, &c.wikidata_fields, &c.bestbuy_fields, &c.ebay_fields, &c.source_updated_at}) {
    EXPECT_THAT(*map, IsEmpty());
  }
  EXPECT_FALSE(c.discogs_query_source || c.bestbuy_match_type || c.kerboai_brand || c.kerboai_model ||
               c.category_group);
}

TEST(SourcePanelComparison, StoredResultsAreRead) {
  const auto c = build_source_panel_comparison(stored_listing(), tuning_with(), "   ");
  EXPECT_EQ(c.listing_title, "Abbey Road LP");  // a blank hint falls back to the listing title
  // Scalars become texts; lists and null are left out.
  EXPECT_THAT(c.listing_item_specifics, UnorderedElementsAre(Pair("Brand", "Sony"), Pair("Year", "1999"),
                                                             Pair("Sealed", "true"), Pair("Record Label", "Apple")));
  // The keys are the normalised names of the listing's own item specifics. "Color" from the stored
  // analysis is not among them: a source's fields do not widen the set.
  EXPECT_THAT(c.field_keys, UnorderedElementsAre("brand", "year", "sealed", "record_label"));
  EXPECT_THAT(c.kerboai_fields, UnorderedElementsAre(Pair("title", "X")));
  EXPECT_THAT(c.kerboai_item_specifics, UnorderedElementsAre(Pair("Color", "Red")));
  EXPECT_EQ(c.kerboai_brand, "Acme");  // settled from the manufacturer
  EXPECT_EQ(c.kerboai_model, "M1");
  EXPECT_EQ(c.discogs_query_source, "barcode");
  EXPECT_THAT(c.discogs_fields, UnorderedElementsAre(Pair("artist", "The Beatles"), Pair("year", "1969")));
  EXPECT_EQ(c.bestbuy_match_type, "upc");  // "match" wins over "match_info"
  // An empty selected_fields falls back to the selected result; its item specifics win.
  EXPECT_THAT(c.ebay_fields, UnorderedElementsAre(Pair("title", "Other"), Pair("Brand", "Sony")));
  // Only eBay has a usable time. The blank job time leaves no entry rather than an empty text.
  EXPECT_THAT(c.source_updated_at, UnorderedElementsAre(Pair("ebay", "2026-01-02")));
}

TEST(SourcePanelComparison, AnalysisCountsOnlyWithBooleanSuccess) {
  auto row = stored_listing();
  // Here success is the text "true", not a boolean, so the whole analysis is ignored, including
  // its title and color. The second column has a real boolean and still counts.
  row.ai_raw_json = R"({"success":"true","data":{"title":"X","item_specifics":{"Color":"Red"}}})";
  row.ai_specifics_raw_json = R"({"success":true,"data":{"product_details":{"title":"From merge"}}})";
  const auto c = build_source_panel_comparison(row, tuning_with(), std::nullopt);
  EXPECT_THAT(c.kerboai_item_specifics, IsEmpty());
  // The merged analyses still give a title, which stands in for the missing one.
  EXPECT_THAT(c.kerboai_fields, UnorderedElementsAre(Pair("title", "From merge")));
}

TEST(SourcePanelComparison, BestBuyMatchTypeFallsBackOnlyWithoutMatch) {
  struct Case {
    const char* summary;
    std::optional<std::string> expected;
  };
  // "match_info" is consulted only if "match" is absent altogether. A "match" that is blank
  // inside, or is not an object, still blocks the fallback. The number 3 is not turned into a text
  // either, unlike the scalars in item specifics.
  const Case cases[] = {
      {R"({"match_info":{"match_type":"title"}})", "title"},
      {R"({"match":{"match_type":"   "},"match_info":{"match_type":"title"}})", std::nullopt},
      {R"({"match":"upc","match_info":{"match_type":"title"}})", std::nullopt},
      {R"({"match":{"match_type":3}})", std::nullopt},
  };
  for (const auto& [summary, expected] : cases) {
    ScoringListingRow row;
    row.bestbuy_summary_json = summary;
    EXPECT_EQ(build_source_panel_comparison(row, tuning_with(), std::nullopt).bestbuy_match_type, expected) << summary;
  }
}

TEST(CategoryGroup, OverridesThenFirstPathSegment) {
  // Two tunings run through one table: the plain one shows the name derived from the path, the
  // tuned one shows overrides keyed by name, by path and by category id. The rows point at these
  // objects, so both must outlive the table.
  const auto plain = tuning_with();
  const auto tuned =
      tuning_with({{"resolver_category_group_overrides_json",
                    R"({"books":"media","Books > Fiction":"fiction","261186":"by-id","Music":"tunes"})"}});
  // Each row has two expected results: one for the texts stored in a listing row, one for the same
  // texts passed explicitly. They differ where outer blanks matter.
  struct Case {
    const ResolverTuning* tuning;
    std::optional<std::string> id, name, path;
    std::optional<std::string> stored, explicit_texts;
  };
  // Without an override, the first path segment is lowered and each run of other characters
  // becomes one underscore, so "Cell Phones & Accessories" gives "cell_phones_accessories". An
  // empty first segment gives no group. With overrides, a padded id matches only when passed
  // explicitly, while the padded name " MUSIC " matches both ways, ignoring case.
  const Case cases[] = {
      {&plain, std::nullopt, std::nullopt, "Books > Fiction", "books", "books"},
      {&plain, std::nullopt, std::nullopt, "Cell Phones & Accessories > x", "cell_phones_accessories",
       "cell_phones_accessories"},
      {&plain, std::nullopt, std::nullopt, "Caf\u00e9 > x", "caf", "caf"},
      {&plain, std::nullopt, std::nullopt, " > x", std::nullopt, std::nullopt},
      // The longest override key that prefixes the path wins.
      {&tuned, std::nullopt, std::nullopt, "Books > Fiction > Crime", "fiction", "fiction"},
      {&tuned, std::nullopt, std::nullopt, "books > poetry", "media", "media"},
      // Leading blanks spoil the stored path's prefix, not the trimmed explicit one.
      {&tuned, std::nullopt, std::nullopt, "  Books > Poetry", "books", "media"},
      {&tuned, "261186", std::nullopt, "Books", "by-id", "by-id"},
      {&tuned, " 261186 ", std::nullopt, std::nullopt, std::nullopt, "by-id"},
      {&tuned, std::nullopt, " MUSIC ", std::nullopt, "tunes", "tunes"},
  };
  for (const auto& c : cases) {
    // A new row for each case, so that no category text carries over from the one before.
    ScoringListingRow row;
    row.category_id = c.id;
    row.category_name = c.name;
    row.category_path = c.path;
    EXPECT_EQ(listing_category_group(*c.tuning, row), c.stored) << c.path.value_or("") << c.id.value_or("");
    EXPECT_EQ(category_group_for(*c.tuning, c.id, c.name, c.path), c.explicit_texts)
        << c.path.value_or("") << c.id.value_or("");
  }
}

TEST(SourcePanelComparison, ExcludingSourcesEmptiesTheirValues) {
  auto c = build_source_panel_comparison(stored_listing(), tuning_with(), std::nullopt);
  // The stored listing has no time for this source, so one is added by hand; otherwise its removal
  // below would prove nothing.
  c.source_updated_at["kerboai"] = "t";
  // Names are trimmed and lowered before use, and the empty one is dropped. "amazon" has no values
  // here but is recorded as excluded all the same.
  exclude_panel_sources(c, {" Discogs ", "kerboai", "", "amazon"});
  EXPECT_THAT(c.excluded_sources, UnorderedElementsAre("discogs", "kerboai", "amazon"));
  EXPECT_THAT(c.discogs_fields, IsEmpty());
  EXPECT_FALSE(c.discogs_query_source);
  EXPECT_THAT(c.kerboai_merged_item_specifics, IsEmpty());
  EXPECT_THAT(c.kerboai_fields, IsEmpty());
  EXPECT_THAT(c.source_updated_at, UnorderedElementsAre(Pair("ebay", "2026-01-02")));
  EXPECT_EQ(c.bestbuy_match_type, "upc");  // untouched
  EXPECT_EQ(c.kerboai_brand, "Acme");      // the hints are the caller's to clear
  EXPECT_THAT(c.ebay_fields, Not(IsEmpty()));
}

// Sets only the source and the value. Score, support count and reference stay absent unless a test
// adds them, which keeps each edge case visible where it is used.
ResolverPanelEvidenceCandidateInput provenance(std::string source, std::optional<std::string> value) {
  ResolverPanelEvidenceCandidateInput c;
  c.source = std::move(source);
  c.value = std::move(value);
  return c;
}

TEST(FieldProvenanceInput, ProvenanceCandidatesBecomeEntries) {
  ResolverPanelLocalInput input;
  auto discogs = provenance(" Discogs ", " 4AD ");
  discogs.score = 91;
  discogs.support_count = 0;
  input.field_provenance["item_specifics.Record Label"].candidates =
      std::vector{discogs, provenance("ebay", "  "), provenance("bestbuy", "Beggars")};
  auto referenced = provenance("wikidata", "Album");
  // A blank reference is not the same as none: without one a reference is generated, whereas a
  // blank one leaves the entry with no reference at all.
  referenced.evidence_ref = "  ";
  input.field_provenance["format"].candidates = std::vector{referenced};
  // Title candidates are tried in order: the page's own, then the hint, then the stored listing.
  // Blank ones are passed over, so the hint wins here.
  input.listing_title = "  ";
  input.target_marketplace = "  EBAY_US ";
  // The names are normalised on the way in. "Sleeve Grading" is not among the stored item
  // specifics, so its key can only come from this list, and "!!" normalises to nothing.
  input.target_category_field_keys = std::vector<std::string>{"Manufacturer", "Sleeve Grading", "!!"};

  const auto c = build_source_panel_field_provenance(stored_listing(), tuning_with(), input, " Hint ");
  EXPECT_EQ(c.listing_title, "Hint");
  EXPECT_EQ(c.target_marketplace, "ebay_us");
  EXPECT_TRUE(c.field_keys.contains("brand") && c.field_keys.contains("sleeve_grading"));
  // Stops here on a wrong count, because the lines below index into the entries.
  ASSERT_EQ(c.entries.size(), 3u);
  // Paths are visited in byte order: "format" first.
  EXPECT_EQ(c.entries[0].source, "wikidata");
  EXPECT_FALSE(c.entries[0].evidence_ref);  // a blank reference leaves no key at all
  EXPECT_EQ(c.entries[1].source, "discogs");
  // A generated reference is made of the source, the normalised field key and the candidate's
  // position, counted from 0 within its field path. The prefix "item_specifics." does not appear
  // in it.
  EXPECT_EQ(c.entries[1].evidence_ref, "source_panel.field_provenance.discogs.record_label.0");
  EXPECT_THAT(c.entries[1].fields, ElementsAre(Pair("record_label", "4AD")));
  EXPECT_EQ(c.entries[1].score, 91);
  EXPECT_EQ(c.entries[1].support_count, 0u);  // a count of 0 is kept as given
  // The skipped blank eBay value still used position 1.
  EXPECT_EQ(c.entries[2].evidence_ref, "source_panel.field_provenance.bestbuy.record_label.2");
  // Without comparison candidates the stored results stay.
  EXPECT_THAT(c.excluded_sources, IsEmpty());
  EXPECT_THAT(c.discogs_fields, Not(IsEmpty()));
}

TEST(FieldProvenanceInput, ComparisonCandidatesStandInForStoredResults) {
  ResolverPanelLocalInput input;
  // The "user" source is not one of the six stored sources, so its candidate survives when those
  // are excluded, while the Discogs one is dropped.
  input.field_provenance["title"].candidates =
      std::vector{provenance("discogs", "Skipped"), provenance("user", "Kept")};
  ResolverPanelComparisonCandidateInput bestbuy;
  bestbuy.source = " BestBuy ";
  bestbuy.source_hint = " upc ";
  // "name" is stored under "title", and "price" is not a scoring field and falls away. A candidate
  // with a price alone, like the eBay one below, therefore yields no entry.
  bestbuy.field_values = {{"name", "Player"}, {"price", "10"}};
  ResolverPanelComparisonCandidateInput empty;
  empty.source = "ebay";
  empty.field_values = {{"price", "10"}};
  ResolverPanelComparisonCandidateInput keyed = bestbuy;
  keyed.evidence_key = "bb-key";
  // The same candidate is listed twice on purpose: equal candidates are not merged, so each gives
  // an entry of its own, told apart by position. The last copy brings its own key, which is used
  // instead of a generated reference.
  input.source_panel_comparison_candidates = std::vector{bestbuy, empty, bestbuy, keyed};
  input.listing_title = " Local title ";

  const auto c = build_source_panel_field_provenance(stored_listing(), tuning_with(), input, "Hint");
  EXPECT_EQ(c.listing_title, "Local title");  // the page's title before the hint
  EXPECT_THAT(c.excluded_sources,
              UnorderedElementsAre("kerboai", "discogs", "wikipedia", "wikidata", "bestbuy", "ebay"));
  EXPECT_THAT(c.ebay_fields, IsEmpty());
  EXPECT_THAT(c.kerboai_merged_item_specifics, IsEmpty());
  // Unlike a plain exclusion of sources, this path also clears the brand and model hints, so
  // nothing from the stored analysis remains.
  EXPECT_FALSE(c.kerboai_brand || c.kerboai_model || c.discogs_query_source || c.bestbuy_match_type);
  EXPECT_THAT(c.source_updated_at, IsEmpty());
  ASSERT_EQ(c.entries.size(), 4u);
  EXPECT_EQ(c.entries[0].source, "user");  // Discogs is excluded now
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(c.entries[i].source, "bestbuy");
    // No score was given, so the entry takes 1000, and the trimmed source hint becomes its query
    // source.
    EXPECT_EQ(c.entries[i].score, 1000);
    EXPECT_EQ(c.entries[i].query_source, "upc");
    EXPECT_THAT(c.entries[i].fields, ElementsAre(Pair("title", "Player")));
  }
  EXPECT_EQ(c.entries[1].evidence_ref, "source_panel.comparison.bestbuy.0");
  EXPECT_EQ(c.entries[2].evidence_ref, "source_panel.comparison.bestbuy.2");  // the empty one used position 1
  EXPECT_EQ(c.entries[3].evidence_ref, "bb-key");
}

TEST(FieldProvenanceInput, EmptyCandidateListStillExcludesEverySource) {
  ResolverPanelLocalInput input;
  // The list is present but empty, which differs from an absent one: its mere presence says that
  // the page speaks for all sources, so the stored results are dropped even though nothing
  // replaces them.
  input.source_panel_comparison_candidates = std::vector<ResolverPanelComparisonCandidateInput>{};
  const auto c = build_source_panel_field_provenance(stored_listing(), tuning_with(), input, std::nullopt);
  EXPECT_EQ(c.excluded_sources.size(), 6u);
  EXPECT_THAT(c.entries, IsEmpty());
  EXPECT_THAT(c.bestbuy_fields, IsEmpty());
}

// The one admission rule, shared by the scoring field set and the requested keys.
TEST(ScoringFieldKeys, AdmissionRule) {
  struct Case {
    const char* name;
    bool admitted;
  };
  // Names are judged after normalising and without their path prefix, so display names,
  // "item_specifics." paths and plain keys follow one rule. A name with nothing left after
  // normalising is refused.
  const Case cases[] = {
      {"Record Label", true},
      {"item_specifics.Color", true},
      {"Condition", false},  // excluded field
      {"item_specifics.price", false},
      {"category", false},  // fill denylist
      {"Category Path", false},
      {"qid", false},  // metadata only
      {"Source URL", false},
      {"!!", false},
      {"product_details.Model", true},
  };
  for (const auto& [name, admitted] : cases) {
    EXPECT_EQ(is_admissible_scoring_field_name(name), admitted) << name;
    // Both functions must agree on every row. The set starts empty each time, so a key from an
    // earlier row cannot influence the result.
    ScoringFieldKeys keys;
    EXPECT_EQ(insert_scoring_field_key(keys, name), admitted) << name;
  }
}

TEST(ScoringFieldKeys, CollectedInKeyOrderFirstNameWins) {
  SourcePanelComparison c;
  c.listing_item_specifics = {{"Record Label", "4AD"}, {"Condition", "New"}, {"category", "x"}, {"Title", "T"}};
  // Description and title are in the set without being asked for; "description" appears though the
  // listing has no such item specific. They are there first, which is why the listing's "Title"
  // does not replace the name "title".
  EXPECT_THAT(collect_scoring_field_keys(c), ElementsAre(Pair("description", "description"),
                                                         Pair("record_label", "Record Label"), Pair("title", "title")));
  // "record label" meets a key that the listing already holds, so the display name "Record Label"
  // stays. "Color" and "Colour" below normalise to different keys and are both kept.
  c.requested_field_keys = {"item_specifics.Color", "record label"};
  c.category_aspects.aspect_names = {"Speed", "Colour"};
  EXPECT_THAT(collect_scoring_field_keys(c),
              ElementsAre(Pair("color", "Color"), Pair("colour", "Colour"), Pair("description", "description"),
                          Pair("record_label", "Record Label"), Pair("speed", "Speed"), Pair("title", "title")));
}

TEST(ComparisonBuilders, RequestedKeysAndCategoryAspects) {
  auto c = with_requested_field_keys(
      SourcePanelComparison{},
      {"item_specifics.Manufacturer", "manufacturer", "category", "item_specifics.Condition", "  ", "Record Label"});
  // Requests keep their order and their written form without the prefix. The second "manufacturer"
  // is a duplicate by key, and refused or blank names leave no trace.
  EXPECT_THAT(c.requested_field_keys, ElementsAre("Manufacturer", "Record Label"));
  // The field key differs from the requested name: "Manufacturer" is looked up under "brand", so
  // the two sets cannot be compared text by text.
  EXPECT_THAT(c.field_keys, UnorderedElementsAre("brand", "record_label"));

  item_specifics::CategoryAspectIndex index;
  index.aspect_names = {"Model", "Speed", "?"};
  // Adds to the keys already there rather than replacing them. "Model" becomes "model_number", and
  // "?" yields no key but stays in the stored aspect names, which are kept unfiltered.
  c = with_resolve_fields_options(std::move(c), index);
  EXPECT_THAT(c.field_keys, UnorderedElementsAre("brand", "record_label", "model_number", "speed"));
  EXPECT_THAT(c.category_aspects.aspect_names, ElementsAre("Model", "Speed", "?"));
}

TEST(SourceEvidenceEntries, PushKeepsUsableEntriesOnly) {
  std::vector<SourceEvidenceEntry> entries;
  // A blank source or an empty set of fields drops the whole entry without an error, so callers
  // need not check first.
  push_source_evidence_entry(entries, {.source = "  "}, {{"title", "x"}});
  push_source_evidence_entry(entries, {.source = "ebay"}, {});
  EXPECT_THAT(entries, IsEmpty());
  // Unusable details are removed one by one while the entry itself stays: the NaN score and the
  // blank query source end up absent. A support count of 0 is a real value and is kept.
  push_source_evidence_entry(entries,
                             {.source = " eBay ",
                              .query_source = "  ",
                              .score = std::numeric_limits<double>::quiet_NaN(),
                              .support_count = 0,
                              .created_at = " t ",
                              .evidence_ref = " r "},
                             {{"title", "x"}});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].source, "ebay");
  EXPECT_FALSE(entries[0].score);
  EXPECT_FALSE(entries[0].query_source);
  EXPECT_EQ(entries[0].support_count, 0u);
  EXPECT_EQ(entries[0].created_at, "t");
  EXPECT_EQ(entries[0].evidence_ref, "r");
  // Infinity is treated like NaN, so a score that is present is a finite number.
  push_source_evidence_entry(entries, {.source = "ebay", .score = std::numeric_limits<double>::infinity()},
                             {{"title", "x"}});
  EXPECT_FALSE(entries[1].score);
}

TEST(SourceEvidenceEntries, InternalEbayReferences) {
  struct Case {
    const char* source;
    const char* key;
    const char* value;
    bool internal;
  };
  // With the key "item_id" any value counts. Otherwise the value needs the form v, digits, then
  // exactly two bars with digits or nothing after each, so "V1||" fits while a third bar or a
  // letter does not. The source is trimmed but not lowered: " ebay " matches and "eBay" does not.
  const Case cases[] = {
      {"ebay", " item_id ", "x", true},    {" ebay ", "ref", "v1|123|0", true}, {"ebay", "ref", "V1||", true},
      {"ebay", "ref", "v1|123|0|", false}, {"ebay", "ref", "v|1|2", false},     {"ebay", "ref", "vx|1|2", false},
      {"ebay", "ref", "v1|a|2", false},    {"discogs", "item_id", "1", false},  {"eBay", "item_id", "1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_internal_source_reference(c.source, c.key, c.value), c.internal) << c.source << " " << c.value;
  }
}

TEST(PanelCandidateMembers, CamelCaseNamesOnly) {
  EXPECT_EQ(visit_resolver_panel_evidence_candidate_field("fieldValues"), PanelCandidateMember::field_values);
  EXPECT_EQ(visit_resolver_panel_evidence_candidate_field("evidenceKey"), PanelCandidateMember::evidence_key);
  EXPECT_EQ(visit_resolver_panel_evidence_candidate_field("source"), PanelCandidateMember::source);
  // The lookup is exact in spelling and case, and an unknown name gives an empty result. "value"
  // is refused as well, although provenance candidates do have such a member.
  EXPECT_FALSE(visit_resolver_panel_evidence_candidate_field("field_values"));
  EXPECT_FALSE(visit_resolver_panel_evidence_candidate_field("Source"));
  EXPECT_FALSE(visit_resolver_panel_evidence_candidate_field("value"));
}

}  // namespace
}  // namespace kerbonix::resolution::scoring
