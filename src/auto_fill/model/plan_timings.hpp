/*
 * Holds the durations, counts and flags of a plan in two plain structs whose members start at
 * zero, false, empty or absent. Nothing here measures time: callers fill the members, and the
 * kFields tables at the end map each member to a JSON key. AutoFillPlanTimings can carry a
 * ResolutionTimings, so that record is used both alone and nested. A new member needs its
 * declaration and a kFields entry, with omit_if_none if it is optional; the defaulted equality
 * operators pick it up without further work.
 */
#pragma once
// Where the time of an Auto Fill plan went, stage by stage, and the timing
// record of the field resolution it used (kept by the provenance projection in
// the resolution cache and reported under the plan's `resolution_generation`).
// Durations are whole milliseconds and saturate; counts are plain counts.

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "records/fields.hpp"

namespace kerbonix::auto_fill::model {

// One field resolution, and one attempt of the provenance projection built
// from it.
struct ResolutionTimings {
  // A stored number like the rest: nothing here derives it from the stages below or checks that
  // they add up to it.
  std::uint64_t total = 0;
  // AutoFillPlanTimings has a lock_wait of its own, as it has a snapshot_check. In the nested form
  // this one sits inside the resolution_generation object, so a reader must look by path and not
  // by key name alone.
  std::uint64_t lock_wait = 0;
  // From here to provenance_save the members are stage durations. Zero is also the starting value,
  // so a 0 can mean a stage that was never recorded as well as one measured at zero.
  std::uint64_t signature_load = 0;
  std::uint64_t settings_evidence_load = 0;
  std::uint64_t input_load = 0;
  std::uint64_t snapshot_check = 0;
  std::uint64_t field_inventory = 0;
  std::uint64_t candidate_build = 0;
  std::uint64_t candidate_assessment = 0;
  std::uint64_t resolve_projection = 0;
  std::uint64_t snapshot_save = 0;
  std::uint64_t provenance_projection = 0;
  std::uint64_t decision_overlay = 0;
  std::uint64_t provenance_save = 0;
  // The unit changes here: this member and the next two are quantities, not milliseconds, so
  // adding up all the integers of the record would mix the two.
  std::uint64_t field_count = 0;
  std::uint64_t candidate_count = 0;
  std::uint64_t attempt_count = 0;
  // False is also the starting value of the three flags, so false alone cannot tell a recorded
  // miss from a record that was never filled in.
  bool snapshot_cache_hit = false;
  bool shared_with_provenance = false;
  bool provenance_completed = false;
  // Compares the durations too, so two resolutions that did the same work in different times are
  // unequal.
  friend bool operator==(const ResolutionTimings&, const ResolutionTimings&) = default;
};

// The plan's stage timings (`auto_fill_timings_ms`). Optional members are left
// out of the JSON form when absent; every other key is always written.
struct AutoFillPlanTimings {
  // Absent and empty differ for the optional texts: an empty string that is present is still
  // written, and the key is left out when there is no value.
  std::optional<std::string> plan_trace_id;
  // Being optional, it can tell "not recorded" from zero: a present 0 is written as 0, while an
  // absent value drops the key. ResolutionTimings::total cannot make that difference.
  std::optional<std::uint64_t> backend_total;
  // The policy parser clamps its max_values_per_field setting to a range that starts at 1. This
  // member has no such check and keeps the number it is given.
  std::optional<std::uint64_t> rules_max_values_per_field;
  // Held as text rather than as the support mode enum, so nothing here rejects an unknown word.
  std::optional<std::string> rules_value_support_mode;
  // The policy has no consensus minimum in its one_source mode, so an empty value is a normal
  // state there and must not be turned into 0.
  std::optional<std::uint64_t> rules_consensus_min_support;
  // The policy parser sets its min_sources to 1, 2 or 3 depending on the mode, so a 0 is not a
  // number that parser produces.
  std::optional<std::uint64_t> rules_min_sources;
  // From here to plan_max_ranked_change_value_count the members are plain counts. They are not
  // optional, so a plan without changes still writes 0 and a reader need not handle a missing key.
  std::uint64_t plan_change_count = 0;
  std::uint64_t plan_eligibility_count = 0;
  std::uint64_t plan_eligible_field_count = 0;
  std::uint64_t plan_blocked_field_count = 0;
  std::uint64_t plan_ranked_value_field_count = 0;
  std::uint64_t plan_multi_ranked_value_field_count = 0;
  std::uint64_t plan_max_ranked_value_count = 0;
  std::uint64_t plan_ranked_change_count = 0;
  std::uint64_t plan_multi_ranked_change_count = 0;
  std::uint64_t plan_max_ranked_change_value_count = 0;
  // Durations in milliseconds start again here and run to snapshot_rebuild_lock_wait. This wait
  // and that one are separate members, and neither is added to the other here.
  std::uint64_t lock_wait = 0;
  std::uint64_t rules_load = 0;
  std::uint64_t rule_settings_load = 0;
  std::uint64_t listing_template_load = 0;
  // An integer like its neighbours, not the text of a signature; the hash texts are in the
  // optional snapshot members further down.
  std::uint64_t proposed_input_signature = 0;
  std::uint64_t snapshot_check = 0;
  std::uint64_t snapshot_rebuild_lock_wait = 0;
  // Independent of snapshot_stale_served: the struct allows both flags to be set or both to be
  // clear, so a reader should test each one.
  bool snapshot_hit = false;
  bool snapshot_stale_served = false;
  // The one text in this struct that is not optional. When nobody sets it, the JSON holds an empty
  // string under its key instead of leaving the key out.
  std::string snapshot_read;
  // The four hashes form an expected and a stored pair for evidence and another for settings. Each
  // is left out on its own, so finding an expected hash does not mean that its stored partner is
  // present.
  std::optional<std::string> snapshot_expected_evidence_hash;
  std::optional<std::string> snapshot_expected_settings_hash;
  std::optional<std::string> snapshot_stored_evidence_hash;
  std::optional<std::string> snapshot_stored_settings_hash;
  // Not worked out from the hash pairs above: whoever fills the record sets it, and must keep it
  // in line with them.
  std::optional<std::string> snapshot_mismatch_component;
  // Kept as text and never parsed here, so its form is whatever the caller supplies.
  std::optional<std::string> snapshot_row_updated_at;
  // The resolve members mix units: those ending in _count are quantities and the others are
  // milliseconds. For example, resolve_fields is a duration, while resolve_output_field_count is a
  // number of fields.
  std::uint64_t resolve = 0;
  std::uint64_t resolve_live_count = 0;
  std::uint64_t resolve_load_parts = 0;
  std::uint64_t resolve_provenance_build = 0;
  std::uint64_t resolve_fields = 0;
  std::uint64_t resolve_snapshot_save = 0;
  std::uint64_t resolve_source_evidence_count = 0;
  // The input, output, renamed, collapsed and dropped counts are stored side by side with no rule
  // tying them together. Code that changes one must update the others itself where they should
  // agree.
  std::uint64_t resolve_input_field_count = 0;
  std::uint64_t resolve_output_field_count = 0;
  std::uint64_t resolve_renamed_field_count = 0;
  std::uint64_t resolve_collapsed_field_count = 0;
  std::uint64_t resolve_dropped_field_count = 0;
  std::uint64_t gates_and_apply = 0;
  // Stored beside the finer gates_user_blocks stages, not computed from them; nothing here keeps
  // their sum equal to this number.
  std::uint64_t gates_user_blocks_load = 0;
  // The finer stages are written even at zero, so this flag gives a reader context that a row of
  // zeros cannot give by itself.
  bool gates_user_blocks_cache_hit = false;
  std::uint64_t gates_user_blocks_signature_load = 0;
  std::uint64_t gates_user_blocks_signature_decision_head_load = 0;
  std::uint64_t gates_user_blocks_signature_setting_load = 0;
  std::uint64_t gates_user_blocks_cache_lookup = 0;
  std::uint64_t gates_user_blocks_reenabled_setting_load = 0;
  // Keeps the wait for a connection apart from the row load in the next member, so that the two
  // can be told apart when the total is high.
  std::uint64_t gates_user_blocks_decision_rows_connection_wait = 0;
  std::uint64_t gates_user_blocks_decision_rows_load = 0;
  std::uint64_t gates_user_blocks_fold = 0;
  std::uint64_t gates_user_blocks_cache_write = 0;
  // A quantity among durations: this member and gates_user_blocks_block_count are counts, while
  // gates_category_metadata_load after them is in milliseconds again.
  std::uint64_t gates_user_blocks_decision_row_count = 0;
  std::uint64_t gates_user_blocks_block_count = 0;
  std::uint64_t gates_category_metadata_load = 0;
  std::uint64_t gates_latest_decisions_load = 0;
  // Paired with the cache flag that follows. The duration is written either way, so read the two
  // together: a 0 with the flag clear is also what an untouched record shows.
  std::uint64_t plan_foundation_build = 0;
  bool plan_foundation_cache_hit = false;
  std::uint64_t gates_plan_build = 0;
  // Follows the same pattern of a duration and a cache flag, then adds two counts, which must not
  // be read as milliseconds.
  std::uint64_t projection_bundle_build = 0;
  bool projection_bundle_cache_hit = false;
  std::uint64_t projection_bundle_plan_build_count = 0;
  std::uint64_t projection_bundle_variant_count = 0;
  // Left out when absent, while the projection_core numbers and flag below are still written. A
  // reader can therefore meet "projection_core_build_ms": 0 with no outcome beside it.
  std::optional<std::string> projection_core_outcome;
  // This key and the next two spell out the unit; other durations in the struct are milliseconds
  // as well, under bare names. The JSON key is a separate string in kFields, so renaming the
  // member alone does not change the output.
  std::uint64_t projection_core_build_ms = 0;
  std::uint64_t projection_core_wait_ms = 0;
  std::uint64_t projection_overlay_build_ms = 0;
  bool projection_core_delivered = false;
  // Plain counts from here to projection_overlay_variant_hidden_ref_count. The variant counts are
  // members of their own, and nothing here adds them into the overlay counts without that word.
  std::uint64_t projection_core_row_count = 0;
  std::uint64_t projection_core_row_set_count = 0;
  std::uint64_t projection_overlay_patch_count = 0;
  std::uint64_t projection_overlay_suppressed_count = 0;
  std::uint64_t projection_overlay_hidden_value_count = 0;
  std::uint64_t projection_overlay_hidden_ref_count = 0;
  std::uint64_t projection_overlay_variant_count = 0;
  std::uint64_t projection_overlay_variant_suppressed_ref_count = 0;
  std::uint64_t projection_overlay_variant_hidden_ref_count = 0;
  // Back to milliseconds after the run of counts.
  std::uint64_t response_assembly = 0;
  // An absent record drops the key when the struct is encoded through kFields, whereas the hand
  // writer below puts null under the same key. A reader of both forms has to accept a missing key
  // and a null.
  std::optional<ResolutionTimings> resolution_generation;
  // Includes the nested resolution record, and an absent optional is unequal to a present zero or
  // empty text.
  friend bool operator==(const AutoFillPlanTimings&, const AutoFillPlanTimings&) = default;
};

// The single-key writers of `resolution_generation`, for records that are laid
// out by hand: the plan's generation (a signed integer) and, inside a timings
// object, the resolution's timing record or null. Each appends the key to
// `object`, which must be a JSON object.
void write_resolution_generation(Json& object, std::int64_t generation);
// A ResolutionTimings passed by itself converts to the optional, and std::nullopt also selects
// this overload; an integer goes to the one above.
void write_resolution_generation(Json& object, const std::optional<ResolutionTimings>& timings);

}  // namespace kerbonix::auto_fill::model

namespace kerbonix::records {

// Lists the members in the order of the struct. A member missing from this table would still count
// in the equality test but would not reach the JSON. No entry is marked omit_if_none, so zeros and
// false flags are written too.
template <>
inline constexpr auto kFields<auto_fill::model::ResolutionTimings> = fields(
    "ResolutionTimings", field("total", &auto_fill::model::ResolutionTimings::total),
    field("lock_wait", &auto_fill::model::ResolutionTimings::lock_wait),
    field("signature_load", &auto_fill::model::ResolutionTimings::signature_load),
    field("settings_evidence_load", &auto_fill::model::ResolutionTimings::settings_evidence_load),
    field("input_load", &auto_fill::model::ResolutionTimings::input_load),
    field("snapshot_check", &auto_fill::model::ResolutionTimings::snapshot_check),
    field("field_inventory", &auto_fill::model::ResolutionTimings::field_inventory),
    field("candidate_build", &auto_fill::model::ResolutionTimings::candidate_build),
    field("candidate_assessment", &auto_fill::model::ResolutionTimings::candidate_assessment),
    field("resolve_projection", &auto_fill::model::ResolutionTimings::resolve_projection),
    field("snapshot_save", &auto_fill::model::ResolutionTimings::snapshot_save),
    field("provenance_projection", &auto_fill::model::ResolutionTimings::provenance_projection),
    field("decision_overlay", &auto_fill::model::ResolutionTimings::decision_overlay),
    field("provenance_save", &auto_fill::model::ResolutionTimings::provenance_save),
    field("field_count", &auto_fill::model::ResolutionTimings::field_count),
    field("candidate_count", &auto_fill::model::ResolutionTimings::candidate_count),
    field("attempt_count", &auto_fill::model::ResolutionTimings::attempt_count),
    field("snapshot_cache_hit", &auto_fill::model::ResolutionTimings::snapshot_cache_hit),
    field("shared_with_provenance", &auto_fill::model::ResolutionTimings::shared_with_provenance),
    field("provenance_completed", &auto_fill::model::ResolutionTimings::provenance_completed));

// Each optional member is marked omit_if_none, which is what leaves its key out. Without the mark
// an absent value would be written as null, as the snapshot records do for most of theirs. Take
// care to pair each key with its own member: many have the same type, so a swapped pointer would
// still compile and would put a number under the wrong key.
template <>
inline constexpr auto kFields<auto_fill::model::AutoFillPlanTimings> = fields(
    "AutoFillPlanTimings",
    field("plan_trace_id", &auto_fill::model::AutoFillPlanTimings::plan_trace_id, omit_if_none),
    field("backend_total", &auto_fill::model::AutoFillPlanTimings::backend_total, omit_if_none),
    field("rules_max_values_per_field", &auto_fill::model::AutoFillPlanTimings::rules_max_values_per_field, omit_if_none),
    field("rules_value_support_mode", &auto_fill::model::AutoFillPlanTimings::rules_value_support_mode, omit_if_none),
    field("rules_consensus_min_support", &auto_fill::model::AutoFillPlanTimings::rules_consensus_min_support, omit_if_none),
    field("rules_min_sources", &auto_fill::model::AutoFillPlanTimings::rules_min_sources, omit_if_none),
    field("plan_change_count", &auto_fill::model::AutoFillPlanTimings::plan_change_count),
    field("plan_eligibility_count", &auto_fill::model::AutoFillPlanTimings::plan_eligibility_count),
    field("plan_eligible_field_count", &auto_fill::model::AutoFillPlanTimings::plan_eligible_field_count),
    field("plan_blocked_field_count", &auto_fill::model::AutoFillPlanTimings::plan_blocked_field_count),
    field("plan_ranked_value_field_count", &auto_fill::model::AutoFillPlanTimings::plan_ranked_value_field_count),
    field("plan_multi_ranked_value_field_count", &auto_fill::model::AutoFillPlanTimings::plan_multi_ranked_value_field_count),
    field("plan_max_ranked_value_count", &auto_fill::model::AutoFillPlanTimings::plan_max_ranked_value_count),
    field("plan_ranked_change_count", &auto_fill::model::AutoFillPlanTimings::plan_ranked_change_count),
    field("plan_multi_ranked_change_count", &auto_fill::model::AutoFillPlanTimings::plan_multi_ranked_change_count),
    field("plan_max_ranked_change_value_count", &auto_fill::model::AutoFillPlanTimings::plan_max_ranked_change_value_count),
    field("lock_wait", &auto_fill::model::AutoFillPlanTimings::lock_wait),
    field("rules_load", &auto_fill::model::AutoFillPlanTimings::rules_load),
    field("rule_settings_load", &auto_fill::model::AutoFillPlanTimings::rule_settings_load),
    field("listing_template_load", &auto_fill::model::AutoFillPlanTimings::listing_template_load),
    field("proposed_input_signature", &auto_fill::model::AutoFillPlanTimings::proposed_input_signature),
    field("snapshot_check", &auto_fill::model::AutoFillPlanTimings::snapshot_check),
    field("snapshot_rebuild_lock_wait", &auto_fill::model::AutoFillPlanTimings::snapshot_rebuild_lock_wait),
    field("snapshot_hit", &auto_fill::model::AutoFillPlanTimings::snapshot_hit),
    field("snapshot_stale_served", &auto_fill::model::AutoFillPlanTimings::snapshot_stale_served),
    field("snapshot_read", &auto_fill::model::AutoFillPlanTimings::snapshot_read),
    field("snapshot_expected_evidence_hash",
          &auto_fill::model::AutoFillPlanTimings::snapshot_expected_evidence_hash, omit_if_none),
    field("snapshot_expected_settings_hash",
          &auto_fill::model::AutoFillPlanTimings::snapshot_expected_settings_hash, omit_if_none),
    field("snapshot_stored_evidence_hash",
          &auto_fill::model::AutoFillPlanTimings::snapshot_stored_evidence_hash, omit_if_none),
    field("snapshot_stored_settings_hash",
          &auto_fill::model::AutoFillPlanTimings::snapshot_stored_settings_hash, omit_if_none),
    field("snapshot_mismatch_component", &auto_fill::model::AutoFillPlanTimings::snapshot_mismatch_component, omit_if_none),
    field("snapshot_row_updated_at", &auto_fill::model::AutoFillPlanTimings::snapshot_row_updated_at, omit_if_none),
    field("resolve", &auto_fill::model::AutoFillPlanTimings::resolve),
    field("resolve_live_count", &auto_fill::model::AutoFillPlanTimings::resolve_live_count),
    field("resolve_load_parts", &auto_fill::model::AutoFillPlanTimings::resolve_load_parts),
    field("resolve_provenance_build", &auto_fill::model::AutoFillPlanTimings::resolve_provenance_build),
    field("resolve_fields", &auto_fill::model::AutoFillPlanTimings::resolve_fields),
    field("resolve_snapshot_save", &auto_fill::model::AutoFillPlanTimings::resolve_snapshot_save),
    field("resolve_source_evidence_count", &auto_fill::model::AutoFillPlanTimings::resolve_source_evidence_count),
    field("resolve_input_field_count", &auto_fill::model::AutoFillPlanTimings::resolve_input_field_count),
    field("resolve_output_field_count", &auto_fill::model::AutoFillPlanTimings::resolve_output_field_count),
    field("resolve_renamed_field_count", &auto_fill::model::AutoFillPlanTimings::resolve_renamed_field_count),
    field("resolve_collapsed_field_count", &auto_fill::model::AutoFillPlanTimings::resolve_collapsed_field_count),
    field("resolve_dropped_field_count", &auto_fill::model::AutoFillPlanTimings::resolve_dropped_field_count),
    field("gates_and_apply", &auto_fill::model::AutoFillPlanTimings::gates_and_apply),
    field("gates_user_blocks_load", &auto_fill::model::AutoFillPlanTimings::gates_user_blocks_load),
    field("gates_user_blocks_cache_hit", &auto_fill::model::AutoFillPlanTimings::gates_user_blocks_cache_hit),
    field("gates_user_blocks_signature_load", &auto_fill::model::AutoFillPlanTimings::gates_user_blocks_signature_load),
    field("gates_user_blocks_signature_decision_head_load",
          &auto_fill::model::AutoFillPlanTimings::gates_user_blocks_signature_decision_head_load),
    field("gates_user_blocks_signature_setting_load",
          &auto_fill::model::AutoFillPlanTimings::gates_user_blocks_signature_setting_load),
    field("gates_user_blocks_cache_lookup", &auto_fill::model::AutoFillPlanTimings::gates_user_blocks_cache_lookup),
    field("gates_user_blocks_reenabled_setting_load",
          &auto_fill::model::AutoFillPlanTimings::gates_user_blocks_reenabled_setting_load),
    field("gates_user_blocks_decision_rows_connection_wait",
          &auto_fill::model::AutoFillPlanTimings::gates_user_blocks_decision_rows_connection_wait),
    field("gates_user_blocks_decision_rows_load",
          &auto_fill::model::AutoFillPlanTimings::gates_user_blocks_decision_rows_load),
    field("gates_user_blocks_fold", &auto_fill::model::AutoFillPlanTimings::gates_user_blocks_fold),
    field("gates_user_blocks_cache_write", &auto_fill::model::AutoFillPlanTimings::gates_user_blocks_cache_write),
    field("gates_user_blocks_decision_row_count",
          &auto_fill::model::AutoFillPlanTimings::gates_user_blocks_decision_row_count),
    field("gates_user_blocks_block_count", &auto_fill::model::AutoFillPlanTimings::gates_user_blocks_block_count),
    field("gates_category_metadata_load", &auto_fill::model::AutoFillPlanTimings::gates_category_metadata_load),
    field("gates_latest_decisions_load", &auto_fill::model::AutoFillPlanTimings::gates_latest_decisions_load),
    field("plan_foundation_build", &auto_fill::model::AutoFillPlanTimings::plan_foundation_build),
    field("plan_foundation_cache_hit", &auto_fill::model::AutoFillPlanTimings::plan_foundation_cache_hit),
    field("gates_plan_build", &auto_fill::model::AutoFillPlanTimings::gates_plan_build),
    field("projection_bundle_build", &auto_fill::model::AutoFillPlanTimings::projection_bundle_build),
    field("projection_bundle_cache_hit", &auto_fill::model::AutoFillPlanTimings::projection_bundle_cache_hit),
    field("projection_bundle_plan_build_count", &auto_fill::model::AutoFillPlanTimings::projection_bundle_plan_build_count),
    field("projection_bundle_variant_count", &auto_fill::model::AutoFillPlanTimings::projection_bundle_variant_count),
    field("projection_core_outcome", &auto_fill::model::AutoFillPlanTimings::projection_core_outcome, omit_if_none),
    field("projection_core_build_ms", &auto_fill::model::AutoFillPlanTimings::projection_core_build_ms),
    field("projection_core_wait_ms", &auto_fill::model::AutoFillPlanTimings::projection_core_wait_ms),
    field("projection_overlay_build_ms", &auto_fill::model::AutoFillPlanTimings::projection_overlay_build_ms),
    field("projection_core_delivered", &auto_fill::model::AutoFillPlanTimings::projection_core_delivered),
    field("projection_core_row_count", &auto_fill::model::AutoFillPlanTimings::projection_core_row_count),
    field("projection_core_row_set_count", &auto_fill::model::AutoFillPlanTimings::projection_core_row_set_count),
    field("projection_overlay_patch_count", &auto_fill::model::AutoFillPlanTimings::projection_overlay_patch_count),
    field("projection_overlay_suppressed_count", &auto_fill::model::AutoFillPlanTimings::projection_overlay_suppressed_count),
    field("projection_overlay_hidden_value_count",
          &auto_fill::model::AutoFillPlanTimings::projection_overlay_hidden_value_count),
    field("projection_overlay_hidden_ref_count", &auto_fill::model::AutoFillPlanTimings::projection_overlay_hidden_ref_count),
    field("projection_overlay_variant_count", &auto_fill::model::AutoFillPlanTimings::projection_overlay_variant_count),
    field("projection_overlay_variant_suppressed_ref_count",
          &auto_fill::model::AutoFillPlanTimings::projection_overlay_variant_suppressed_ref_count),
    field("projection_overlay_variant_hidden_ref_count",
          &auto_fill::model::AutoFillPlanTimings::projection_overlay_variant_hidden_ref_count),
    field("response_assembly", &auto_fill::model::AutoFillPlanTimings::response_assembly),
    field("resolution_generation", &auto_fill::model::AutoFillPlanTimings::resolution_generation, omit_if_none));

}  // namespace kerbonix::records
