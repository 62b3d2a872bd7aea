// Resolved field entries: the copies to and from the stored snapshot records,
// and the command's JSON form, which writes every key and an absent formula as
// null where the stored form leaves it out.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "auto_fill/model/plan_snapshot_records.hpp"
#include "core/json.hpp"
#include "records/encode.hpp"
#include "resolution/runs/resolve_fields_result.hpp"
#include "resolution/inputs/resolved_field_entry.hpp"

namespace kerbonix::resolution::inputs {
namespace {

// Every member distinct, so that a member copied into its neighbour shows.
ResolvedFieldEntry full_entry() {
  ResolvedFieldEntry entry;
  entry.field_path = "item_specifics.format";
  entry.current_value = "CD";
  // The first candidate fills every member and has unlike counts, 3 and 7, so that swapping them
  // would show. The second sets only value and source, which covers members left at their
  // defaults.
  entry.candidates = {
      {.value = "Vinyl",
       .source = "discogs",
       .score = 91.5,
       .reasons = {"exact", "agreeing"},
       .evidence_ref = "ev-1",
       .confidence_formula_json = Json::parse(R"({"w":1})"),
       .support_count = 3,
       .source_result_count = 7,
       .result_id = "r-9"},
      {.value = "LP", .source = "kerboai"},
  };
  // The evidence reference and the formula differ from those of the first candidate, so a decision
  // filled from the candidate would be noticed.
  entry.decision = ResolvedFieldDecision{.value = "Vinyl",
                                         .source = "discogs",
                                         .score = 91.5,
                                         .reasons = {"exact"},
                                         .evidence_ref = "ev-2",
                                         .confidence_formula_json = Json::parse(R"({"threshold":80.0})")};
  entry.review_needed = true;
  return entry;
}

TEST(ResolvedFieldEntryCopies, SnapshotAndBackKeepEveryMemberAndTheOrder) {
  // An entry without candidates or decision, which must come back that way and not with an empty
  // decision.
  ResolvedFieldEntry bare;
  bare.field_path = "title";
  const std::vector<ResolvedFieldEntry> entries = {full_entry(), bare};

  const std::vector<auto_fill::model::AutoFillPlanSnapshotField> stored = snapshot_fields_from_entries(entries);
  ASSERT_EQ(stored.size(), 2u);
  // The direct checks on the stored form are needed besides the round trip: two members swapped on
  // the way out and swapped again on the way back would cancel out.
  const auto_fill::model::AutoFillPlanSnapshotCandidate& first = stored[0].candidates.at(0);
  EXPECT_EQ(first.support_count, 3u);
  EXPECT_EQ(first.source_result_count, 7u);
  EXPECT_EQ(first.result_id, "r-9");
  EXPECT_EQ(first.evidence_ref, "ev-1");
  EXPECT_EQ(stored[0].candidates.at(1).value, "LP");
  // Must hold before the decision is read on the next line.
  ASSERT_TRUE(stored[0].decision);
  EXPECT_EQ(stored[0].decision->evidence_ref, "ev-2");
  EXPECT_TRUE(stored[0].review_needed);
  EXPECT_FALSE(stored[1].decision);
  EXPECT_TRUE(stored[1].candidates.empty());

  // Compares whole vectors, so this covers the order of entries and candidates as well as each
  // member that takes part in the equality.
  EXPECT_EQ(entries_from_snapshot_fields(stored), entries);
  EXPECT_EQ(snapshot_candidates_from_entry(entries[0].candidates), stored[0].candidates);
  EXPECT_EQ(clone_resolved_field_entries(entries), entries);
}

TEST(ResolvedFieldEntryJson, EveryKeyWrittenAbsentValuesAsNull) {
  ResolvedFieldEntry entry;
  entry.field_path = "title";
  entry.candidates = {{.value = "Lamp", .source = "kerboai", .score = 85.0}};
  entry.decision = ResolvedFieldDecision{.value = "Lamp", .source = "kerboai"};
  // Compared as exact text, so the key order counts too. The candidate has a score and gets 85.0;
  // the decision has none and gets null, as do the other values not set.
  EXPECT_EQ(records::encode_text(entry),
            R"({"field_path":"title","current_value":"","candidates":[{"value":"Lamp","source":"kerboai",)"
            R"("score":85.0,"reasons":[],"evidence_ref":null,"confidence_formula_json":null,"support_count":null,)"
            R"("source_result_count":null,"result_id":null}],"decision":{"value":"Lamp","source":"kerboai",)"
            R"("score":null,"reasons":[],"evidence_ref":null,"confidence_formula_json":null},"review_needed":false})");

  // The stored form of the same field leaves the absent formulas out.
  const std::string stored = auto_fill::model::write_plan_snapshot_fields({snapshot_field_from_entry(entry)});
  // Neither the candidate nor the decision has a formula, so a single search of the whole text
  // covers both places.
  EXPECT_EQ(stored.find("confidence_formula_json"), std::string::npos) << stored;

  // With no decision the key stays and holds null, and the candidates are an empty list, so a
  // reader finds the same five keys in either entry.
  ResolvedFieldEntry undecided;
  undecided.field_path = "description";
  undecided.review_needed = true;
  EXPECT_EQ(records::encode_text(undecided),
            R"({"field_path":"description","current_value":"","candidates":[],"decision":null,"review_needed":true})");

  // JSON has no way to write NaN or infinity, so such a score becomes null, just like an absent
  // one.
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    ResolvedFieldCandidate candidate{.value = "v", .source = "s", .score = bad};
    EXPECT_TRUE(records::encode(candidate).at("score").is_null());
  }
}

// Fixes the text a command sends back, including that empty lists appear as [] and do not turn
// into null or disappear.
TEST(ResolvedFieldEntryJson, CommandReplyText) {
  resolution::runs::ResolveFieldsResult empty;
  empty.listing_id = "L1";
  // Encoding returns either the text or an error, so success is asserted before the text is read.
  auto text = resolution::runs::encode_resolve_fields_result(empty);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, R"({"listing_id":"L1","fields":[],"suggestions":[]})");

  resolution::runs::ResolveFieldsResult one;
  one.listing_id = "L1";
  // The empty current_value must be written as an empty text, while evidence_ref and the formula,
  // which are not set here, must be written as null. The score 70.25 has an exact binary form, so
  // its digits come out without rounding.
  one.suggestions = {{.field_path = "title",
                      .current_value = "",
                      .value = "Lamp",
                      .source = "kerboai",
                      .score = 70.25,
                      .reasons = {"r"},
                      .review_needed = true}};
  text = resolution::runs::encode_resolve_fields_result(one);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, R"({"listing_id":"L1","fields":[],"suggestions":[{"field_path":"title","current_value":"",)"
                   R"("value":"Lamp","source":"kerboai","score":70.25,"reasons":["r"],"evidence_ref":null,)"
                   R"("confidence_formula_json":null,"review_needed":true}]})");
}

}  // namespace
}  // namespace kerbonix::resolution::inputs
