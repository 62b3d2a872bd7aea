/*
 * Builds the field changes for a gated plan and sends them through
 * listings::apply_field_changes_to_listing in up to three calls whose results are merged into one.
 * The two selectors, build_unsupported_unfill_changes and select_auto_fill_overwrites, only
 * compute change lists; write_auto_fill_plan_fields does the reading and writing. Field paths are
 * matched by normalized key or by auto_fill_field_paths_match rather than as raw strings. The
 * order matters: each pass can move the listing's timestamp and add decisions that the next one
 * has to allow for.
 */
#include "auto_fill/plan/plan_write.hpp"

#include <algorithm>
#include <utility>

#include "auto_fill/model/decision_reads.hpp"
#include "auto_fill/plan/gates.hpp"
#include "auto_fill/plan/write_errors.hpp"
#include "common/uuid.hpp"
#include "core/utf8_text.hpp"
#include "listings/field_write.hpp"
#include "records/text_helpers.hpp"
#include "resolution/runs/score_persist.hpp"
#include "auto_fill/inputs/decision_reads.hpp"
#include "auto_fill/inputs/options.hpp"
#include "services/not_found.hpp"

namespace kerbonix::auto_fill::plan {
namespace {

using records::collapse_whitespace;
using auto_fill::inputs::normalize_auto_unfill_field_key;

// Only `text` is trimmed and lowered, so `word` must already be lower-case ASCII: " System"
// matches "system", but nothing matches "System".
bool word_is(std::string_view text, std::string_view word) {
  return ascii_lower(trim_unicode_whitespace(text)) == word;
}

// A change without a decision kind is never a system pick. stamp_auto_fill_actor sets two of the
// three properties tested here, the actor and the kind; the action stays as the plan built it.
bool is_system_pick_change(const ApplyFieldChange& change) {
  return word_is(change.actor, "system") && word_is(change.action, "applied") &&
         change.decision_kind.has_value() && word_is(*change.decision_kind, "system_pick");
}


// The first row with the key wins, so the order of `rows` decides when two paths normalize to the
// same key. The result points into the caller's rows and lives no longer than they do.
const LatestFieldDecisionRow* latest_decision_for_key(std::span<const LatestFieldDecisionRow> rows,
                                                      std::string_view key) {
  for (const LatestFieldDecisionRow& row : rows) {
    if (normalize_auto_unfill_field_key(row.field_path) == key) return &row;
  }
  return nullptr;
}

bool matches_any_applied(std::string_view field_path, const std::vector<decision_ledger::AppliedFieldChange>& applied) {
  return std::ranges::any_of(applied, [&](const decision_ledger::AppliedFieldChange& change) {
    return auto_fill::inputs::auto_fill_field_paths_match(field_path, change.field_path);
  });
}

// The foundation's flags gate the unfill: without them the plan can't tell a
// value it no longer backs from one it never saw.
bool unfill_flags_set(const AutoFillGatesPlan& plan) {
  // Either flag is enough; only when both are unset does the unfill pass stay off.
  return plan.flags.has_known_source_values || plan.flags.authorities_current;
}

}  // namespace

ApplyFieldOptions apply_field_options_from_auto_fill_options(
    const auto_fill::inputs::ApplyAutoFillValuesOptions& options) {
  return ApplyFieldOptions{
      .dry_run = options.dry_run,
      .force = options.force,
      .if_updated_at = options.if_updated_at,
      .operation_id = options.operation_id,
      .only_empty = options.only_empty.value_or(true),
  };
}

// Has to run before write_auto_fill_plan_fields: the overwrite pass picks changes by the actor and
// decision kind stamped here, and that function takes the plan as const.
void stamp_auto_fill_actor(AutoFillGatesPlan& plan, const AutoFillDecisionActor& actor) {
  set_plan_field_actor(plan, actor);
  for (ApplyFieldChange& change : plan.changes) {
    change.actor = actor.actor;
    change.decision_kind = actor.decision_kind;
  }
}

// If the listing still holds Auto Fill's "Red" and the plan proposes "Blue", the "Blue" change is
// copied into `changes` and its key into `replaced_keys`. If the plan proposes "Red", nothing is
// added and the change stays with the main pass. If the plan has no change for the key, a clear is
// added.
UnfillChanges build_unsupported_unfill_changes(const listings::Listing& listing,
                                               std::span<const LatestFieldDecisionRow> latest_decisions,
                                               const AutoFillGatesPlan& plan, bool unfill_allowed) {
  UnfillChanges out;
  if (!unfill_allowed || !unfill_flags_set(plan)) return out;
  const auto records = auto_fill::inputs::as_decision_records(latest_decisions);
  for (auto& [key, current] : auto_fill::inputs::collect_standing_auto_fill_values(listing, records)) {
    if (const ApplyFieldChange* replacement = find_gates_plan_change(plan, key)) {
      // Proposed again as it stands: rewriting it would only add a decision.
      if (collapse_whitespace(replacement->value) == collapse_whitespace(current)) continue;
      out.changes.push_back(*replacement);
      // Tells the main pass to leave this change out, as it would otherwise be submitted twice.
      // Clears need no entry because the plan has no change for their key.
      out.replaced_keys.insert(key);
    } else {
      out.changes.push_back(auto_fill::inputs::build_auto_fill_clear_change(key, "auto_unfilled_unsupported"));
    }
  }
  return out;
}

// Each filter drops a change on its own, and the survivors keep plan order. With a field holding
// "Red" and Auto Fill's latest pick also "Red", a planned "Blue" is picked; if the field holds
// "Green" instead, it isn't.
std::vector<ApplyFieldChange> select_auto_fill_overwrites(std::span<const ApplyFieldChange> plan_changes,
                                                          std::span<const FieldPathValue> skipped_values,
                                                          std::span<const LatestFieldDecisionRow> latest_decisions) {
  std::vector<ApplyFieldChange> picked;
  if (skipped_values.empty()) return picked;
  for (const ApplyFieldChange& change : plan_changes) {
    if (!is_system_pick_change(change)) continue;
    // The skipped entry supplies the value the field holds now, which both comparisons below need.
    const auto skipped = std::ranges::find_if(skipped_values, [&](const FieldPathValue& value) {
      return auto_fill::inputs::auto_fill_field_paths_match(change.field_path, value.field_path);
    });
    if (skipped == skipped_values.end()) continue;
    const auto key = normalize_auto_unfill_field_key(change.field_path);
    if (!key) continue;
    const LatestFieldDecisionRow* latest = latest_decision_for_key(latest_decisions, *key);
    // Only the latest decision counts. If someone else decided on the field after Auto Fill's
    // pick, the older pick gives no right to overwrite.
    if (latest == nullptr ||
        !auto_fill::model::is_auto_fill_system_pick(latest->actor, latest->action, latest->workflow_owner,
                                             latest->decision_kind)) {
      continue;
    }
    // The field must still hold exactly what Auto Fill put there: anything
    // else is someone's edit and stays.
    if (collapse_whitespace(latest->value) != collapse_whitespace(skipped->value)) continue;
    // The field already holds what the plan wants: nothing to overwrite.
    if (collapse_whitespace(change.value) == collapse_whitespace(skipped->value)) continue;
    picked.push_back(change);
  }
  return picked;
}

// An error from any step returns at once and nothing is rolled back here, so earlier passes may
// already have written; the caller has to discard the transaction.
db::DbResult<ApplyFieldValuesResult> write_auto_fill_plan_fields(db::Connection& conn, const ListingId& listing_id,
                                                                 const AutoFillGatesPlan& plan,
                                                                 const ApplyFieldOptions& options,
                                                                 resolution::runs::ScoreRequestRegistry& score_requests) {
  ApplyFieldOptions working = options;
  // Fixed before the first pass so that the unfill and the main pass record the same operation id.
  if (!working.operation_id) working.operation_id = common::new_uuid_v4();

  // Unfill changes: only while no panel scoring of the listing is running,
  // whose results could still move what the plan supports.
  UnfillChanges unfill;
  // The flags are tested here as well as in build_unsupported_unfill_changes, which saves loading
  // the listing and its decisions when the pass could produce nothing. That is also why `true` can
  // be passed for `unfill_allowed` below.
  if (!resolution::runs::has_inflight_scoring_for_listing(score_requests, listing_id.view()) &&
      unfill_flags_set(plan)) {
    auto row = TRY(conn.query_one("SELECT * FROM listings WHERE id = ?1", listing_id));
    if (!row) return std::unexpected(db::layer_error(std::string(services::kListingNotFound), ErrorKind::not_found));
    const listings::Listing listing = TRY(as_db_result(listings::decode_listing_row(*row)));
    const auto latest = TRY(as_db_result(auto_fill::inputs::load_latest_field_decisions(conn, listing_id)));
    unfill = build_unsupported_unfill_changes(listing, latest, plan, true);
  }

  std::optional<ApplyFieldValuesResult> unfilled;
  if (!unfill.changes.empty()) {
    // The copy still carries the caller's `if_updated_at`, so the condition is handed to whichever
    // pass writes first.
    ApplyFieldOptions unfill_options = working;
    unfill_options.only_empty = false;  // an unfill must overwrite
    unfilled = TRY(listings::apply_field_changes_to_listing(conn, kAutoFillWorkflowOwner, listing_id, unfill.changes,
                                                            unfill_options));
    // The unfill moved `updated_at`; checking the main pass against the old
    // value would refuse the plan's own write.
    if (!unfilled->applied.empty()) working.if_updated_at.reset();
  }

  std::vector<ApplyFieldChange> main_changes;
  for (const ApplyFieldChange& change : plan.changes) {
    if (!unfill.replaced_keys.empty()) {
      const auto key = normalize_auto_unfill_field_key(change.field_path);
      // A change whose path has no normalized key can't have been replaced and stays in the main
      // pass.
      if (key && unfill.replaced_keys.contains(*key)) continue;
    }
    main_changes.push_back(change);
  }
  ApplyFieldValuesResult result =
      TRY(listings::apply_field_changes_to_listing(conn, kAutoFillWorkflowOwner, listing_id, main_changes, working));

  if (working.only_empty.value_or(false) && !result.skipped_non_empty_values.empty()) {
    // Loaded again rather than reused from the unfill step, since the passes in between may have
    // recorded newer decisions.
    const auto latest = TRY(as_db_result(auto_fill::inputs::load_latest_field_decisions(conn, listing_id)));
    const std::vector<ApplyFieldChange> overwrites =
        select_auto_fill_overwrites(main_changes, result.skipped_non_empty_values, latest);
    if (!overwrites.empty()) {
      ApplyFieldOptions retry_options = working;
      // The main pass may have moved the timestamp, so the old condition is dropped here too,
      // while the main pass's operation id is kept.
      retry_options.if_updated_at.reset();
      retry_options.operation_id = result.operation_id;
      retry_options.only_empty = false;
      ApplyFieldValuesResult retried = TRY(listings::apply_field_changes_to_listing(
          conn, kAutoFillWorkflowOwner, listing_id, overwrites, retry_options));
      result.updated_at = retried.updated_at;
      // A field overwritten by the retry no longer counts as skipped. Both lists are pruned by the
      // same test so that they keep agreeing.
      std::erase_if(result.skipped_non_empty,
                    [&](const std::string& path) { return matches_any_applied(path, retried.applied); });
      std::erase_if(result.skipped_non_empty_values,
                    [&](const FieldPathValue& value) { return matches_any_applied(value.field_path, retried.applied); });
      for (auto& applied : retried.applied) result.applied.push_back(std::move(applied));
      result.listing_updated = result.listing_updated || retried.listing_updated;
    }
  }

  if (unfilled) {
    // Has to be read before the loop below moves the entries out of `result.applied`.
    const bool main_applied_nothing = result.applied.empty();
    std::vector<decision_ledger::AppliedFieldChange> applied = std::move(unfilled->applied);
    for (auto& change : result.applied) applied.push_back(std::move(change));
    const bool unfill_applied = applied.size() > 0 && main_applied_nothing;
    result.applied = std::move(applied);
    for (auto& value : unfilled->confirmed_unchanged_values) result.confirmed_unchanged_values.push_back(std::move(value));
    // The main result's timestamp stands unless only the unfill applied something. With two clears
    // and no main change, `updated_at` comes from the unfill; with nothing applied by either, the
    // main result's value is kept.
    if (unfill_applied) result.updated_at = unfilled->updated_at;
    result.listing_updated = result.listing_updated || unfilled->listing_updated;
  }
  return result;
}

}  // namespace kerbonix::auto_fill::plan
