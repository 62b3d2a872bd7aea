#pragma once
// The gates every candidate value passes before Auto Fill may write it: the
// fields the user cleared, the source support the rules ask for, the
// values-per-field limit and custom item specifics. The outcome is the gated
// field plan: one eligibility row per field with a selectable value (fillable,
// or blocked with its reason) and one field change per fillable field.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "auto_fill/model/plan_snapshot_records.hpp"
#include "auto_fill/model/plan_timings.hpp"
#include "auto_fill/model/policy.hpp"
#include "auto_fill/plan/foundation.hpp"
#include "decision_ledger/field_change.hpp"
#include "item_specifics/category_aspect_index.hpp"
#include "listings/listing.hpp"
#include "listings/template_record.hpp"
#include "auto_fill/inputs/field_merge.hpp"
#include "auto_fill/inputs/field_paths.hpp"
#include "auto_fill/inputs/records.hpp"
#include "auto_fill/inputs/values.hpp"

namespace kerbonix::auto_fill::plan {

using decision_ledger::ApplyFieldChange;
using decision_ledger::FieldPathValue;
using auto_fill::inputs::AutoFillDecisionActor;
using auto_fill::inputs::AutoFillPlanField;
using auto_fill::inputs::AutoFillUserBlocks;

// Blocked reasons, as the front end reads them.
inline constexpr std::string_view kBlockedBelowConsensus = "below_consensus_min_support";
inline constexpr std::string_view kBlockedBelowSelectedSupport = "below_selected_value_source_support";
inline constexpr std::string_view kBlockedCustomItemSpecific = "custom_item_specific_disabled";
inline constexpr std::string_view kBlockedManualClear = "manual_clear_current_session";
inline constexpr std::string_view kBlockedBelowMultiValueSupport = "below_multi_value_support";
inline constexpr std::string_view kBlockedEmptyValue = "empty_value";
inline constexpr std::string_view kBlockedNonEmpty = "non_empty";

// A multi-valued field keeps at most this many ranked values.
inline constexpr std::size_t kMaxRankedValues = 25;

// "manual" (trimmed, any ASCII case) is the user's own run: ("user",
// "user_override"); anything else, none included: ("system", "system_pick").
AutoFillDecisionActor auto_fill_actor_for_trigger(const std::optional<std::string>& trigger_source);

// What a plan reads of the listing besides its foundation.
struct AutoFillPlanContext {
  const listings::Listing& listing;
  const listings::Template& template_row;
  const item_specifics::CategoryAspectIndex& aspects;
};

// The user cleared the field in this session, and the value does not come
// from the refill source (compared trimmed, ASCII case ignored).
bool is_cleared_field(const AutoFillUserBlocks& cleared, std::string_view field_path, std::string_view source,
                      const std::optional<std::string>& refill_source);

// The field's value under the rules: the first ranked value whose support
// meets them, else the first ranked value; none without values.
std::optional<auto_fill::model::AutoFillPlanSnapshotCandidate> select_auto_fill_value(
    const auto_fill::inputs::AutoFillFieldRow& field, const auto_fill::model::AutoFillPolicy& policy);

// What Auto Fill would write under one policy, field by field.
struct AutoFillPlanAssessment {
  std::vector<ApplyFieldChange> changes;       // fillable fields, in field order
  std::vector<AutoFillPlanField> plan_fields;  // every field with a selectable value
  // Canonical field path -> accepted values (at most 25), multi-valued fields only.
  std::map<std::string, std::vector<std::string>> ranked_values;
  // Canonical field path -> review needed, fillable fields only.
  std::map<std::string, bool> review;
};

// Pure: no I/O, no locks; several run at once, one per rule variant.
AutoFillPlanAssessment assess_auto_fill_plan_fields(const AutoFillPlanFoundation& foundation,
                                                    const auto_fill::model::AutoFillPolicy& policy,
                                                    const AutoFillPlanContext& context,
                                                    const AutoFillDecisionActor& actor,
                                                    const AutoFillUserBlocks& cleared);

struct AutoFillGatesPlan {
  std::vector<AutoFillPlanField> eligibility;
  std::vector<ApplyFieldChange> changes;
  // Field key (or trimmed lower-cased path) -> position in `changes`.
  std::map<std::string, std::size_t> change_index;
  std::map<std::string, std::vector<std::string>> ranked_values;
  std::map<std::string, bool> review;
  auto_fill::inputs::AutoFillFieldRowFlags flags;  // the foundation's
};

AutoFillGatesPlan build_auto_fill_gates_plan(const AutoFillPlanFoundation& foundation,
                                             const auto_fill::model::AutoFillPolicy& policy,
                                             const AutoFillPlanContext& context, const AutoFillDecisionActor& actor,
                                             const AutoFillUserBlocks& user_blocks);

// The gates plan a prepared projection stands for: the rows of the
// projection's row set (in order) without those the overlay variant
// suppresses, each a fillable field written as the listing spells it, with the
// given actor. None when the core has no such projection or the overlay no
// such variant. The foundation's flags are not known here: both stay false.
std::optional<AutoFillGatesPlan> build_auto_fill_gates_plan_from_projection(
    const auto_fill::inputs::AutoFillPreparedProjectionCore& core,
    const auto_fill::inputs::AutoFillProjectionOverlay& overlay, std::string_view projection_id,
    std::string_view overlay_variant_id, const AutoFillDecisionActor& actor);

// The plan's change for a field path, by field key; null when it has none.
const ApplyFieldChange* find_gates_plan_change(const AutoFillGatesPlan& plan, std::string_view field_path);

// A canonical text of what the plan writes: its changes with their lists
// (reasons, candidates, gap codes) sorted, then its keyed members (ranked
// values, review flags, the foundation's flags) in key order. Plans with equal
// texts write the same fields with the same values.
std::string auto_fill_gates_plan_text(const AutoFillGatesPlan& plan);

// Writes the actor and decision kind into every eligibility row.
void set_plan_field_actor(AutoFillGatesPlan& plan, const AutoFillDecisionActor& actor);

// Every fillable row whose path matches a value the write skipped as not empty
// becomes blocked "non_empty" with that value as its current value; rows
// already blocked are left alone.
void mark_non_empty_plan_fields(std::vector<AutoFillPlanField>& plan_fields,
                                std::span<const FieldPathValue> existing_values);

// The rules' figures and the plan's counters, into the plan's timings.
void record_plan_rules_timings(auto_fill::model::AutoFillPlanTimings& timings, const auto_fill::model::AutoFillPolicy& policy,
                               const AutoFillGatesPlan& plan);

// The policy of one projection of a prepared core: the listing policy with the
// named mode and the projection's values-per-field (within 1..25), kept only
// when the id it gives under the core's id is the projection's own.
std::optional<auto_fill::model::AutoFillPolicy> policy_for_projection(const auto_fill::model::AutoFillPolicy& listing_policy,
                                                               std::string_view core_id, std::string_view mode,
                                                               std::uint64_t max_values_per_field,
                                                               std::string_view projection_id);

}  // namespace kerbonix::auto_fill::plan
