// The field confidence table as records: its JSON form, the cut-offs built from
// a sweep's levels, and the signature over its inputs.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/canonical_json.hpp"
#include "resolution/runs/confidence_switch_preview.hpp"
#include "resolution/runs/confidence_table.hpp"

namespace kerbonix::resolution::runs {
namespace {

// Sets both counts to 1 and leaves families, member values and review fields at their defaults,
// which the encoding tests expect as empty arrays and nulls.
resolution::scoring::FieldConfidenceValue value(std::string text, double score, std::string status) {
  resolution::scoring::FieldConfidenceValue v;
  v.value = std::move(text);
  v.score = score;
  v.status = std::move(status);
  v.source_count = 1;
  v.result_count = 1;
  return v;
}

// Covers both shapes of a value in one row: the first has its lists and review fields filled and a
// NaN score, the second has a plain score and nothing optional. The signature is a fixed text and
// not a hash of the contents.
ListingFieldConfidenceTable sample_table() {
  resolution::scoring::FieldConfidenceValue reviewed = value("Blue Train BN-1577", std::nan(""), "aligned");
  reviewed.source_count = 2;
  reviewed.result_count = 2;
  reviewed.supporting_families = {"discogs"};
  reviewed.member_values = {"Blue Train BN-1577"};
  reviewed.review_reason = "repeats_value_to_check";
  reviewed.review_value = "BN-1577";
  // The two numbers are the row's source count and result count, in that order. They differ from
  // each other, so swapped fields would show in the JSON.
  resolution::scoring::FieldConfidenceRow title{"title", 2, 3, {reviewed, value("Blue Trane", 41.5, "single_source")}};
  ListingFieldConfidenceTable table;
  table.listing_id = "L1";
  table.signature = "00000000000000ab";
  // The second cut-off has no rows, which pins that an empty level is still written, with "fields"
  // as an empty array.
  table.cut_offs = {resolution::scoring::FieldConfidenceCutOff{0, 2, {title}}, resolution::scoring::FieldConfidenceCutOff{100, 0, {}}};
  table.counted_source_ids = {"discogs", "ebay"};
  // Seven different numbers, so that a timing or count written under another's key changes the
  // expected text.
  table.build_timings = {1, 2, 3, 4, 5, 6, 7};
  return table;
}

TEST(FieldConfidenceEncoding, TableIsCompactCamelCaseInDeclaredOrder) {
  const auto text = encode_field_confidence_table(sample_table());
  ASSERT_TRUE(text) << text.error();
  // Compares the whole text, so key order, spacing and the handling of absent values are all fixed
  // here. Adding, renaming or moving a key means changing this string. The auto-use list is empty
  // because sample_table never sets it.
  EXPECT_EQ(*text,
            R"({"listingId":"L1","signature":"00000000000000ab","cutOffs":[{"threshold":0,"countedResultCount":2,)"
            R"("fields":[{"fieldPath":"title","sourceCount":2,"resultCount":3,"values":[{"value":"Blue Train BN-1577",)"
            R"("score":null,"status":"aligned","sourceCount":2,"resultCount":2,"sources":["discogs"],)"
            R"("memberValues":["Blue Train BN-1577"],"reviewReason":"repeats_value_to_check","reviewValue":"BN-1577"},)"
            R"({"value":"Blue Trane","score":41.5,"status":"single_source","sourceCount":1,"resultCount":1,)"
            R"("sources":[],"memberValues":[],"reviewReason":null,"reviewValue":null}]}]},)"
            R"({"threshold":100,"countedResultCount":0,"fields":[]}],"autoUseSourceIds":[],)"
            R"("countedSourceIds":["discogs","ebay"],"buildTimingsMs":{"baseLoad":1,"evidenceLoad":2,"scoring":3,)"
            R"("total":4,"cutOffCount":5,"fieldCount":6,"candidateCount":7}})");
}

TEST(FieldConfidenceEncoding, EveryNonFiniteScoreIsNull) {
  for (double score : {std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
    // A fresh table per score. The value edited here normally has 41.5, so a null can come only
    // from the score just assigned.
    ListingFieldConfidenceTable table = sample_table();
    table.cut_offs[0].fields[0].values[1].score = score;
    const Json encoded = field_confidence_table_to_json(table);
    const Json& written = encoded["cutOffs"][0]["fields"][0]["values"][1];
    EXPECT_TRUE(written.at("score").is_null()) << score;
    // All nine keys are still there: a score that can't be written as a number becomes an explicit
    // null and its key isn't dropped.
    EXPECT_EQ(written.size(), 9u);
    // The text form agrees with the tree.
    EXPECT_TRUE(Json::parse(*encode_field_confidence_table(table))["cutOffs"][0]["fields"][0]["values"][1]["score"]
                    .is_null());
  }
}

TEST(FieldConfidenceEncoding, SwitchPreviewWrapsTheTable) {
  FieldConfidenceSwitchPreview preview{"00000000000000ab", "discogs", false, sample_table()};
  // Replaces the sample's own signature. The preview's is built from base, source and switch
  // state, as in "preview:00000000000000ab:discogs:false", so it can't be equal to the base
  // table's signature.
  preview.table.signature = field_confidence_preview_signature("00000000000000ab", "discogs", false);
  const auto text = encode_field_confidence_switch_preview(preview);
  ASSERT_TRUE(text) << text.error();
  // Checks just the two ends, since the text between them is the table encoding pinned above. Of
  // the three closing braces at the end, one closes the timings, one the table and one the
  // preview.
  EXPECT_TRUE(text->starts_with(
      R"({"baseSignature":"00000000000000ab","sourceId":"discogs","enabled":false,"table":{"listingId":"L1",)"
      R"("signature":"preview:00000000000000ab:discogs:false","cutOffs":[)"))
      << *text;
  EXPECT_TRUE(text->ends_with(R"("candidateCount":7}}})")) << *text;
}

TEST(FieldConfidenceEncoding, ClonesAreIndependentOfTheSharedTable) {
  // Held as pointer to const, so a caller who wants to alter a table has to clone it first.
  const auto shared = std::make_shared<const ListingFieldConfidenceTable>(sample_table());
  ListingFieldConfidenceTable copy = clone_listing_field_confidence_table(*shared);
  // Edits one deeply nested string and the length of the outer list, so a clone that shared
  // storage at either level would change the original too.
  copy.cut_offs[0].fields[0].values[0].value = "changed";
  copy.cut_offs.pop_back();
  EXPECT_EQ(shared->cut_offs.size(), 2u);
  EXPECT_EQ(shared->cut_offs[0].fields[0].values[0].value, "Blue Train BN-1577");
  // Compared as JSON and not field by field: the sample holds a NaN score, which is unequal to
  // itself as a double but equal as null.
  EXPECT_EQ(field_confidence_table_to_json(clone_listing_field_confidence_table(*shared)),
            field_confidence_table_to_json(*shared));
}

// ---- cut-offs from the sweep ----

resolution::provenance::RankedFieldCandidate candidate(std::string source, std::string text, double score,
                                                 std::string status) {
  // The result id follows from the source, as in "discogs-1", so two candidates built with the
  // same source count as coming from the same result.
  resolution::provenance::RankedFieldCandidate c;
  c.source = std::move(source);
  c.value = std::move(text);
  c.score = score;
  c.agreement_status = std::move(status);
  c.result_id = c.source + "-1";
  return c;
}

// Builds a level from given fields without running a sweep. The outcome is filled in before
// threshold_level_cut_off is called, because the cut-off is made from its resolution and entry
// count.
AutoUseThresholdLevel level(std::uint8_t at, std::uint64_t counted, std::vector<FieldResolution> fields) {
  auto resolved = std::make_shared<ResolvedListingFields>();
  resolved->listing_id = "L1";
  resolved->fields = std::move(fields);
  AutoUseThresholdLevel out;
  out.level = at;
  out.outcome.resolution = resolved;
  out.outcome.evidence_entry_count = counted;
  out.cut_off = threshold_level_cut_off(at, out.outcome);
  return out;
}

TEST(FieldConfidenceCutOffs, OneCutOffPerLevelWithTheResolvedFieldsAsRows) {
  FieldResolution format{"format", "item_specifics.format",
                         {candidate("discogs", "Vinyl", 90, "aligned"), candidate("ebay", "CD", 35, "conflict")},
                         std::nullopt};
  FieldResolution description{"description", "description", {candidate("ebay", "An LP", 50, "single_source")},
                              std::nullopt};
  // The third member holds the joined text "Jazz, Bop" and the last one its split parts. The two
  // scalar fields above leave that last member empty.
  FieldResolution genre{"genre", "item_specifics.genre", {candidate("discogs", "Jazz, Bop", 70, "single_source")},
                        std::vector<resolution::provenance::RankedFieldCandidate>{
                            candidate("discogs", "Jazz", 72, "supported"),
                            candidate("discogs", "Bop", 60, "single_source")}};
  std::vector<AutoUseThresholdLevel> levels{level(0, 3, {format, description, genre}), level(73, 1, {format})};
  // This level gets no resolution and no cut-off of its own. It must still give an entry with
  // threshold 91 and no rows, so that the result has one cut-off per level, in the order of the
  // levels.
  AutoUseThresholdLevel empty;
  empty.level = 91;
  levels.push_back(empty);

  const auto cut_offs = build_field_confidence_cut_offs(levels);
  ASSERT_EQ(cut_offs.size(), 3u);
  EXPECT_EQ(cut_offs[0].threshold, 0);
  EXPECT_EQ(cut_offs[0].counted_result_count, 3u);
  EXPECT_EQ(cut_offs[1].threshold, 73);
  EXPECT_EQ(cut_offs[1].counted_result_count, 1u);
  EXPECT_EQ(cut_offs[2].threshold, 91);
  EXPECT_TRUE(cut_offs[2].fields.empty());

  // Rows carry the field's path; descriptions get none.
  ASSERT_EQ(cut_offs[0].fields.size(), 2u);
  const auto& row = cut_offs[0].fields[0];
  EXPECT_EQ(row.field_path, "item_specifics.format");
  // The Vinyl and CD candidates have different result ids, "discogs-1" and "ebay-1", which gives
  // two results.
  EXPECT_EQ(row.result_count, 2u);
  ASSERT_EQ(row.values.size(), 2u);
  // Candidates keep their given order, and each one's agreement status becomes the value's status.
  EXPECT_EQ(row.values[0].value, "Vinyl");
  EXPECT_EQ(row.values[0].status, "aligned");
  EXPECT_EQ(row.values[0].supporting_families, std::vector<std::string>{"discogs"});
  EXPECT_EQ(row.values[1].status, "conflict");

  // A multi-valued field shows its split values.
  const auto& genres = cut_offs[0].fields[1];
  EXPECT_EQ(genres.field_path, "item_specifics.genre");
  ASSERT_EQ(genres.values.size(), 2u);
  // Had the row been made from the joined candidate, there would be one value, "Jazz, Bop".
  EXPECT_EQ(genres.values[0].value, "Jazz");
  EXPECT_EQ(genres.values[1].value, "Bop");
}

TEST(FieldConfidenceCutOffs, AutoUseSourcesOnlyWhileAutoUseIsOn) {
  sources::pipeline::SourceAutoUseThresholds thresholds;
  // Equal thresholds of 70 leave the id as the thing to sort by. The list stays filled while
  // auto-use is off, so the empty result below comes from the flag alone.
  thresholds.source_thresholds = {{"kerboai", 70}, {"discogs", 70}, {"bestbuy", 70}};
  thresholds.auto_use_active = false;
  EXPECT_TRUE(sorted_auto_use_source_ids(thresholds).empty());
  thresholds.auto_use_active = true;
  EXPECT_EQ(sorted_auto_use_source_ids(thresholds), (std::vector<std::string>{"bestbuy", "discogs", "kerboai"}));
}

// ---- signature ----

std::string expected_hash(const std::string& bytes) {
  // Takes the hash from the shared siphash function, so these tests pin which bytes go in and how
  // the result is printed, not the hash algorithm itself.
  const std::uint64_t h = common::siphash_1_3(0, 0, bytes);
  // Sixteen hex digits and the terminating null. Zero padding keeps a small hash at the full
  // sixteen digits.
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

// Writes the lowest byte first by shifting, so the result doesn't depend on the host's byte order:
// 2 becomes the byte 02 and then seven zero bytes.
std::string u64le(std::uint64_t v) {
  std::string out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}

TEST(FieldConfidenceSignature, HashesTheInputsInTheirByteLayout) {
  // The byte 0xFF doesn't occur in valid UTF-8, so it can end a text without being mistaken for
  // part of it. As a separate string it also can't merge with what follows: inside one literal,
  // the "d" of "discogs" would be read as another hex digit.
  const std::string ff = "\xFF";
  FieldConfidenceSignatureInputs bare{"ev#clock", std::nullopt, {}};
  // Without a cohort or overrides there are still two numbers after the text: 0 for no cohort and
  // 0 for no overrides.
  EXPECT_EQ(hash_field_confidence_table_signature(bare), expected_hash("ev#clock" + ff + u64le(0) + u64le(0)));

  FieldConfidenceSignatureInputs full{"ev#clock",
                                      ActiveScoreCohortSummary{"sr3:abc", 2, -1, "2026-01-01T00:00:00Z"},
                                      {{"discogs", "k1"}, {"ebay", "k2"}}};
  // The cohort adds a 1, its signature, the member count, the sequence and the latest stamp.
  // Sequence -1 is hashed as its 64-bit two's complement, all bits set. The override count comes
  // before the pairs, and each text ends with 0xFF, the last one included.
  EXPECT_EQ(hash_field_confidence_table_signature(full),
            expected_hash("ev#clock" + ff + u64le(1) + "sr3:abc" + ff + u64le(2) + u64le(~0ULL) +
                          "2026-01-01T00:00:00Z" + ff + u64le(2) + "discogs" + ff + "k1" + ff + "ebay" + ff + "k2" +
                          ff));
}

TEST(FieldConfidenceSignature, EveryInputMovesIt) {
  const FieldConfidenceSignatureInputs base{"ev#clock", ActiveScoreCohortSummary{"sr3:abc", 2, 5, "t1"},
                                            {{"discogs", "k1"}}};
  const std::string signature = hash_field_confidence_table_signature(base);
  ASSERT_EQ(signature.size(), 16u);
  EXPECT_EQ(signature.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The same inputs must hash alike on a second call, or a stored table could never be found by
  // its signature.
  EXPECT_EQ(hash_field_confidence_table_signature(base), signature);

  // Seven copies of the base, each with one change, so a failure's index names the input that the
  // hash ignored.
  std::vector<FieldConfidenceSignatureInputs> changed(7, base);
  changed[0].inputs_text = "ev#clock2";
  // Removing the cohort turns its leading 1 into a 0 and drops the bytes that belong to it.
  changed[1].cohort.reset();
  changed[2].cohort->member_count = 3;
  changed[3].cohort->highest_sequence = 6;
  changed[4].cohort->latest_updated_at = "t2";
  changed[5].cleared_overrides.clear();
  changed[6].cleared_overrides = {{"discog", "sk1"}};  // the same bytes without the separators
  for (std::size_t i = 0; i < changed.size(); ++i) {
    EXPECT_NE(hash_field_confidence_table_signature(changed[i]), signature) << i;
  }
}

}  // namespace
}  // namespace kerbonix::resolution::runs
