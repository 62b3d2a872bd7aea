// The Auto Fill outcome summary: rule order, reason counts, write counts, the
// rules-off answer and the JSON form.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "records/encode.hpp"
#include "auto_fill/inputs/outcome.hpp"

namespace kerbonix::auto_fill::inputs {
namespace {

using auto_fill::model::AutoFillPlanTimings;
using decision_ledger::AppliedFieldChange;
using decision_ledger::ApplyFieldValuesResult;
using decision_ledger::FieldPathValue;

// Stands in for a plan field: only the two members the summary reads.
struct Field {
  // The defaults describe a field that cannot be filled and gives no reason, which a case below
  // uses as Field{}.
  bool fillable = false;
  std::optional<std::string> blocked_reason;
};

// The span is over this test's own type, so the tally must be generic over anything that has these
// two members.
AutoFillFieldTally tally(const std::vector<Field>& fields) {
  return tally_auto_fill_fields(std::span<const Field>(fields));
}

Field blocked(std::string reason) { return Field{false, std::move(reason)}; }

TEST(AutoFillOutcome, FirstHoldingRulePicksTheOutcome) {
  struct Case {
    const char* name;
    std::size_t changes;
    std::vector<Field> fields;
    // Fields written, fields skipped because they already had a value, and how many of those
    // skipped already held the planned value.
    std::uint64_t applied, skipped, kept;
    AutoFillOutcome expected;
  };
  // Cases run roughly in rule order. Writes decide first: 1 applied beats 3 skipped. With none
  // applied, 2 skipped and 2 kept means already filled, while 2 skipped and 1 kept means a
  // differing value was left alone. Pending changes come next, then an empty field list, and only
  // then the blocked reasons: support rules, cleared values, custom item specifics. Reasons are
  // compared exactly, so a different case falls through to the last outcome.
  for (const Case& c : std::vector<Case>{
           {"applied beats skipped", 1, {}, 1, 3, 0, AutoFillOutcome::filled},
           {"skipped, all kept", 1, {}, 0, 2, 2, AutoFillOutcome::already_filled},
           {"skipped, some differ", 1, {}, 0, 2, 1, AutoFillOutcome::existing_values_kept},
           {"change beats blocked fields", 1, {blocked("below_multi_value_support")}, 0, 0, 0,
            AutoFillOutcome::ready},
           {"no fields", 0, {}, 0, 0, 0, AutoFillOutcome::no_usable_listing_details},
           {"cleared beats custom",
            0,
            {blocked("custom_item_specific_disabled"), blocked("manual_clear_current_session")},
            0, 0, 0, AutoFillOutcome::previously_cleared_values_kept_empty},
           {"safety beats cleared",
            0,
            {blocked("custom_item_specific_disabled"), blocked("manual_clear_current_session"),
             blocked("below_multi_value_support")},
            0, 0, 0, AutoFillOutcome::safety_requirements_not_met},
           {"selected source support", 0, {blocked("below_selected_value_source_support")}, 0, 0, 0,
            AutoFillOutcome::safety_requirements_not_met},
           {"consensus support", 0, {blocked("below_consensus_min_support")}, 0, 0, 0,
            AutoFillOutcome::safety_requirements_not_met},
           {"custom only", 0, {blocked("custom_item_specific_disabled")}, 0, 0, 0,
            AutoFillOutcome::custom_item_specifics_not_created},
           {"reasons match exactly", 0, {blocked("Manual_Clear_Current_Session"), blocked("non_empty")}, 0, 0, 0,
            AutoFillOutcome::no_fillable_values},
           {"fields without reasons", 0, {Field{}, Field{true, std::nullopt}}, 0, 0, 0,
            AutoFillOutcome::no_fillable_values},
       }) {
    SCOPED_TRACE(c.name);
    const auto summary =
        summarize_auto_fill_outcome(c.changes, tally(c.fields), AutoFillPlanTimings{}, c.applied, c.skipped, c.kept);
    // Encoded texts are compared so that a failure prints the outcome's name instead of a raw enum
    // value.
    EXPECT_EQ(records::encode_text(summary.reason), records::encode_text(c.expected));
  }
}

TEST(AutoFillOutcome, CountsFieldsAndSortsReasonCounts) {
  AutoFillPlanTimings timings;
  timings.rules_value_support_mode = "consensus";
  timings.rules_min_sources = 2;
  // Four fields, one fillable and three blocked for two different reasons. One change and no
  // writes give "ready".
  const auto summary = summarize_auto_fill_outcome(
      1, tally({blocked("non_empty"), blocked("below_consensus_min_support"), blocked("non_empty"), Field{true, {}}}),
      timings, 0, 0, 0);
  // The reasons come out sorted by name, not by count or first appearance:
  // "below_consensus_min_support" with 1 stands before "non_empty" with 2.
  EXPECT_EQ(records::encode_text(summary),
            R"({"reason":"ready","candidate_field_count":4,"fillable_field_count":1,"applied_field_count":0,)"
            R"("skipped_existing_field_count":0,"removed_unsupported_field_count":0,"blocked_reason_counts":)"
            R"([{"reason":"below_consensus_min_support","count":1},{"reason":"non_empty","count":2}],)"
            R"("value_support_mode":"consensus","min_sources":2})");
}

// The mode and minimum sources are left out when the timings do not set them, but the empty reason
// list is still written.
TEST(AutoFillOutcome, EmptyPlanOmitsRulesSummaryWhenAbsent) {
  EXPECT_EQ(records::encode_text(summarize_auto_fill_outcome(0, tally({}), AutoFillPlanTimings{}, 0, 0, 0)),
            R"({"reason":"no_usable_listing_details","candidate_field_count":0,"fillable_field_count":0,)"
            R"("applied_field_count":0,"skipped_existing_field_count":0,"removed_unsupported_field_count":0,)"
            R"("blocked_reason_counts":[]})");
}

// Only the action and the reasons decide whether a change counts as removed, so the path is fixed.
AppliedFieldChange applied(std::string action, std::vector<std::string> reasons) {
  AppliedFieldChange change;
  change.field_path = "title";
  change.action = std::move(action);
  change.reasons = std::move(reasons);
  return change;
}

// Skipped fields count as already filled exactly when the unchanged values
// cover every skipped non-empty value.
TEST(AutoFillOutcome, WriteResultCounts) {
  struct Case {
    const char* name;
    std::uint64_t unchanged;
    std::size_t confirmed;
    AutoFillOutcome expected;
    std::uint64_t skipped;
  };
  // Confirmed clears are added to both sides. With 2 skipped, 1 confirmed and 1 unchanged, 3 are
  // skipped but only 2 are covered, so values differ. With 2 unchanged, 3 cover 3 and the listing
  // was already filled.
  for (const Case& c : std::vector<Case>{
           {"unchanged covers both", 2, 0, AutoFillOutcome::already_filled, 2},
           {"one value differs", 1, 0, AutoFillOutcome::existing_values_kept, 2},
           {"confirmed clears add to both", 1, 1, AutoFillOutcome::existing_values_kept, 3},
           {"confirmed and unchanged", 2, 1, AutoFillOutcome::already_filled, 3},
       }) {
    SCOPED_TRACE(c.name);
    ApplyFieldValuesResult result;
    result.skipped_non_empty_values = {FieldPathValue{"title", "A"}, FieldPathValue{"price", "5"}};
    // Fills the list with as many copies as the case asks for; only its length matters here.
    result.confirmed_unchanged_values.assign(c.confirmed, FieldPathValue{"condition", ""});
    result.unchanged_count = c.unchanged;
    const auto summary = summarize_applied_auto_fill_outcome(2, tally({}), AutoFillPlanTimings{}, result);
    EXPECT_EQ(records::encode_text(summary.reason), records::encode_text(c.expected));
    EXPECT_EQ(summary.skipped_existing_field_count, c.skipped);
    // Skipped and confirmed values are not writes, so the applied count stays 0 and the skipped
    // rules get to decide.
    EXPECT_EQ(summary.applied_field_count, 0u);
  }
}

TEST(AutoFillOutcome, CountsOnlyUnsupportedUnfillsAsRemoved) {
  ApplyFieldValuesResult result;
  // The first and last count as removed: the action is trimmed and compared without case, and the
  // reason may stand anywhere in the list. The second has a different reason, and the third was
  // applied rather than cleared.
  result.applied = {applied(" Cleared ", {"x", "auto_unfilled_unsupported"}), applied("cleared", {"auto_unfilled"}),
                    applied("applied", {"auto_unfilled_unsupported"}),
                    applied("CLEARED", {"auto_unfilled_unsupported"})};
  const auto summary = summarize_applied_auto_fill_outcome(4, tally({}), AutoFillPlanTimings{}, result);
  EXPECT_EQ(summary.reason, AutoFillOutcome::filled);
  // Clears are writes as well, so all 4 count as applied, and that makes the outcome "filled" even
  // with an empty tally.
  EXPECT_EQ(summary.applied_field_count, 4u);
  EXPECT_EQ(summary.removed_unsupported_field_count, 2u);
}

TEST(AutoFillOutcome, RulesDisabledCarriesOnlyTheRulesSummary) {
  AutoFillPlanTimings timings;
  timings.rules_min_sources = 3;
  // Set to show that a planned change does not reach the answer when the rules are off: every
  // count stays 0, and of the timings only the minimum sources appear.
  timings.plan_change_count = 7;
  EXPECT_EQ(records::encode_text(rules_disabled_outcome(timings)),
            R"({"reason":"rules_disabled","candidate_field_count":0,"fillable_field_count":0,)"
            R"("applied_field_count":0,"skipped_existing_field_count":0,"removed_unsupported_field_count":0,)"
            R"("blocked_reason_counts":[],"min_sources":3})");
}

}  // namespace
}  // namespace kerbonix::auto_fill::inputs
