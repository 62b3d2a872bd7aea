/*
 * Turns ranked candidate values into a gated plan, in one of two ways. One takes a foundation's
 * fields through the policy: a value is selected, tested against support, custom-name, empty-value
 * and user-clear gates, and leaves an eligibility row plus, when nothing blocks it, a field
 * change. The other rebuilds a plan from a prepared projection, whose rows already carry final
 * values, so no gate is run again. Both index the changes by field key, and lookups rely on those
 * positions, so the change list must not be reordered or shortened afterwards. Timings count the
 * fillable flags as they stand, so rows marked non-empty beforehand count as blocked.
 */
#include "auto_fill/plan/gates.hpp"

#include <algorithm>
#include <limits>

#include "auto_fill/model/projection_ids.hpp"
#include "core/utf8_text.hpp"
#include "records/encode.hpp"
#include "records/record_lookup.hpp"
#include "records/text_helpers.hpp"
#include "resolution/runs/review.hpp"
#include "auto_fill/inputs/collectors.hpp"
#include "auto_fill/inputs/supported_value.hpp"
#include "auto_fill/inputs/value_rows.hpp"
#include "resolution/inputs/value_support.hpp"

namespace kerbonix::auto_fill::plan {

namespace {

using auto_fill::model::AutoFillPlanSnapshotCandidate;
using auto_fill::model::AutoFillPolicy;
using auto_fill::model::AutoFillSupportKind;
using decision_ledger::FieldDecisionCandidateInput;
using auto_fill::inputs::AutoFillFieldRow;
using auto_fill::inputs::FieldValueRow;

// Stands in when the selected candidate carries no reasons, so a row that goes through the gates,
// and its change, has at least one.
constexpr std::string_view kDefaultReason = "backend_auto_fill";

// Whether a value with `sources` distinct supporting sources, and `repeats`
// matching results from its best source, meets the rules at `threshold`.
bool meets_support(AutoFillSupportKind kind, std::uint64_t sources, std::uint64_t repeats, std::uint64_t threshold) {
  // With a threshold of 3, a value with one source that returned it twice passes matching_results
  // through its repeats but fails agreeing_sources, which looks at sources alone. one_source
  // ignores the threshold.
  switch (kind) {
    case AutoFillSupportKind::one_source: return sources >= 1;
    case AutoFillSupportKind::matching_results: return sources >= threshold || repeats > 1;
    case AutoFillSupportKind::agreeing_sources: return sources >= threshold;
  }
  // Reached only by a kind outside the listed cases; it counts as unsupported, so the value is
  // blocked rather than written.
  return false;
}

// The note must equal the constant exactly; neither case nor surrounding space is ignored.
bool has_used_result_note(std::span<const std::string> notes) {
  return std::ranges::find(notes, auto_fill::inputs::kUsedSourceResultReason) != notes.end();
}

// The notes of the value being judged pick the threshold, so two values of one field can face
// different thresholds under the same policy.
std::uint64_t threshold_for(const AutoFillPolicy& policy, std::span<const std::string> notes) {
  return has_used_result_note(notes) ? auto_fill::inputs::used_result_support_threshold(policy)
                                     : auto_fill::inputs::default_support_threshold(policy);
}

// The key a change is looked up by: its field key, else its trimmed,
// lower-cased path.
std::string change_key(std::string_view field_path) {
  // Both the index builders and the lookup go through this function. A path without a field key
  // still gets a usable key, and a change is found under the same form it was stored by. Changing
  // the form on one side alone would make lookups miss.
  if (auto key = auto_fill::inputs::auto_fill_field_key(field_path)) return *key;
  return ascii_lower(trim_unicode_whitespace(field_path));
}

// Only surrounding whitespace is ignored: "Red " equals "Red", but "red" does not.
bool same_trimmed(std::string_view a, std::string_view b) {
  return trim_unicode_whitespace(a) == trim_unicode_whitespace(b);
}

FieldDecisionCandidateInput candidate_input(const AutoFillPlanSnapshotCandidate& row, bool won) {
  FieldDecisionCandidateInput input;
  input.source = row.source;
  input.value = row.value;
  input.score = row.score;
  input.reasons = row.reasons;
  input.evidence_ref = row.evidence_ref;
  input.won = won;
  input.support_count = row.support_count;
  input.source_result_count = row.source_result_count;
  input.result_id = row.result_id;
  return input;
}

// Keeps the rows in order and marks the winners. Several rows can win, since each row repeating
// the selected source and value matches; the same value from another source does not.
std::vector<FieldDecisionCandidateInput> single_value_candidates(std::span<const AutoFillPlanSnapshotCandidate> rows,
                                                                 const AutoFillPlanSnapshotCandidate& selected) {
  std::vector<FieldDecisionCandidateInput> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    out.push_back(candidate_input(row, same_trimmed(row.source, selected.source) &&
                                           same_trimmed(row.value, selected.value)));
  }
  return out;
}

// Here a row wins by its value alone, whatever its source: one shared piece is enough. A row
// holding Red and Blue wins even if only Blue was kept.
std::vector<FieldDecisionCandidateInput> multi_value_candidates(std::span<const AutoFillPlanSnapshotCandidate> rows,
                                                                const std::set<std::string>& working_set) {
  std::vector<FieldDecisionCandidateInput> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    bool won = false;
    for (std::string_view piece : auto_fill::inputs::split_multi_value_text(row.value, true)) {
      // The piece is reduced to its value key before the lookup, because the working set holds
      // match forms, not the text as written.
      if (working_set.contains(auto_fill::inputs::field_value_key(piece))) {
        won = true;
        break;
      }
    }
    out.push_back(candidate_input(row, won));
  }
  return out;
}

// Joins at most the first count values, and a larger count is cut to the list's size. Red, Blue
// and Green with a count of 2 give "Red, Blue"; a count of 0 gives an empty text.
std::string join_values(std::span<const std::string> values, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < std::min(count, values.size()); ++i) {
    if (i != 0) out += ", ";
    out += values[i];
  }
  return out;
}

// Reduces the ranked values to key and support, in the same rank order, which is the shape the
// review assessment takes.
std::vector<resolution::inputs::ValueSupportRow> support_rows_of(const AutoFillFieldRow& field) {
  std::vector<resolution::inputs::ValueSupportRow> rows;
  rows.reserve(field.ranked_values.size());
  for (const auto& ranked : field.ranked_values) rows.push_back({ranked.value_key, ranked.support});
  return rows;
}

// The names a listing, its template and its category give item specifics.
struct KnownItemSpecificKeys {
  // Maps an alias to the name in use, so that a foundation path can be rewritten to the listing's
  // own spelling.
  auto_fill::inputs::ItemSpecificAliasIndex spelling;
  // The aliases of the spelling index alone, for the test of whether a path names a custom item
  // specific.
  std::unordered_set<std::string> keys;
};

KnownItemSpecificKeys known_item_specific_keys(const AutoFillPlanContext& context) {
  KnownItemSpecificKeys known;
  known.spelling = auto_fill::inputs::build_item_specific_name_index(
      context.listing.item_specifics_json, context.template_row.fields_json, context.aspects.aspect_names);
  for (const auto& [alias, name] : known.spelling) known.keys.insert(alias);
  return known;
}

// Compares before adding, since an unsigned sum would wrap to a small number. With a at the
// maximum and b at 1, a exceeds maximum minus 1, so the maximum is returned.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

AutoFillDecisionActor auto_fill_actor_for_trigger(const std::optional<std::string>& trigger_source) {
  return auto_fill::inputs::auto_fill_decision_actor(trigger_source);
}

bool is_cleared_field(const AutoFillUserBlocks& cleared, std::string_view field_path, std::string_view source,
                      const std::optional<std::string>& refill_source) {
  // A field that was not cleared ends here, so the refill source matters only for cleared ones.
  // Without a refill source, a cleared field stays cleared for any source.
  if (!auto_fill::inputs::is_user_cleared_path(cleared, field_path, "", std::nullopt)) return false;
  // The one source the user asked to refill from may fill a cleared field again.
  if (refill_source && ascii_lower(trim_unicode_whitespace(source)) == ascii_lower(trim_unicode_whitespace(*refill_source))) {
    return false;
  }
  return true;
}

std::optional<AutoFillPlanSnapshotCandidate> select_auto_fill_value(const AutoFillFieldRow& field,
                                                                    const AutoFillPolicy& policy) {
  return auto_fill::inputs::choose_supported_candidate(field.ranked_values, policy);
}

// Works through the fields one by one and keeps the first blocking reason found, so the order of
// the gates decides which reason a row shows. Support comes first for single values, then custom
// item specifics, then an empty result, then the user's clear.
AutoFillPlanAssessment assess_auto_fill_plan_fields(const AutoFillPlanFoundation& foundation,
                                                    const AutoFillPolicy& policy,
                                                    const AutoFillPlanContext& context,
                                                    const AutoFillDecisionActor& actor,
                                                    const AutoFillUserBlocks& cleared) {
  AutoFillPlanAssessment plan;
  // Built once for the whole run, as the names depend on the context and not on the field.
  const KnownItemSpecificKeys known = known_item_specific_keys(context);
  const std::map<std::string, Json> item_specifics = records::parse_json_object_text(context.listing.item_specifics_json);

  for (const AutoFillFieldRow& field : foundation.fields) {
    // The resolved path, not the foundation's, is used from here on: for the current value, the
    // gates, the row and the change.
    const std::string path = auto_fill::inputs::resolve_item_specific_field_path(field.field_path, known.spelling);
    const std::string current_value =
        auto_fill::inputs::current_listing_field_text(context.listing, item_specifics, path).value_or("");

    const std::optional<AutoFillPlanSnapshotCandidate> selected = select_auto_fill_value(field, policy);
    // A field without a selectable value leaves no row at all, not even a blocked one.
    if (!selected) continue;

    AutoFillPlanField plan_field;
    plan_field.field_path = path;
    plan_field.source = selected->source;
    plan_field.score = selected->score;
    plan_field.evidence_ref = selected->evidence_ref;
    plan_field.action = "applied";
    plan_field.actor = actor.actor;
    plan_field.decision_kind = actor.decision_kind;
    plan_field.current_value = current_value;

    // Settled before the other gates: the row is reported as blocked with the candidate's own
    // reasons, and no change, review flag or ranked values are recorded.
    if (trim_unicode_whitespace(selected->value).empty()) {
      plan_field.value = selected->value;
      plan_field.reasons = selected->reasons;
      plan_field.candidates = single_value_candidates(field.candidates, *selected);
      plan_field.fillable = false;
      plan_field.blocked_reason = std::string(kBlockedEmptyValue);
      plan.plan_fields.push_back(std::move(plan_field));
      continue;
    }

    std::optional<std::string_view> blocked;
    // Only single values are tested here. The values of a multi-valued field are tested one at a
    // time further down, where a weak one is dropped without blocking the others.
    if (!field.multi_value) {
      const std::string match_key = auto_fill::inputs::field_value_key(selected->value);
      // The support already counted for the ranked value is used when its key is found; otherwise
      // it is counted anew from the field's candidates. The notes come from the same place as the
      // figures, because they choose the threshold.
      const auto ranked = std::ranges::find(field.ranked_values, match_key, &FieldValueRow::value_key);
      std::uint64_t sources = 0;
      std::uint64_t repeats = 0;
      std::vector<std::string> notes;
      if (ranked != field.ranked_values.end()) {
        sources = ranked->support.supporting_source_count;
        repeats = ranked->support.max_source_support;
        notes = ranked->candidate.reasons;
      } else {
        const auto support = resolution::inputs::summarize_value_source_support(field.candidates, selected->value, false);
        sources = support.supporting_source_count;
        repeats = support.max_source_support;
        notes = selected->reasons;
      }
      // Selection falls back to the first ranked value when none meets the rules, so having a
      // selected value does not prove support and the test is needed here.
      if (!meets_support(policy.support_kind, sources, repeats, threshold_for(policy, notes))) {
        blocked = has_used_result_note(notes) ? kBlockedBelowSelectedSupport : kBlockedBelowConsensus;
      }
    }
    // Runs only while nothing has blocked the field, which keeps an earlier support reason in
    // place. It applies to single and multi-valued fields alike.
    if (!blocked && !policy.create_custom_item_specifics &&
        auto_fill::inputs::is_custom_item_specific_path(path, known.keys)) {
      blocked = kBlockedCustomItemSpecific;
    }

    std::string value;
    std::vector<std::string> accepted;
    std::set<std::string> working_set;
    if (!field.multi_value) {
      value = selected->value;
    } else {
      for (const auto& ranked : field.ranked_values) {
        // The cap counts accepted values, not ranks visited, so weak values at the top do not use
        // up places.
        if (accepted.size() >= kMaxRankedValues) break;
        const auto& support = ranked.support;
        // Each value is held to the threshold its own notes call for, not to that of the selected
        // value.
        if (meets_support(policy.support_kind, support.supporting_source_count, support.max_source_support,
                          threshold_for(policy, ranked.candidate.reasons))) {
          accepted.push_back(ranked.candidate.value);
        }
      }
      // The policy's limit cuts what is written, not what is remembered. With 5 accepted values
      // and a limit of 3, the text joins the first 3 and only those mark winning candidates, while
      // the ranked values keep all 5.
      const std::size_t kept = std::min<std::size_t>(accepted.size(), policy.max_values_per_field);
      value = join_values(accepted, kept);
      working_set = auto_fill::inputs::collect_value_match_forms(std::span<const std::string>(accepted).first(kept));
    }

    if (!blocked) {
      // A single value was already checked for emptiness above, so only a multi-valued field gets
      // here empty: either no value had enough support or the limit kept none.
      if (trim_unicode_whitespace(value).empty()) {
        blocked = kBlockedBelowMultiValueSupport;
      } else if (is_cleared_field(cleared, path, selected->source, policy.refill_source)) {
        blocked = kBlockedManualClear;
      }
    }

    const std::vector<resolution::inputs::ValueSupportRow> support_rows = support_rows_of(field);
    // Computed for blocked fields too, but its results are used only when the field is fillable.
    const resolution::runs::FieldReviewAssessment review = resolution::runs::assess_field_review(
        field.candidates, support_rows, *selected, path, value, field.multi_value, policy.require_identifier);

    plan_field.value = value;
    plan_field.candidates = field.multi_value ? multi_value_candidates(field.candidates, working_set)
                                              : single_value_candidates(field.candidates, *selected);
    plan_field.reasons = selected->reasons.empty() ? std::vector<std::string>{std::string(kDefaultReason)}
                                                   : selected->reasons;
    const std::optional<std::string> canonical = auto_fill::inputs::auto_fill_field_key(path);
    // Stored whether or not the field is blocked, so a field the user cleared can still have
    // ranked values here without having a change.
    if (field.multi_value && !accepted.empty() && canonical) plan.ranked_values[*canonical] = accepted;
    plan_field.fillable = !blocked;
    if (blocked) plan_field.blocked_reason = std::string(*blocked);

    if (!blocked) {
      if (canonical) plan.review[*canonical] = review.review_needed;
      ApplyFieldChange change;
      change.field_path = path;
      change.value = value;
      change.source = selected->source;
      change.reasons = plan_field.reasons;
      change.action = "applied";
      change.actor = actor.actor;
      change.score = selected->score;
      change.evidence_ref = selected->evidence_ref;
      change.decision_kind = actor.decision_kind;
      // Copied rather than moved, as the row itself is pushed after this block and still needs its
      // candidates.
      change.candidates = plan_field.candidates;
      change.confidence_formula_json = review.explain_json;
      plan.changes.push_back(std::move(change));
    }
    plan.plan_fields.push_back(std::move(plan_field));
  }
  return plan;
}

AutoFillGatesPlan build_auto_fill_gates_plan(const AutoFillPlanFoundation& foundation, const AutoFillPolicy& policy,
                                             const AutoFillPlanContext& context, const AutoFillDecisionActor& actor,
                                             const AutoFillUserBlocks& user_blocks) {
  AutoFillPlanAssessment assessment = assess_auto_fill_plan_fields(foundation, policy, context, actor, user_blocks);
  AutoFillGatesPlan plan;
  plan.eligibility = std::move(assessment.plan_fields);
  plan.changes = std::move(assessment.changes);
  // Runs after the changes have reached their final list, since the index stores positions in it.
  // When two changes share a key, the first keeps the entry.
  for (std::size_t i = 0; i < plan.changes.size(); ++i) {
    plan.change_index.try_emplace(change_key(plan.changes[i].field_path), i);
  }
  plan.ranked_values = std::move(assessment.ranked_values);
  plan.review = std::move(assessment.review);
  plan.flags = foundation.flags;
  return plan;
}

std::optional<AutoFillGatesPlan> build_auto_fill_gates_plan_from_projection(
    const auto_fill::inputs::AutoFillPreparedProjectionCore& core,
    const auto_fill::inputs::AutoFillProjectionOverlay& overlay, std::string_view projection_id,
    std::string_view overlay_variant_id, const AutoFillDecisionActor& actor) {
  // The projection is looked for in each variant in turn, with a fresh cursor per variant, and the
  // search stops at the first match.
  const auto_fill::inputs::AutoFillMaxValuesProjection* projection = nullptr;
  for (const auto& variant : core.variants) {
    auto position = variant.max_values_projection_ids.begin();
    projection = records::find_next_record_with_key(position, variant.max_values_projection_ids.end(),
                                                    &auto_fill::inputs::AutoFillMaxValuesProjection::projection_id,
                                                    projection_id);
    if (projection) break;
  }
  if (!projection) return std::nullopt;
  auto position = overlay.variants.begin();
  const auto* variant = records::find_next_record_with_key(
      position, overlay.variants.end(), &auto_fill::inputs::AutoFillProjectionOverlayVariant::overlay_variant_id,
      overlay_variant_id);
  if (variant == nullptr) return std::nullopt;
  // The projection names its rows only through a row set id; if the core lacks that set, there is
  // no plan, as with an unknown projection or overlay variant.
  const auto row_set = std::ranges::find(core.row_sets, projection->row_set_id,
                                         &auto_fill::inputs::AutoFillProjectionRowSet::row_set_id);
  if (row_set == core.row_sets.end()) return std::nullopt;

  AutoFillGatesPlan plan;
  for (const std::uint32_t row_id : row_set->row_ids) {
    // Suppressed rows are passed over before any lookup, and an id without a row in the core is
    // skipped, so the plan can be shorter than the row set.
    if (std::ranges::find(variant->suppressed_row_ids, row_id) != variant->suppressed_row_ids.end()) continue;
    const auto row = std::ranges::find(core.rows, row_id, &auto_fill::inputs::AutoFillProjectionRow::row_id);
    if (row == core.rows.end()) continue;
    const auto patch = std::ranges::find(overlay.row_patches, row_id,
                                         &auto_fill::inputs::AutoFillProjectionRowPatch::row_id);
    const bool patched = patch != overlay.row_patches.end();
    // The overlay's patch supplies the listing's spelling and current value where it has them.
    // Otherwise the core's path is used and the current value is left empty.
    const std::string path = patched && patch->field_path ? *patch->field_path : row->field_path;
    const auto_fill::inputs::AutoFillValueProvenance& provenance = row->provenance;

    AutoFillPlanField field;
    field.field_path = path;
    field.value = row->final_value;
    field.source = provenance.source;
    field.score = provenance.score;
    field.reasons = provenance.reasons;
    field.action = "applied";
    field.actor = actor.actor;
    field.evidence_ref = provenance.evidence_ref;
    field.evidence_anchors = provenance.evidence_anchors;
    field.decision_kind = actor.decision_kind;
    field.candidates = provenance.candidates;
    field.current_value = patched && patch->current_value ? *patch->current_value : std::string();
    field.fillable = true;

    ApplyFieldChange change;
    change.field_path = path;
    change.value = row->final_value;
    change.source = provenance.source;
    change.score = provenance.score;
    change.reasons = provenance.reasons;
    change.evidence_ref = provenance.evidence_ref;
    change.evidence_anchors = provenance.evidence_anchors;
    change.decision_kind = actor.decision_kind;
    change.candidates = provenance.candidates;
    change.confidence_formula_json = provenance.confidence_formula_json;
    change.related_values = row->related_values;
    change.action = "applied";
    change.actor = actor.actor;

    if (const auto key = auto_fill::inputs::auto_fill_field_key(path)) {
      if (!row->ranked_values.empty()) plan.ranked_values[*key] = row->ranked_values;
      plan.review[*key] = provenance.review_needed;
    }
    // Must come before the push: the size at this moment is the position the change is about to
    // take. With 4 changes stored, the new one is indexed as 4.
    plan.change_index.try_emplace(change_key(path), plan.changes.size());
    plan.changes.push_back(std::move(change));
    plan.eligibility.push_back(std::move(field));
  }
  return plan;
}

// The pointer refers into the plan's own change list, so it is valid only while the plan lives and
// that list is not modified.
const ApplyFieldChange* find_gates_plan_change(const AutoFillGatesPlan& plan, std::string_view field_path) {
  const auto found = plan.change_index.find(change_key(field_path));
  return found == plan.change_index.end() ? nullptr : &plan.changes[found->second];
}

// Changes stay in plan order, so the same changes in another order give another text. Eligibility
// rows are left out: plans that differ only in their blocked rows compare equal.
std::string auto_fill_gates_plan_text(const AutoFillGatesPlan& plan) {
  Json changes = Json::array();
  // Taken by value on purpose: the sorting and moving below must not touch the plan.
  for (ApplyFieldChange change : plan.changes) {
    std::ranges::sort(change.reasons);
    if (change.trace_gap_codes) std::ranges::sort(*change.trace_gap_codes);
    if (change.candidates) {
      std::vector<std::pair<std::string, FieldDecisionCandidateInput>> keyed;
      // Candidates are ordered by their encoded text. That text is complete before the candidate
      // is moved into the pair, so it describes the full record.
      for (auto& candidate : *change.candidates) keyed.emplace_back(records::encode_text(candidate), std::move(candidate));
      std::ranges::sort(keyed, {}, &std::pair<std::string, FieldDecisionCandidateInput>::first);
      change.candidates->clear();
      for (auto& [text, candidate] : keyed) change.candidates->push_back(std::move(candidate));
    }
    changes.push_back(records::encode(change));
  }
  Json ranked = Json::object();
  for (const auto& [key, values] : plan.ranked_values) ranked[key] = values;
  Json review = Json::object();
  for (const auto& [key, needed] : plan.review) review[key] = needed;
  Json text = Json::object();
  text["changes"] = std::move(changes);
  // The two flags are told apart by position alone, so their order is part of the text.
  text["flags"] = Json::array({plan.flags.has_known_source_values, plan.flags.authorities_current});
  text["ranked_values"] = std::move(ranked);
  text["review"] = std::move(review);
  return records::json_text(text);
}

// Only the eligibility rows are rewritten; the changes keep the actor they were built with.
void set_plan_field_actor(AutoFillGatesPlan& plan, const AutoFillDecisionActor& actor) {
  for (auto& field : plan.eligibility) {
    field.actor = actor.actor;
    field.decision_kind = actor.decision_kind;
  }
}

void mark_non_empty_plan_fields(std::vector<AutoFillPlanField>& plan_fields,
                                std::span<const FieldPathValue> existing_values) {
  for (auto& field : plan_fields) {
    // Skipping blocked rows keeps their first reason, and a row blocked in this loop is not marked
    // twice.
    if (!field.fillable) continue;
    for (const auto& existing : existing_values) {
      if (!auto_fill::inputs::auto_fill_field_paths_match(existing.field_path, field.field_path)) continue;
      field.fillable = false;
      field.blocked_reason = std::string(kBlockedNonEmpty);
      field.current_value = existing.value;
      // The first matching existing value supplies the current value; later matches are ignored.
      break;
    }
  }
}

void record_plan_rules_timings(auto_fill::model::AutoFillPlanTimings& timings, const AutoFillPolicy& policy,
                               const AutoFillGatesPlan& plan) {
  timings.rules_max_values_per_field = policy.max_values_per_field;
  timings.rules_value_support_mode = std::string(auto_fill::model::auto_fill_support_kind_label(policy.support_kind));
  timings.rules_consensus_min_support = policy.consensus_min_support;
  timings.rules_min_sources = policy.min_sources;

  timings.plan_change_count = plan.changes.size();
  timings.plan_eligibility_count = plan.eligibility.size();
  timings.plan_eligible_field_count =
      static_cast<std::uint64_t>(std::ranges::count_if(plan.eligibility, &AutoFillPlanField::fillable));
  // Cannot go below zero, as the fillable rows are a subset of the rows counted: 10 rows with 7
  // fillable give 3 blocked.
  timings.plan_blocked_field_count = timings.plan_eligibility_count - timings.plan_eligible_field_count;

  // Reset first, because the loop adds to these counters and the caller's record may hold earlier
  // figures. Two fields with 3 and 1 ranked values give 2 fields, 1 with several values, and a
  // maximum of 3.
  timings.plan_ranked_value_field_count = 0;
  timings.plan_multi_ranked_value_field_count = 0;
  timings.plan_max_ranked_value_count = 0;
  for (const auto& [key, values] : plan.ranked_values) {
    if (values.empty()) continue;
    timings.plan_ranked_value_field_count = saturating_add(timings.plan_ranked_value_field_count, 1);
    if (values.size() > 1) {
      timings.plan_multi_ranked_value_field_count = saturating_add(timings.plan_multi_ranked_value_field_count, 1);
    }
    timings.plan_max_ranked_value_count = std::max<std::uint64_t>(timings.plan_max_ranked_value_count, values.size());
  }

  timings.plan_ranked_change_count = 0;
  timings.plan_multi_ranked_change_count = 0;
  timings.plan_max_ranked_change_value_count = 0;
  // Counts the same figures per change instead of per ranked field. A blocked field with ranked
  // values therefore appears in the counters above but not in these.
  for (const auto& change : plan.changes) {
    const std::optional<std::string> key = auto_fill::inputs::auto_fill_field_key(change.field_path);
    if (!key) continue;
    const auto found = plan.ranked_values.find(*key);
    if (found == plan.ranked_values.end() || found->second.empty()) continue;
    const std::uint64_t size = found->second.size();
    timings.plan_ranked_change_count = saturating_add(timings.plan_ranked_change_count, 1);
    if (size > 1) timings.plan_multi_ranked_change_count = saturating_add(timings.plan_multi_ranked_change_count, 1);
    timings.plan_max_ranked_change_value_count = std::max(timings.plan_max_ranked_change_value_count, size);
  }
}

std::optional<AutoFillPolicy> policy_for_projection(const AutoFillPolicy& listing_policy, std::string_view core_id,
                                                    std::string_view mode, std::uint64_t max_values_per_field,
                                                    std::string_view projection_id) {
  // The projection id goes before the values limit here, the reverse of this function's own
  // parameter order.
  return auto_fill::model::auto_fill_policy_for_operation(listing_policy, core_id, mode, projection_id, max_values_per_field);
}

}  // namespace kerbonix::auto_fill::plan
