/*
 * Flattens an event's JSON payload into typed attribute rows and stores them. A depth-first walk
 * keeps a scalar when its normalized key is on the name list for its kind and its path is not
 * excluded. Two writers then replace the stored rows by deleting first and inserting after: one
 * handles a single event with a reused statement, the other many events with multi-row inserts.
 * Both share the column text, the conflict clause and the row binder, whose orders must agree.
 * Neither opens a transaction, so the caller needs one to keep a failed insert from leaving only
 * the delete behind.
 */
#include "diagnostic_log/attributes.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/utf8_text.hpp"

namespace kerbonix::diagnostic_log {
namespace {

// The three lists share no name: a name belongs to one value kind at most.
constexpr std::array<std::string_view, 82> kBoolAttributeNames{
    "confidence_pending", "confidence_visible", "has_confidence_transition", "confidence_display_deferred",
    "confidence_held_during_culling", "confidence_held_during_scoring", "transition_animate_percent",
    "review_action_visible", "review_action_disabled", "apply_action_visible", "apply_action_disabled",
    "status_badges_visible", "has_visible_confidence", "has_incoming_confidence", "confidence_incoming", "pending",
    "used", "actual_used", "displayed_used", "panel_actual_used", "fallback_used", "authority_has_live_evidence",
    "central_used", "central_has_assessment", "cleared_observed_match", "apply_action_actual_used",
    "apply_action_displayed_used", "dom_matches_action_label", "dom_implies_displayed_used",
    "dom_disagrees_with_displayed_used", "incoming_used", "incoming_has_assessment", "previous_used",
    "previous_has_assessment", "next_used", "next_has_assessment", "accepted_observed_without_assessment",
    "should_invalidate_score_backed_used_results", "has_evidence", "hard_reject", "display_held",
    "auto_score_enabled", "auto_use_enabled", "auto_score_preview_enabled", "auto_score_until_auto_use",
    "can_score_source_results", "effective_auto_score_enabled", "snapshot_hit", "snapshot_stale_served",
    "source_evidence_normalization_present", "has_assessment", "state_changed", "included", "auto_use_eligible",
    "threshold_passed", "source_family_gate_passed", "trigger_matched", "auto_stop_display_cleared",
    "auto_stop_suppressed_used", "auto_stop_using_when_auto_use_off", "settled", "prepared_source_evidence_ready",
    "inline_visible", "inline_suppressed", "stale", "requires_guardrail", "guarded_setting", "had_previous_value",
    "db_write_lock_error", "setting_value_redacted", "setting_value_boolean", "continuity_is_projection",
    "continuity_status_matches", "continuity_score_evidence_matches", "continuity_confidence_percent_matches",
    "continuity_rendered_confidence_percent_matches", "continuity_pill_visible", "continuity_summary_visible",
    "continuity_pill_node_changed_since_commit", "continuity_pill_node_changed_since_previous_observation",
    "continuity_expected_status_carried", "continuity_trace_complete",
};

// The kind of the value must fit the list as well as the name: `"score": "12"` is a string,
// `score` is not listed here, and so it gives no row. In all three lists the array size has to
// equal the number of names, because a spare slot would hold an empty name and match a key such as
// "--", which normalizes to nothing.
constexpr std::array<std::string_view, 109> kTextAttributeNames{
    "flow_id", "parent_flow_id", "workflow", "action_id", "control_key", "feature_key", "phase", "decision", "reason",
    "expected_next", "entity_kind", "entity_id", "invariant_name", "invariant_status", "setting_key", "setting_value",
    "review_action_label", "confidence_label", "confidence_pending_label", "confidence_pending_debug_label",
    "transition_direction", "source", "source_kind", "source_label", "source_id", "result_key", "use_origin",
    "central_use_origin", "incoming_use_origin", "previous_use_origin", "next_use_origin", "candidate_id",
    "candidate_persist_key", "candidate_source", "gate_node", "auto_use_blocked_reason", "source_family_key",
    "decision_reason", "store_reason", "assessment_source_ids", "registration_source_ids", "selection_source_ids",
    "removed_observed_result_keys", "cascaded_observed_result_keys", "preserved_manual_result_keys",
    "manual_assessment_cleared_result_keys", "cascaded_assessment_cleared_result_keys", "remaining_used_result_keys",
    "confidence_animation_identity_key", "action", "apply_action_label", "dom_text", "dom_text_normalized",
    "expected_action_label", "match_label", "status", "previous_shared_store_reset_key", "shared_store_reset_key",
    "trigger_source", "trigger_source_id", "affected_source_id", "trigger_feature_key", "trigger_setting_key",
    "trigger_setting_value", "trigger_surface", "trigger_node", "trigger_decision", "trigger_reason", "setting_scope",
    "setting_propagation", "auto_stop_suppression_reason", "paint_source", "snapshot_read", "blocked_reason",
    "remove_reason", "operation_id", "setting_save_operation_id", "setting_save_source", "setting_save_status",
    "pending_setting_save_operation_ids", "mutation_path", "mutation_status", "skip_reason", "db_write_id",
    "db_command", "db_operation", "db_stage", "db_write_status", "db_error_kind", "sqlite_error_code",
    "sqlite_error_label", "active_write_ids", "active_write_commands", "relay_node", "surface", "display_phase",
    "authority", "badge_evidence_authority", "decision_id", "field_key", "decision_kind", "continuity_stage",
    "continuity_kind", "continuity_expected_status", "continuity_current_status", "continuity_rendered_status",
    "score_authority", "score_evidence_key", "measurement_kind",
};

constexpr std::array<std::string_view, 113> kNumberAttributeNames{
    "confidence_percent", "displayed_confidence_percent", "display_percent", "raw_display_percent",
    "previous_confidence_percent", "next_confidence_percent", "expected_confidence_percent",
    "rendered_confidence_percent", "transition_previous_percent", "transition_next_percent",
    "transition_delta_percent", "percent", "score", "match_score", "final_score", "selected_score", "resolved_score",
    "result_index", "item_index", "index", "entity_index", "support_count", "source_result_count",
    "source_evidence_count", "input_field_count", "output_field_count", "renamed_field_count",
    "collapsed_field_count", "dropped_field_count", "eligibility_field_count", "planned_change_count",
    "eligible_change_count", "blocked_field_count", "applied_field_count", "skipped_non_empty_count",
    "optimistic_change_count", "backend_applied_field_count", "removed_change_count", "kept_change_count",
    "candidate_count", "evidence_count", "assessment_count", "prepared_evidence_count", "prepared_assessment_count",
    "scoring_evidence_count", "scoring_assessment_count", "selection_count", "registration_count",
    "registration_source_count", "registration_source_family_count", "registration_with_assessment_count",
    "registration_without_assessment_count", "requested_selection_count", "applied_selection_count",
    "skipped_selection_count", "assessment_source_count", "assessment_source_family_count", "selection_source_count",
    "selection_source_family_count", "display_evidence_count", "used_display_evidence_count", "field_count",
    "field_path_count", "field_value_count", "source_count", "source_family_count", "required_source_family_count",
    "result_count", "value_count", "matched_source_count", "total_source_count", "visible_source_value_count",
    "visible_source_value_source_count", "visible_source_value_result_count", "central_entry_count",
    "score_clear_removed_count", "removed_observed_result_count", "cascaded_observed_result_count",
    "preserved_manual_result_count", "manual_assessment_cleared_result_count",
    "cascaded_assessment_cleared_result_count", "score_backed_used_source_family_count",
    "remaining_used_result_count", "trigger_sequence", "trigger_age_ms", "pending_setting_save_count",
    "pending_setting_key_count", "oldest_pending_setting_save_age_ms", "setting_save_duration_ms",
    "remaining_pending_setting_save_count", "wait_iteration_count", "blocked_delay_ms", "db_write_sequence",
    "db_write_duration_ms", "active_write_count", "other_active_write_count", "change_count",
    "listing_write_lock_wait_ms", "setting_value_length", "continuity_observation_id", "continuity_elapsed_ms",
    "continuity_pill_node_id", "continuity_previous_pill_node_id", "continuity_mutation_count",
    "input_at_monotonic_ms", "input_to_publish_ms", "input_to_settle_ms", "input_to_layout_commit_ms",
    "publish_to_layout_commit_ms", "animation_frame_to_post_paint_task_ms", "input_to_next_painted_frame_proxy_ms",
    "layout_commit_to_next_painted_frame_proxy_ms", "publish_to_next_painted_frame_proxy_ms",
};

// Exact, case-sensitive comparison, so the name has to be normalized before it is passed in.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

// Tests ASCII ranges directly, so the result does not depend on the locale, and the bytes of a
// multi-byte UTF-8 character count as separators.
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The column order is the order of the value array in `bind_attribute_row`; a new column has to be
// added to both, to the conflict clause and to the placeholder counts of both writers.
constexpr std::string_view kColumns =
    "INSERT INTO diagnostic_log_event_attributes (session_id, seq, attribute_path, attribute_name, value_type, "
    "value_number, value_text, value_bool, value_unit, listing_id, source_kind, run_id, field_path, ts, event, "
    "category, created_at) ";
// Two values of one event can share a path, because member names are joined with dots unescaped.
// `{"match": {"score": 1}, "match.score": 2}` gives `$.match.score` twice, first named `score`,
// then `match_score`. The later row replaces the earlier one instead of failing the insert.
constexpr std::string_view kOnConflict =
    " ON CONFLICT(session_id, seq, attribute_path) DO UPDATE SET attribute_name = excluded.attribute_name, "
    "value_type = excluded.value_type, value_number = excluded.value_number, value_text = excluded.value_text, "
    "value_bool = excluded.value_bool, value_unit = excluded.value_unit, listing_id = excluded.listing_id, "
    "source_kind = excluded.source_kind, run_id = excluded.run_id, field_path = excluded.field_path, ts = "
    "excluded.ts, event = excluded.event, category = excluded.category, created_at = excluded.created_at";

// Binds the 17 values of one attribute row starting at parameter `first`.
db::DbResult<void> bind_attribute_row(db::Statement& stmt, int first, std::string_view session_id,
                                      const DiagnosticEventRow& e, const DiagnosticEventAttribute& a) {
  // Only the slots that belong to the value's kind are filled. The others stay
  // default-constructed, the same empty value that `opt` gives for a missing optional, and a unit
  // is set for numbers alone.
  db::Value type, number, text, flag, unit;
  if (auto n = std::get_if<AttributeNumber>(&a.value)) {
    type = std::string("number");
    number = n->value;
    unit = n->unit;
  } else if (auto t = std::get_if<std::string>(&a.value)) {
    type = std::string("text");
    text = *t;
  } else {
    type = std::string("bool");
    flag = static_cast<std::int64_t>(std::get<bool>(a.value) ? 1 : 0);
  }
  auto opt = [](const std::optional<std::string>& v) { return v ? db::Value{*v} : db::Value{}; };
  const std::array<db::Value, 17> values{db::Value{std::string(session_id)}, db::Value{e.seq},
                                         db::Value{a.attribute_path},       db::Value{a.attribute_name},
                                         type,                              number,
                                         text,                              flag,
                                         unit,                              opt(e.listing_id),
                                         opt(e.source_kind),                opt(e.run_id),
                                         opt(e.field_path),                 db::Value{e.ts},
                                         db::Value{e.event},                db::Value{e.category},
                                         db::Value{e.created_at}};
  // All 17 parameters are bound each time, empty ones included. The single-event writer relies on
  // this, since resetting an SQLite statement keeps its old bindings.
  for (std::size_t i = 0; i < values.size(); ++i) TRY(stmt.bind(first + static_cast<int>(i), values[i]));
  return {};
}

// `key` is the nearest enclosing object member, or null while there is none. Array elements
// inherit it: `{"score": [1, 2]}` gives `$.score[0]` and `$.score[1]`, both named `score`. The
// pointer refers to a key inside the payload, which has to outlive the walk.
void walk(const nlohmann::json& value, const std::string& path, const std::string* key, int depth,
          std::vector<DiagnosticEventAttribute>& out) {
  // Arrays and objects each add one level. A scalar exactly at the maximum depth is still indexed;
  // what lies deeper is dropped without an error.
  if (depth > kMaxAttributeDepth || out.size() >= kMaxAttributesPerEvent) return;
  if (value.is_null()) return;
  if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      // Stops before formatting further paths once the event is full, as the nested call would
      // return at once anyway.
      if (out.size() >= kMaxAttributesPerEvent) return;
      walk(value[i], fmt::format("{}[{}]", path, i), key, depth + 1, out);
    }
    return;
  }
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (out.size() >= kMaxAttributesPerEvent) return;
      // `nlohmann::json` keeps members sorted by key, so when the cap is reached, the attributes
      // that survive are the first in key order, not in the order the payload was written.
      const std::string& member = it.key();
      // The path keeps the key as spelled in the payload; only the name is normalized later. Path
      // tests therefore have to deal with the raw spelling.
      walk(it.value(), path + "." + member, &member, depth + 1, out);
    }
    return;
  }
  // Reached without a key when the payload is itself a scalar, or for scalars in arrays with no
  // object around them, such as `[1, 2]`. There is no name to index them by.
  if (!key) return;
  std::string name = normalize_attribute_name(*key);
  if (value.is_boolean()) {
    if (listed(kBoolAttributeNames, name) && should_index_attribute(path, name))
      out.push_back({path, name, value.get<bool>()});
  } else if (value.is_number()) {
    // Integers are stored as doubles too, so beyond 2^53 they can be rounded: 9007199254740993
    // becomes 9007199254740992.
    double number = value.get<double>();
    // JSON text has no NaN or infinity, but a value built in memory can hold one; it gives no row.
    if (!std::isfinite(number)) return;
    if (listed(kNumberAttributeNames, name) && should_index_attribute(path, name))
      out.push_back({path, name, AttributeNumber{number, std::string(numeric_attribute_unit(name))}});
  } else if (value.is_string()) {
    if (!listed(kTextAttributeNames, name) || !should_index_attribute(path, name)) return;
    // Trimming comes before the length cut, so surrounding whitespace does not use up the limit,
    // and a blank string gives no row. The cut counts code points, which keeps multi-byte
    // characters whole.
    std::string_view trimmed = trim_unicode_whitespace(value.get_ref<const std::string&>());
    if (trimmed.empty()) return;
    out.push_back({path, name, truncate_code_points(trimmed, kMaxAttributeTextChars)});
  }
}

}  // namespace

// Lowercases ASCII letters, starts a new word at a capital after a lowercase letter or digit, and
// collapses other characters into single underscores. `confidencePercent` becomes
// `confidence_percent`, `sourceIDs` becomes `source_ids`, and `--result  index_` becomes
// `result_index`. A key without ASCII letters or digits gives an empty string.
std::string normalize_attribute_name(std::string_view key) {
  std::string out;
  bool last_is_run_separator = false;  // the last '_' written stands for the current separator run
  bool previous_lower_or_digit = false;
  for (char c : key) {
    if (is_ascii_alnum(c)) {
      bool upper = c >= 'A' && c <= 'Z';
      // Only the first capital of a run gets an underscore: in `sourceIDs` the `I` follows `e`,
      // while the `D` follows a capital. After a separator the flag is false, so `a_B` does not
      // become `a__b`.
      if (upper && previous_lower_or_digit) out += '_';
      out += upper ? static_cast<char>(c - 'A' + 'a') : c;
      previous_lower_or_digit = !upper;
      last_is_run_separator = false;
    } else {
      previous_lower_or_digit = false;
      // Skips leading separators and the rest of a run that has already written its underscore.
      if (out.empty() || last_is_run_separator) continue;
      out += '_';
      last_is_run_separator = true;
    }
  }
  // One removal is enough, because runs were collapsed to a single underscore.
  if (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

// Works on the raw path. The closing dot or bracket in each pattern limits it to what lies inside:
// `$.dom.score` is excluded, while a scalar at `$.dom` is not caught. The prefixes apply at the
// payload root only, which is why `flowStep` and `flow_step` are both spelled out.
bool should_index_attribute(std::string_view path, std::string_view name) {
  for (std::string_view prefix : {"$.flowStep.", "$.flow_step.", "$.dom.", "$.pill.", "$.summary.", "$.mutations["}) {
    if (path.starts_with(prefix)) return false;
  }
  // These match at any depth, so `$.score` stays while `$.x.candidates[2].score` is dropped. The
  // bracket means only array elements are affected.
  for (std::string_view part : {".candidates[", ".visibleClusters[", ".sourceEntries["}) {
    if (path.find(part) != std::string_view::npos) return false;
  }
  // `source` counts only as a direct member of the root: `$.trigger.source` and `$.source[0]` are
  // both rejected.
  if (name == "source") return path == "$.source";
  return true;
}

// The first matching test decides: `blocked_delay_ms` gives milliseconds, `raw_display_percent`
// percent, `result_index` index. A name that meets none of them, `candidate_count` for example,
// gets `score`.
std::string_view numeric_attribute_unit(std::string_view name) {
  if (name.ends_with("_ms")) return "milliseconds";
  if (name.find("percent") != std::string_view::npos) return "percent";
  if (name.ends_with("index")) return "index";
  return "score";
}

// Starts at depth 0 with path `$` and no key, so each path begins with `$` and the prefixes in
// `should_index_attribute` can match.
std::vector<DiagnosticEventAttribute> extract_event_attributes(const nlohmann::json& payload) {
  std::vector<DiagnosticEventAttribute> out;
  walk(payload, "$", nullptr, 0, out);
  return out;
}

db::DbResult<void> replace_attributes_of_event(db::Connection& conn, const DiagnosticEventRow& event,
                                               std::span<const DiagnosticEventAttribute> attributes) {
  // Removing the old rows first matters because the upsert touches only paths that occur again; a
  // path gone from the new payload would otherwise stay. With no attributes the delete is the
  // whole job.
  TRY(conn.execute("DELETE FROM diagnostic_log_event_attributes WHERE session_id = ?1 AND seq = ?2",
                   event.session_id, event.seq));
  if (attributes.empty()) return {};
  db::Statement stmt = TRY(conn.prepare(fmt::format(
      "{}VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, "
      "?16, ?17){}",
      kColumns, kOnConflict)));
  for (const auto& a : attributes) {
    // Reset repeats the last step's error, and a failed step has returned already.
    (void)stmt.reset();
    TRY(bind_attribute_row(stmt, 1, event.session_id, event, a));
    TRY(stmt.step());
  }
  return {};
}

// The `session_id` argument is used for the delete and for the inserted rows, not the one in each
// event, so the items must all belong to that session. The pointers in the items must stay valid
// until the call returns.
db::DbResult<void> replace_event_attributes(db::Connection& conn, std::string_view session_id,
                                            std::span<const EventAttributesItem> items) {
  if (items.empty()) return {};
  // Plain "?" placeholders, numbered in order by SQLite: looking up thousands
  // of numbered ones costs more than the statement itself.
  std::string del = "DELETE FROM diagnostic_log_event_attributes WHERE session_id = ? AND seq IN (";
  for (std::size_t i = 0; i < items.size(); ++i) del += i ? ", ?" : "?";
  del += ")";
  db::Statement stmt = TRY(conn.prepare(del));
  TRY(stmt.bind(1, session_id));
  // Parameter 1 is the session, so the first sequence number goes to parameter 2.
  for (std::size_t i = 0; i < items.size(); ++i) TRY(stmt.bind(static_cast<int>(i + 2), items[i].event->seq));
  TRY(stmt.step());

  // Flattened across events so that one insert can hold rows of several events. An event without
  // attributes adds no pair, yet its old rows are already deleted; if no event has one, the loop
  // below does not run.
  std::vector<std::pair<const DiagnosticEventRow*, const DiagnosticEventAttribute*>> pairs;
  for (const auto& item : items) {
    for (const auto& a : *item.attributes) pairs.emplace_back(item.event, &a);
  }
  // A chunk of n rows needs 17 * n parameters, so the chunk size has to keep that product within
  // SQLite's limit on bound parameters.
  for (std::size_t start = 0; start < pairs.size(); start += kAttributeInsertChunkRows) {
    // The last chunk holds only the remaining pairs, so its SQL can be shorter; the statement is
    // therefore built and prepared per chunk.
    std::size_t count = std::min(kAttributeInsertChunkRows, pairs.size() - start);
    std::string sql(kColumns);
    sql += "VALUES ";
    for (std::size_t row = 0; row < count; ++row) {
      sql += row ? ", (" : "(";
      for (int col = 0; col < 17; ++col) sql += col ? ", ?" : "?";
      sql += ")";
    }
    sql += kOnConflict;
    db::Statement insert = TRY(conn.prepare(sql));
    for (std::size_t row = 0; row < count; ++row) {
      const auto& [event, attribute] = pairs[start + row];
      // Row 0 starts at parameter 1, row 1 at 18, row 2 at 35.
      TRY(bind_attribute_row(insert, static_cast<int>(row * 17 + 1), session_id, *event, *attribute));
    }
    TRY(insert.step());
  }
  return {};
}

}  // namespace kerbonix::diagnostic_log
