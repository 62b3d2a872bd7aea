/*
 * Fixes the stored JSON text of plan snapshot fields and what the reader accepts in return. Exact
 * text is compared first, so key order, spacing and number form all count. A round trip then shows
 * that a written field reads back equal, and a table sets the limits on missing, null, repeated
 * and wrongly typed members, in both object and array form.
 */
#include "auto_fill/model/plan_snapshot_records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kerbonix::auto_fill::model {
namespace {

TEST(PlanSnapshotRecords, StoredTextIsCompactOrderedAndKeepsWholeScores) {
  AutoFillPlanSnapshotCandidate candidate;
  candidate.value = "Café";
  candidate.source = "discogs";
  // A whole score keeps its decimal point: 80.0 is written as 80.0, not 80.
  candidate.score = 80.0;
  candidate.reasons = {"match"};
  // Keys are given as z, a and expected as a, z: the formula's own keys are sorted on writing,
  // while the record's keys keep a fixed order.
  candidate.confidence_formula_json = Json::parse(R"({"z":1,"a":[true]})");
  candidate.support_count = 2;
  AutoFillPlanSnapshotField field;
  field.field_path = "item_specifics.Brand";
  field.candidates = {candidate};
  // JSON has no NaN, so this score is expected as null. The empty formula at the end leaves its
  // key out of the decision, whereas an empty evidence_ref in the candidate is written as null.
  field.decision = AutoFillPlanSnapshotDecision{"Café", "discogs", std::numeric_limits<double>::quiet_NaN(), {},
                                                "ref", std::nullopt};
  field.review_needed = true;

  EXPECT_EQ(write_plan_snapshot_fields({field}),
            R"([{"field_path":"item_specifics.Brand","current_value":"","candidates":[{"value":"Café",)"
            R"("source":"discogs","score":80.0,"reasons":["match"],"evidence_ref":null,)"
            R"("confidence_formula_json":{"a":[true],"z":1},"support_count":2,"source_result_count":null,)"
            R"("result_id":null}],"decision":{"value":"Café","source":"discogs","score":null,"reasons":[],)"
            R"("evidence_ref":"ref"},"review_needed":true}])");
  EXPECT_EQ(write_plan_snapshot_fields({}), "[]");
}

TEST(PlanSnapshotRecords, WrittenTextReadsBackTheSame) {
  AutoFillPlanSnapshotField field;
  field.field_path = "title";
  field.current_value = "x";
  // One candidate has every optional filled and the other has none, so both a value and a null
  // must survive the trip.
  field.candidates = {{"a", "kerboai", 12.5, {"r"}, "e", Json::parse("[1]"), 1, 3, "id"},
                      {"b", "ebay", std::nullopt, {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt}};
  // The formula here is a bare JSON string and the candidate above uses an array, so the reader
  // cannot insist on an object.
  field.decision = AutoFillPlanSnapshotDecision{"a", "kerboai", 99.0, {"top"}, std::nullopt, Json("formula")};
  auto read = read_plan_snapshot_fields(write_plan_snapshot_fields({field}));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, std::vector<AutoFillPlanSnapshotField>{field});
}

TEST(PlanSnapshotRecords, ReadingTable) {
  struct Case {
    std::string_view text;
    bool readable;
  };
  // Absent and null are different things: review_needed and current_value may be missing but may
  // not be null, while decision may be either. Unknown keys are skipped, but a repeated key is
  // refused. Counts must be whole and not negative, so -1 and 1.5 fail, while a score may be
  // written as the integer 7. Space around the array is fine; other text after it is not.
  const std::vector<Case> cases = {
      {R"(  [{"field_path":"title"}] )", true},
      {R"([{"field_path":"title","decision":null,"unknown":5}])", true},
      {R"([{"current_value":"x"}])", false},
      {R"([{"field_path":"title","review_needed":null}])", false},
      {R"([{"field_path":"title","current_value":null}])", false},
      {R"([{"field_path":"a","field_path":"b"}])", false},
      {R"([{"field_path":"t","candidates":[{"value":"v","source":"s","support_count":-1}]}])", false},
      {R"([{"field_path":"t","candidates":[{"value":"v","source":"s","support_count":1.5}]}])", false},
      {R"([{"field_path":"t","candidates":[{"value":"v","source":"s","score":7}]}])", true},
      {R"([{"field_path":"t","candidates":[{"value":"v","source":"s","reasons":null}]}])", false},
      // Array forms: a field of 4 or 5 elements, a decision of 5 or 6, a candidate of 5 to 9.
      {R"([["title","",[],null]])", true},
      {R"([["title","",[]]])", false},
      {R"([["title","",[],null,false,1]])", false},
      {R"([["t","",[],["v","s",null,[],null]]])", true},
      {R"([["t","",[],["v","s",null,[]]]])", false},
      {R"([["t","",[["v","s",null,[],null]],null]])", true},
      {R"([["t","",[["v","s",null,[],null,null,1,2,"r"]],null]])", true},
      {R"([["t","",[["v","s",null]],null]])", false},
      {R"([{"field_path":"t"}] x)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(read_plan_snapshot_fields(c.text).has_value(), c.readable) << c.text;

  auto minimal = read_plan_snapshot_fields(R"([{"field_path":"title"}])");
  ASSERT_TRUE(minimal);
  // With field_path alone, the remaining members must equal those of a field built from just its
  // path.
  EXPECT_EQ(minimal->at(0), AutoFillPlanSnapshotField{"title"});
  auto formula = read_plan_snapshot_fields(
      R"([{"field_path":"t","decision":{"value":"v","source":"s","confidence_formula_json":{"k":2}}}])");
  ASSERT_TRUE(formula);
  EXPECT_EQ(formula->at(0).decision->confidence_formula_json, Json::parse(R"({"k":2})"));
}

}  // namespace
}  // namespace kerbonix::auto_fill::model
