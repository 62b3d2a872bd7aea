// Every value that the sources propose for one listing field, stage by stage.

#include "resolution/scoring/field_candidates.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "item_specifics/category_aspect_index.hpp"

namespace kerbonix::resolution::scoring {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Covers field_value_candidates_for_key stage by stage: values from stored results and from
// entries, derived values, removal of duplicates, and the score changes for consensus, title
// similarity and item type. Each test fills a SourcePanelComparison with just the data its stage
// needs and reads the candidates back, often through values_of or by_source. Tests that look at
// one stage mostly use quiet_tuning, which sets the consensus boost and the similarity threshold
// to zero, and some compare its scores with those of a livelier tuning. Sorting, field pairs and
// alias names are also called directly.
const ResolverTuning& default_tuning() {
  static const ResolverTuning tuning = build_resolver_tuning({});
  return tuning;
}

// Consensus, title similarity and the guard switched off, so a stage shows alone.
const ResolverTuning& quiet_tuning() {
  // A function-local static is built on the first call and then shared, so the returned reference
  // stays valid after the function ends.
  static const ResolverTuning tuning =
      build_resolver_tuning({{"resolver_consensus_boost", "0"}, {"resolver_similarity_threshold", "0"}});
  return tuning;
}

// The order is kept, so a check with ElementsAre covers the sorting as well as the content.
std::vector<std::string> values_of(const std::vector<FieldValueCandidate>& candidates) {
  std::vector<std::string> out;
  for (const auto& c : candidates) out.push_back(c.source + ":" + c.value);
  return out;
}

// Gives the first match, or null when the source has none. The pointer leads into the caller's
// vector, so that vector must be a named variable that outlives it, not a temporary.
const FieldValueCandidate* by_source(const std::vector<FieldValueCandidate>& candidates, std::string_view source) {
  for (const auto& c : candidates) {
    if (c.source == source) return &c;
  }
  return nullptr;
}

// The score, counts, date and query source are left unset; a test that needs them assigns them
// afterwards. Without a key the entry's candidates have no evidence reference.
SourcePanelComparisonEntry entry(std::string source, std::map<std::string, std::string> fields,
                                 std::optional<std::string> key = std::nullopt) {
  SourcePanelComparisonEntry e;
  e.source = std::move(source);
  e.fields = std::move(fields);
  e.evidence_ref = std::move(key);
  return e;
}

TEST(FieldCandidatesStoredResults, TitleLooksUpFixedNames) {
  SourcePanelComparison c;
  // Discogs has no stored title here, so the value is put together from artist and release title
  // as "Pixies - Doolittle". Its reference names the suggested title and neither of the two
  // fields.
  c.discogs_fields = {{"artist", "Pixies"}, {"release_title", "Doolittle"}};
  // For Wikidata the label serves as the title, and a stored field named title is passed over.
  c.wikidata_fields = {{"label", "Doolittle"}, {"title", "ignored"}};
  c.bestbuy_fields = {{"name", "Doolittle CD"}};
  // Only Best Buy gets a date, so the Discogs candidate must come back without one.
  c.source_updated_at = {{"bestbuy", "2026-03-01"}};
  const auto candidates = field_value_candidates_for_key(c, "title", quiet_tuning());
  const auto* discogs = by_source(candidates, "discogs");
  ASSERT_TRUE(discogs);
  EXPECT_EQ(discogs->value, "Pixies - Doolittle");
  EXPECT_EQ(discogs->evidence_ref, "discogs.summary.suggested_title");
  EXPECT_EQ(by_source(candidates, "wikidata")->evidence_ref, "wikidata.summary.label");
  EXPECT_EQ(by_source(candidates, "bestbuy")->created_at, "2026-03-01");
  EXPECT_FALSE(discogs->created_at);
  EXPECT_FALSE(discogs->support_count || discogs->source_result_count || discogs->result_id);
}

TEST(FieldCandidatesStoredResults, OtherCasingTakesTheGenericPath) {
  SourcePanelComparison c;
  c.discogs_fields = {{"title", "Doolittle"}};
  const auto candidates = field_value_candidates_for_key(c, "Title", quiet_tuning());
  ASSERT_EQ(candidates.size(), 1u);
  // The reference uses the name as stored, title, and not the requested "Title". It also has the
  // extra "fields" step that the fixed lookup of a lower-case title does not produce.
  EXPECT_EQ(candidates[0].evidence_ref, "discogs.summary.fields.title");
}

TEST(FieldCandidatesStoredResults, DescriptionHasNoDiscogsValueAndTwoBestBuyValues) {
  SourcePanelComparison c;
  c.discogs_fields = {{"description", "d"}};
  c.bestbuy_fields = {{"long_description", "A long text"}, {"short_description", "Short"}};
  const auto candidates = field_value_candidates_for_key(c, "description", quiet_tuning());
  EXPECT_THAT(values_of(candidates), ElementsAre("bestbuy:A long text", "bestbuy:Short"));
}

TEST(FieldCandidatesStoredResults, KerboAiMergedMapOnlyWhenItemSpecificsLackTheField) {
  SourcePanelComparison c;
  c.kerboai_item_specifics = {{"Brand", "Sony"}};
  // "Other" must not show up, because the item specifics already hold a brand under the spelling
  // "Brand". Color is missing there, so it is taken from this map and gets a product_details
  // reference.
  c.kerboai_merged_item_specifics = {{"brand", "Other"}, {"color", "Red"}};
  auto brand = field_value_candidates_for_key(c, "brand", quiet_tuning());
  ASSERT_EQ(brand.size(), 1u);
  EXPECT_EQ(brand[0].value, "Sony");
  EXPECT_EQ(brand[0].evidence_ref, "kerboai.response.data.item_specifics.Brand");
  auto color = field_value_candidates_for_key(c, "color", quiet_tuning());
  ASSERT_EQ(color.size(), 1u);
  EXPECT_EQ(color[0].evidence_ref, "kerboai.product_details.color");
}

TEST(FieldCandidatesStoredResults, NamesFoundByNormalisedKeyAndAlias) {
  SourcePanelComparison c;
  // "Record Label" is found once its key is normalised, but the reference keeps the stored
  // spelling, space included.
  c.ebay_fields = {{"Record Label", "4AD"}};
  c.discogs_fields = {{"label", "4AD Records"}};  // Discogs names the record label "label"
  const auto candidates = field_value_candidates_for_key(c, "record_label", quiet_tuning());
  EXPECT_EQ(by_source(candidates, "ebay")->evidence_ref, "ebay.results.fields.Record Label");
  EXPECT_EQ(by_source(candidates, "discogs")->evidence_ref, "discogs.summary.fields.label");
}

TEST(FieldCandidatesStoredResults, CategoryAspectMatchOnlyWhenUnambiguous) {
  item_specifics::EbayCategoryRequirements requirements;
  requirements.optional_specifics = {"Color"};
  SourcePanelComparison c;
  c.category_aspects = item_specifics::index_category_aspects(requirements);
  // "colour" reaches the Color aspect only through the aspect index.
  c.category_aspects.aspect_name_by_key["colour"] = "Color";
  c.category_aspects.aspect_name_by_key["shade"] = "Color";
  c.ebay_fields = {{"colour", "Red"}};
  // Best Buy has two names that both lead to Color, with different values, so neither is taken.
  // eBay has a single such name and keeps its value.
  c.bestbuy_fields = {{"colour", "Red"}, {"shade", "Crimson"}};
  const auto candidates = field_value_candidates_for_key(c, "color", quiet_tuning());
  EXPECT_THAT(values_of(candidates), ElementsAre("ebay:Red"));
}

TEST(FieldCandidatesStoredResults, IdentifierThatDoesNotFitIsDropped) {
  SourcePanelComparison c;
  // The code has 13 digits where a UPC has 12. Only this candidate is dropped; the eBay code for
  // the same field is unaffected.
  c.bestbuy_fields = {{"upc", "4006381333931"}};  // an EAN-13, not a UPC
  c.ebay_fields = {{"upc", "036000291452"}};
  EXPECT_THAT(values_of(field_value_candidates_for_key(c, "upc", quiet_tuning())), ElementsAre("ebay:036000291452"));
}

TEST(FieldCandidatesEntries, EntryValuesCarryTheEntrysData) {
  SourcePanelComparison c;
  auto scored = entry("ebay", {{"brand", "  Sony  Corp "}}, "panel.1");
  // 1000 lies above the 100 at which score_source_candidate clamps, so getting it back shows that
  // the entry's score was neither recalculated nor clamped.
  scored.score = 1000;
  scored.support_count = 3;
  // Zero is a count that was set, and it must come back as 0 and not as an empty optional.
  scored.source_result_count = 0;
  scored.created_at = "t";
  scored.result_id = "r1";
  scored.reasons = {"Zeta", "Alpha"};
  c.entries = {scored, entry("user", {{"Brand", "Sony"}})};
  const auto candidates = field_value_candidates_for_key(c, "brand", quiet_tuning());
  ASSERT_EQ(candidates.size(), 2u);
  const auto& first = candidates[0];
  // Spaces at the ends are removed and the double space inside becomes one.
  EXPECT_EQ(first.value, "Sony Corp");
  EXPECT_EQ(first.score, 1000);  // the entry's own score stands
  // The reference is the entry's key, a dot and the field name.
  EXPECT_EQ(first.evidence_ref, "panel.1.brand");
  EXPECT_EQ(first.support_count, 3u);
  EXPECT_EQ(first.source_result_count, 0u);
  EXPECT_EQ(first.result_id, "r1");
  EXPECT_EQ(first.created_at, "t");
  EXPECT_TRUE(std::ranges::is_sorted(first.reasons));  // merged reasons are sorted, the label no longer first
  EXPECT_THAT(first.reasons, Contains("Alpha"));
  EXPECT_FALSE(candidates[1].evidence_ref);  // an entry without a key gives no reference
  EXPECT_NE(candidates[1].score, 1000);
}

TEST(FieldCandidatesEntries, SourceHintIsTheEntrysQuerySource) {
  SourcePanelComparison c;
  c.discogs_query_source = "title";
  auto by_barcode = entry("discogs", {{"artist", "Pixies"}});
  by_barcode.query_source = "barcode";
  c.entries = {by_barcode};
  const double with_hint = field_value_candidates_for_key(c, "artist", quiet_tuning()).at(0).score;
  // With its own query source cleared, the entry loses the advantage of a barcode lookup, and the
  // panel's "title" does not make up for it.
  c.entries[0].query_source.reset();
  const double without_hint = field_value_candidates_for_key(c, "artist", quiet_tuning()).at(0).score;
  EXPECT_GT(with_hint, without_hint);
}

TEST(FieldCandidatesDerived, YearBecomesEra) {
  item_specifics::EbayCategoryRequirements requirements;
  item_specifics::EbayCategoryAspect era;
  era.name = "Era";
  // 1987 belongs to the decade 1980s, and that text is among the values the category lists for
  // Era. The candidate's last reason refers to this check.
  era.values = {"1980s"};
  requirements.aspects = {era};
  SourcePanelComparison c;
  c.category_aspects = item_specifics::index_category_aspects(requirements);
  c.entries = {entry("discogs", {{"release_year", "1987"}, {"format", "CD"}}, "k")};
  const auto candidates = field_value_candidates_for_key(c, "era", quiet_tuning());
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].value, "1980s");
  // The reference leads to the year the value was derived from, since no source has an era field
  // of its own.
  EXPECT_EQ(candidates[0].evidence_ref, "k.release_year");
  EXPECT_EQ(candidates[0].reasons.back(), "Taxonomy-validated derived value");
  ASSERT_TRUE(candidates[0].taxonomy_transformation);
  EXPECT_EQ((*candidates[0].taxonomy_transformation)["id"], "release_year_to_era_decade_v1");
}

TEST(FieldCandidatesDuplicates, SameSourceReferenceAndValueKeepsTheFirst) {
  SourcePanelComparison c;
  // The first two entries agree on source, key and title once case, spaces and punctuation are
  // ignored, so the second is dropped and the first keeps its spelling. The third has the same
  // words but another key, which makes it separate evidence.
  c.entries = {entry("ebay", {{"title", "The Wall"}}, "k"), entry("eBay ", {{"title", "the-wall!"}}, "k"),
               entry("ebay", {{"title", "the wall"}}, "other")};
  const auto candidates = field_value_candidates_for_key(c, "title", quiet_tuning());
  EXPECT_THAT(values_of(candidates), ElementsAre("ebay:The Wall", "ebay:the wall"));
}

TEST(FieldCandidatesConsensus, FamiliesCountOnce) {
  SourcePanelComparison c;
  c.discogs_fields = {{"artist", "Pink Floyd"}};
  c.wikipedia_fields = {{"artist", "pink floyd"}};
  c.wikidata_fields = {{"artist", "Pink-Floyd"}};
  c.ebay_fields = {{"artist", "Roger Waters"}};
  // A boost of 0 leaves the scores alone, but the reason, the note and the component are still
  // added. Running both settings checks that the explanation does not depend on the size of the
  // boost.
  for (const char* boost : {"5", "0"}) {
    const auto tuning = build_resolver_tuning({{"resolver_consensus_boost", boost}});
    const auto candidates = field_value_candidates_for_key(c, "artist", tuning);
    ASSERT_EQ(candidates.size(), 4u);
    for (const auto& candidate : candidates) {
      if (candidate.source == "ebay") {
        EXPECT_THAT(candidate.reasons, Not(Contains("Matches other sources")));
        continue;
      }
      EXPECT_THAT(candidate.reasons, Contains("Matches other sources")) << candidate.source;
      // Three sources name Pink Floyd but only two families are counted, because Wikipedia and
      // Wikidata belong together. The different spellings of the name count as one value.
      EXPECT_THAT(candidate.notes, Contains("2 source families proposed this value.")) << candidate.source;
      const Json& component = candidate.score_components.back();
      EXPECT_EQ(component["label"], "Cross-source consensus");
      EXPECT_EQ(component["contribution"].get<double>(), std::stod(boost));
      EXPECT_EQ(component["value"].get<double>(), 2.0);
    }
  }
}

TEST(FieldCandidatesTitleSimilarity, BoostAndPenaltyByBestMatch) {
  SourcePanelComparison c;
  c.discogs_fields = {{"title", "Doolittle"}};
  c.ebay_fields = {{"title", "Pixies Doolittle"}};
  c.bestbuy_fields = {{"name", "Garden Hose"}};
  // Both runs use the same data with the consensus boost at 0, so a score that differs between
  // them was changed by the similarity stage.
  const auto base = field_value_candidates_for_key(c, "title", quiet_tuning());
  const auto tuning = build_resolver_tuning({{"resolver_consensus_boost", "0"}});  // shipped similarity settings
  const auto adjusted = field_value_candidates_for_key(c, "title", tuning);
  EXPECT_GT(by_source(adjusted, "discogs")->score, by_source(base, "discogs")->score);
  // Only the start of the text is checked here, so the exact percentage may vary. Garden Hose
  // shares no word with the other titles, which is why its 0% can be written out below.
  EXPECT_THAT(by_source(adjusted, "discogs")->reasons, Contains(HasSubstr("Aligned with other sources (")));
  EXPECT_LT(by_source(adjusted, "bestbuy")->score, by_source(base, "bestbuy")->score);
  EXPECT_THAT(by_source(adjusted, "bestbuy")->reasons, Contains("Low agreement with other sources (0%)"));
  // A single title is never adjusted.
  SourcePanelComparison single;
  // With nothing to compare against, this title must not get the low-agreement penalty it received
  // above.
  single.bestbuy_fields = {{"name", "Garden Hose"}};
  EXPECT_EQ(field_value_candidates_for_key(single, "title", tuning).at(0).score,
            field_value_candidates_for_key(single, "title", quiet_tuning()).at(0).score);
}

TEST(FieldCandidatesItemTypeGuard, ValueOfAnotherKindIsCapped) {
  SourcePanelComparison c;
  c.discogs_fields = {{"format", "CD"}};
  c.wikidata_fields = {{"type", "musician"}};
  const auto candidates = field_value_candidates_for_key(c, "format", quiet_tuning());
  // Wikidata has no format value and adds no candidate; its type only serves as the evidence that
  // the Discogs value is held against.
  ASSERT_EQ(candidates.size(), 1u);
  const auto& capped = candidates[0];
  EXPECT_EQ(capped.score, 40);
  // The guard appends its reason, component and note after those already there, so back() finds
  // them.
  EXPECT_EQ(capped.reasons.back(), "Item type conflicts with Wikidata");
  EXPECT_EQ(capped.score_components.back()["label"], "Item-type mismatch guard");
  EXPECT_THAT(capped.notes.back(), HasSubstr("Looks like compact disc, while Wikidata looks like"));
}

// Two NaN scores count as equal, so the source decides between them.
TEST(FieldCandidatesOrder, ScoreThenSourcePriorityThenSourceWithNaNLast) {
  // A NaN compares false with every number, so a plain comparison would break the strict ordering
  // that sorting needs. The order must therefore place NaN explicitly, after the real scores.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<FieldValueCandidate> candidates;
  for (auto [source, score] : std::vector<std::pair<const char*, double>>{
           {"zeta", nan}, {"discogs", 80}, {"kerboai", 50}, {"bestbuy", 80}, {"amazon", nan}, {"alpha", 80}}) {
    FieldValueCandidate c;
    c.source = source;
    c.value = "v";
    c.score = score;
    candidates.push_back(std::move(c));
  }
  sort_field_value_candidates(candidates, default_tuning());
  // Three sources share the score 80. By name alpha would lead, yet it comes third, so source
  // priority is applied before the name. The two NaN values are ordered by name, amazon before
  // zeta.
  EXPECT_THAT(values_of(candidates),
              ElementsAre("bestbuy:v", "discogs:v", "alpha:v", "kerboai:v", "amazon:v", "zeta:v"));
  // NaN is not equal to itself, so these scores cannot be checked with EXPECT_EQ.
  EXPECT_TRUE(std::isnan(candidates[4].score) && std::isnan(candidates[5].score));
}

TEST(FieldCandidates, NoDataNoCandidates) {
  EXPECT_THAT(field_value_candidates_for_key(SourcePanelComparison{}, "title", default_tuning()), IsEmpty());
}

TEST(SourceFieldPairs, LaterMapsWinAndTheGivenValueLast) {
  SourcePanelComparison c;
  c.kerboai_fields = {{"Title", "A"}};
  // "Title" above and "title" here share one canonical key, so B replaces A. The blank colour is
  // left out instead of becoming an empty pair.
  c.kerboai_item_specifics = {{"title", "B"}, {"Color", "  "}};
  c.kerboai_merged_item_specifics = {{"brand", " Sony "}};
  EXPECT_THAT(candidate_source_field_pairs(c, " KerboAI "),
              ElementsAre(std::pair<std::string, std::string>{"brand", "Sony"},
                          std::pair<std::string, std::string>{"title", "B"}));
  // The value passed in replaces the stored B under the same key, and the pairs still come out in
  // key order.
  EXPECT_THAT(candidate_source_field_pairs(c, "kerboai", "Title", "C"),
              ElementsAre(std::pair<std::string, std::string>{"brand", "Sony"},
                          std::pair<std::string, std::string>{"title", "C"}));
  EXPECT_THAT(candidate_source_field_pairs(c, "amazon"), IsEmpty());
}

TEST(SourceFieldAliasNames, FieldThenTheTuningsNames) {
  // The requested name is trimmed but keeps its capitals and comes first, followed by the name the
  // tuning gives for Discogs. The tuning has none for eBay here, so below only the field itself is
  // returned.
  EXPECT_THAT(source_field_alias_names(default_tuning(), " Discogs ", " Record Label "),
              ElementsAre("Record Label", "label"));
  EXPECT_THAT(source_field_alias_names(default_tuning(), "ebay", "record_label"), ElementsAre("record_label"));
}

}  // namespace
}  // namespace kerbonix::resolution::scoring
