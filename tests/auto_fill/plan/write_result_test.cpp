// The answer of the commands that write listing fields: the write path's part
// always, the Auto Fill members only when present, in the order the front end
// reads them; a plain field write encodes as it always has.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "auto_fill/plan/write_result.hpp"
#include "core/json.hpp"
#include "records/encode.hpp"

namespace kerbonix::auto_fill::plan {
namespace {

using decision_ledger::AppliedFieldChange;
using decision_ledger::ApplyFieldValuesResult;
using decision_ledger::FieldPathValue;

// Lists the member names in the order the object iterates them, so comparing with a literal vector
// checks presence and order at once. The expected lists begin with listing_id and end their fixed
// part with applied, so they can only match when Json keeps the order of insertion; sorted keys
// would put applied first.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// Sets only the three text members and leaves every list empty, so a test that adds nothing gets
// the smallest possible answer.
ApplyFieldValuesResult written() {
  ApplyFieldValuesResult write;
  write.listing_id = "L1";
  write.updated_at = "2026-01-02T03:04:05.678Z";
  write.operation_id = "op-1";
  return write;
}

// Empty lists are treated in two ways: applied is still written, as [], while the skipped and
// confirmed lists are left out altogether. The whole text is compared, so an extra member or a
// changed order fails here.
TEST(FieldWriteResultJson, NothingWrittenNothingSkipped) {
  AutoFillWriteResult result;
  result.write = written();
  auto text = serialize_apply_field_values_result(result);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, R"({"listing_id":"L1","updated_at":"2026-01-02T03:04:05.678Z","operation_id":"op-1","applied":[]})");
  // A plain field write answers the same.
  EXPECT_EQ(records::json_text(write_result_to_json(written())), *text);
}

TEST(FieldWriteResultJson, MembersInTheirOrderWhenPresent) {
  AutoFillWriteResult result;
  result.write = written();
  AppliedFieldChange applied;
  applied.field_path = "title";
  applied.value = "Lamp";
  applied.trace_artifact_kind = "auto_fill";
  // JSON has no form for NaN, so this value shows that the encoder turns it into null instead of
  // failing or writing an unreadable number.
  applied.trace_completeness_score = std::numeric_limits<double>::quiet_NaN();
  result.write.applied = {applied};
  result.write.skipped_non_empty = {"condition"};
  result.write.skipped_non_empty_values = {{.field_path = "condition", .value = "Used"}};
  // The empty value doesn't make the entry vanish: the list has one element, and that alone brings
  // the member into the answer.
  result.write.confirmed_unchanged_values = {{.field_path = "price", .value = ""}};
  // Default-constructed values are enough here and below, because being set decides whether a
  // member is written, not what it holds.
  result.auto_fill_outcome = auto_fill::inputs::AutoFillOutcomeSummary{};
  // This member is a list, not an optional, so one default element is what makes it count as
  // present.
  result.auto_fill_eligibility = {auto_fill::inputs::AutoFillPlanField{}};
  result.auto_fill_prepared_projection_receipt = auto_fill::model::AutoFillPreparedProjectionReceipt{};
  result.auto_fill_prepared_projection_successor = auto_fill::inputs::AutoFillPreparedProjectionBundle{};
  result.auto_fill_prepared_projection_successor_declined = "listing_changed";
  result.auto_fill_source_evidence_diagnostics = auto_fill::inputs::AutoFillSourceEvidenceDiagnostics{};
  result.auto_fill_timings_ms = auto_fill::model::AutoFillPlanTimings{};

  const Json encoded = write_result_to_json(result);
  // The outcome was assigned after the skipped lists above but is expected before them. The order
  // belongs to the encoder and doesn't follow the order of assignment.
  EXPECT_EQ(keys_of(encoded),
            (std::vector<std::string>{"listing_id", "updated_at", "operation_id", "applied", "auto_fill_outcome",
                                      "skipped_non_empty", "skipped_non_empty_values", "confirmed_unchanged_values",
                                      "auto_fill_eligibility", "auto_fill_prepared_projection_receipt",
                                      "auto_fill_prepared_projection_successor",
                                      "auto_fill_prepared_projection_successor_declined",
                                      "auto_fill_source_evidence_diagnostics", "auto_fill_timings_ms"}));
  // The applied change writes its absent members as null, a non-finite
  // completeness score too.
  const Json& change = encoded.at("applied").at(0);
  // Looking members up with at() throws when the key is missing, so these checks tell a written
  // null from an absent member. Inside a change, unset members stay as null; at the top level they
  // are left out.
  EXPECT_TRUE(change.at("trace_completeness_score").is_null());
  EXPECT_TRUE(change.at("confidence_formula_json").is_null());
  EXPECT_TRUE(change.at("related_values").is_null());
  EXPECT_EQ(encoded.at("auto_fill_prepared_projection_successor_declined"), "listing_changed");
  EXPECT_EQ(records::json_text(encoded.at("skipped_non_empty_values")), R"([{"field_path":"condition","value":"Used"}])");
}

// Each Auto Fill member on its own: the others stay out.
TEST(FieldWriteResultJson, EachAutoFillMemberAlone) {
  // The lambdas in the table capture nothing, which is what lets them convert to this plain
  // function pointer.
  struct Case {
    const char* key;
    void (*set)(AutoFillWriteResult&);
  };
  const std::vector<Case> cases = {
      {"auto_fill_outcome", [](AutoFillWriteResult& r) { r.auto_fill_outcome.emplace(); }},
      {"auto_fill_eligibility", [](AutoFillWriteResult& r) { r.auto_fill_eligibility.emplace_back(); }},
      {"auto_fill_prepared_projection_receipt",
       [](AutoFillWriteResult& r) { r.auto_fill_prepared_projection_receipt.emplace(); }},
      {"auto_fill_prepared_projection_successor",
       [](AutoFillWriteResult& r) { r.auto_fill_prepared_projection_successor.emplace(); }},
      {"auto_fill_prepared_projection_successor_declined",
       [](AutoFillWriteResult& r) { r.auto_fill_prepared_projection_successor_declined = "capture_failed"; }},
      {"auto_fill_source_evidence_diagnostics",
       [](AutoFillWriteResult& r) { r.auto_fill_source_evidence_diagnostics.emplace(); }},
      {"auto_fill_timings_ms", [](AutoFillWriteResult& r) { r.auto_fill_timings_ms.emplace(); }},
  };
  for (const Case& c : cases) {
    // A new result for each case keeps members set by earlier cases out of the answer, so exactly
    // one name may follow the four of the write path.
    AutoFillWriteResult result;
    result.write = written();
    c.set(result);
    EXPECT_EQ(keys_of(write_result_to_json(result)),
              (std::vector<std::string>{"listing_id", "updated_at", "operation_id", "applied", c.key}))
        << c.key;
  }
}

}  // namespace
}  // namespace kerbonix::auto_fill::plan
