/*
 * Builds a policy change preview from a request, stores it and reads stored previews back. A new
 * preview takes the caller's figures where given and fills the gaps from the listing count, the
 * size of the change and the setting's impact, then goes into one main row plus transition and
 * risk rows in a single transaction. The preview returned is loaded from the database again, so
 * callers see what was stored. The row decoder and the select are shared with the apply step,
 * which later checks the token, role, old value and creation time recorded here.
 */
#include "resolution/runs/policy_preview.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "common/uuid.hpp"
#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "db/column_reader.hpp"
#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "records/encode.hpp"
#include "resolution/runs/policy_rules.hpp"

namespace kerbonix::resolution::runs {

namespace {

constexpr std::string_view kDefaultBecauseSummary = "Review this change before applying it.";
constexpr std::chrono::seconds kEvaluationWindow{2'592'000};  // 30 days

constexpr std::string_view kSelectPreview =
    "SELECT id, policy_change_id, setting, from_value, to_value, window_start_utc, window_end_utc, sample_size, "
    "projection_confidence, because_summary, precision_delta_pct, recall_delta_pct, confidence_interval_pct, "
    "rollback_snapshot_id, rollback_available, created_at, applied_at, confirm_token, requested_by_role, "
    "requested_by_actor_id FROM field_resolution_policy_previews WHERE id = ?1 LIMIT 1";

// Two columns are fixed to NULL, the rollback snapshot and the applied time, because they are
// filled when the change is applied. That leaves 18 numbered values for 20 columns, and
// insert_preview must pass its arguments in exactly this order.
constexpr std::string_view kInsertPreview =
    "INSERT INTO field_resolution_policy_previews (id, policy_change_id, setting, from_value, to_value, "
    "window_start_utc, window_end_utc, sample_size, projection_confidence, because_summary, precision_delta_pct, "
    "recall_delta_pct, confidence_interval_pct, rollback_snapshot_id, rollback_available, created_at, applied_at, "
    "confirm_token, requested_by_role, requested_by_actor_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
    "?11, ?12, ?13, NULL, ?14, ?15, NULL, ?16, ?17, ?18)";

// Gives none both for a missing row and for a row whose value is NULL. The text is not trimmed, so
// a preview records the old value as it is stored.
Result<std::optional<std::string>> read_setting_text(db::Pool& pool, std::string_view key) {
  const auto row = TRY(db::pool_query_one(pool, "SELECT value FROM settings WHERE key = ?1 LIMIT 1", key));
  if (!row) return std::optional<std::string>{};
  return row->opt_text("value");
}

// The trimmed stored value, or none when missing or blank.
Result<std::optional<std::string>> read_trimmed_setting(db::Pool& pool, std::string_view key) {
  const auto value = TRY(read_setting_text(pool, key));
  if (!value) return std::optional<std::string>{};
  const std::string_view trimmed = trim_unicode_whitespace(*value);
  if (trimmed.empty()) return std::optional<std::string>{};
  return std::optional<std::string>{std::string(trimmed)};
}

// Takes the row and both lists by value and empties them into the result. The order matters: a
// string has to be read or copied before the line that moves it away.
FieldResolutionPolicyPreview assemble_preview(FieldResolutionPolicyPreviewRow row,
                                              std::vector<FieldResolutionPolicyTransition> transitions,
                                              std::vector<FieldResolutionPolicyRisk> risks) {
  FieldResolutionPolicyPreview out;
  // Must stay above the move of row.setting, which it reads. A high-impact setting counts as able
  // to roll back even if its stored flag is 0.
  out.rollback_available = row.rollback_available != 0 || is_high_impact_policy_setting(row.setting);
  out.id = std::move(row.id);
  out.policy_change_id = std::move(row.policy_change_id);
  out.setting = std::move(row.setting);
  if (row.from_value) out.from_value = std::string(trim_unicode_whitespace(*row.from_value));
  out.to_value = std::move(row.to_value);
  // The window strings are copied here and moved two lines further down, so swapping these lines
  // would leave the evaluation window with moved-from text.
  out.evaluation_window = {row.window_start_utc, row.window_end_utc, row.sample_size};
  out.expected_quality_impact = {row.precision_delta_pct, row.recall_delta_pct, row.confidence_interval_pct};
  out.window_start_utc = std::move(row.window_start_utc);
  out.window_end_utc = std::move(row.window_end_utc);
  out.sample_size = row.sample_size;
  out.projection_confidence = row.projection_confidence;
  out.because_summary = std::move(row.because_summary);
  out.precision_delta_pct = row.precision_delta_pct;
  out.recall_delta_pct = row.recall_delta_pct;
  out.confidence_interval_pct = row.confidence_interval_pct;
  out.rollback_snapshot_id = std::move(row.rollback_snapshot_id);
  out.created_at = std::move(row.created_at);
  out.applied_at = std::move(row.applied_at);
  out.confirm_token = std::move(row.confirm_token);
  out.requested_by_role = std::move(row.requested_by_role);
  out.requested_by_actor_id = std::move(row.requested_by_actor_id);
  // A key repeated among the rows keeps the count of the last one read.
  for (const auto& t : transitions) out.projected_transitions[t.transition_key] = t.count;
  for (const auto& r : risks) out.risk_counts[r.risk_code] = r.count;
  // Moved only after both count maps have been filled from the lists.
  out.transitions = std::move(transitions);
  out.risks = std::move(risks);
  return out;
}

// All values of the main row and its counts, settled before the write starts, so a retried
// transaction inserts the same preview again.
struct PreviewInsert {
  std::string id;
  std::string policy_change_id;
  std::string setting;
  std::optional<std::string> from_value;
  std::string to_value;
  std::string window_start_utc;
  std::string window_end_utc;
  std::int64_t sample_size = 0;
  double projection_confidence = 0;
  std::string because_summary;
  std::optional<double> precision_delta_pct;
  std::optional<double> recall_delta_pct;
  std::optional<double> confidence_interval_pct;
  std::int64_t rollback_available = 0;
  std::string created_at;
  std::string confirm_token;
  std::string requested_by_role;
  std::string requested_by_actor_id;
  std::vector<PolicyCount> transitions;
  std::vector<PolicyCount> risks;
};

// Table and column names cannot be bound as SQL parameters, so they are joined into the text; both
// callers pass fixed literals. The keys and counts themselves are bound.
db::DbResult<void> insert_count_rows(db::Connection& conn, std::string_view table, std::string_view key_column,
                                     const std::string& preview_id, const std::vector<PolicyCount>& counts) {
  const std::string sql = "INSERT INTO " + std::string(table) + " (id, preview_id, " + std::string(key_column) +
                          ", count) VALUES (?1, ?2, ?3, ?4)";
  for (const PolicyCount& entry : counts) {
    const std::string_view key = trim_unicode_whitespace(entry.key);
    // Blank keys are dropped without an error, so fewer rows may be stored than were given. A
    // negative count is stored as 0.
    if (key.empty()) continue;
    TRY(conn.execute(sql, common::new_uuid_v4(), preview_id, key, std::max<std::int64_t>(entry.count, 0)));
  }
  return {};
}

// The main row goes in first because the count rows refer to its id. An error in any insert is
// passed up, so the transaction never commits half a preview.
db::DbResult<void> insert_preview(db::Connection& conn, const PreviewInsert& p) {
  TRY(conn.execute(kInsertPreview, p.id, p.policy_change_id, p.setting, p.from_value, p.to_value, p.window_start_utc,
                   p.window_end_utc, p.sample_size, p.projection_confidence, p.because_summary,
                   p.precision_delta_pct, p.recall_delta_pct, p.confidence_interval_pct, p.rollback_available,
                   p.created_at, p.confirm_token, p.requested_by_role, p.requested_by_actor_id));
  TRY(insert_count_rows(conn, "field_resolution_policy_preview_transitions", "transition_key", p.id,
                        p.transitions));
  TRY(insert_count_rows(conn, "field_resolution_policy_preview_risks", "risk_code", p.id, p.risks));
  return {};
}

}  // namespace

Result<FieldResolutionPolicyPreviewRow> decode_policy_preview_row(const db::Row& row) {
  return db::read_row<FieldResolutionPolicyPreviewRow>(row);
}

Result<FieldResolutionPolicyTransition> decode_policy_transition_row(const db::Row& row) {
  return db::read_row<FieldResolutionPolicyTransition>(row);
}

Result<FieldResolutionPolicyRisk> decode_policy_risk_row(const db::Row& row) {
  return db::read_row<FieldResolutionPolicyRisk>(row);
}

// Takes an open connection instead of the pool, so the apply step can run the select inside its
// own write transaction.
db::DbResult<std::optional<db::Row>> select_policy_preview_row(db::Connection& conn, std::string_view preview_id) {
  return conn.query_one(kSelectPreview, preview_id);
}

// None means that no preview has this id, while a row that cannot be decoded is an error.
Result<std::optional<FieldResolutionPolicyPreview>> load_policy_preview(db::Pool& pool, std::string_view preview_id) {
  std::optional<db::Row> row;
  {
    // The block gives this connection back before the two queries below turn to the pool
    // themselves; otherwise one call would hold a connection while asking for another.
    db::PooledConnection conn = TRY(pool.acquire());
    row = TRY(select_policy_preview_row(*conn, preview_id));
  }
  if (!row) return std::optional<FieldResolutionPolicyPreview>{};
  FieldResolutionPolicyPreviewRow preview = TRY(decode_policy_preview_row(*row));

  std::vector<FieldResolutionPolicyTransition> transitions;
  // Sorted by key, so the list has a steady order that does not depend on the random row ids.
  for (const db::Row& r : TRY(db::pool_query(pool,
                                             "SELECT id, preview_id, transition_key, count FROM "
                                             "field_resolution_policy_preview_transitions WHERE preview_id = ?1 "
                                             "ORDER BY transition_key ASC",
                                             preview_id))) {
    transitions.push_back(TRY(decode_policy_transition_row(r)));
  }
  std::vector<FieldResolutionPolicyRisk> risks;
  for (const db::Row& r : TRY(db::pool_query(pool,
                                             "SELECT id, preview_id, risk_code, count FROM "
                                             "field_resolution_policy_preview_risks WHERE preview_id = ?1 "
                                             "ORDER BY risk_code ASC",
                                             preview_id))) {
    risks.push_back(TRY(decode_policy_risk_row(r)));
  }
  return std::optional<FieldResolutionPolicyPreview>{
      assemble_preview(std::move(preview), std::move(transitions), std::move(risks))};
}

// A missing or blank role setting counts as power_user, and a missing or blank actor id as
// local_user.
Result<PolicyActor> load_policy_actor(db::Pool& pool) {
  const auto stored_role = TRY(read_trimmed_setting(pool, "field_resolution_actor_role"));
  std::string role = normalize_policy_actor_role(stored_role.value_or("power_user"));
  // Any other role name is reduced to user, so a misspelt role loses rights instead of gaining
  // them.
  if (role != "admin" && role != "power_user") role = "user";
  const auto actor_id = TRY(read_trimmed_setting(pool, "field_resolution_actor_id"));
  return PolicyActor{std::move(role), actor_id.value_or("local_user")};
}

// Nothing is written until the request has been parsed and the credential and role checks have
// passed. The request's fields are moved out piece by piece near the end, so code that still reads
// them has to stay above those moves.
Result<FieldResolutionPolicyPreview> preview_policy_change(db::Pool& pool, const Json& argument) {
  PolicyChangeRequest request = TRY(parse_policy_change_request(argument));
  if (is_policy_credential_setting(request.setting)) return fail(std::string(kPolicyCredentialSettingRefused));

  PreviewInsert p;
  p.policy_change_id = request.policy_change_id ? *request.policy_change_id : common::new_uuid_v4();
  const SystemTime now = now_utc();
  p.created_at = format_timestamp_rfc3339(now);
  // Recorded untrimmed. The apply step compares it with the value current at that time and refuses
  // if the two differ after trimming.
  p.from_value = TRY(read_setting_text(pool, request.setting));

  const auto listing_count = TRY(db::pool_query_one(pool, "SELECT COUNT(*) AS n FROM listings"));
  const std::int64_t counted = listing_count ? listing_count->get_int("n") : 0;
  // A requested size wins over the listing count, and either is held at 0 or more: a request for
  // -5 is stored as 0.
  p.sample_size = std::max<std::int64_t>(request.sample_size.value_or(counted), 0);

  const bool high_impact = is_high_impact_policy_setting(request.setting);
  // May be none when no percentage can be given. The estimates below then stay empty unless the
  // request supplies them.
  const auto change = policy_change_percent(p.from_value, request.to_value);
  // Without a requested figure, high-impact settings start at 0.8 and others at 0.7. A requested
  // 1.5 is cut to 1.0 and a negative one raised to 0.0.
  p.projection_confidence = std::clamp(request.projection_confidence.value_or(high_impact ? 0.8 : 0.7), 0.0, 1.0);
  p.precision_delta_pct = request.precision_delta_pct ? request.precision_delta_pct : change;
  p.recall_delta_pct = request.recall_delta_pct;
  // Derived from the computed change, even when the request gives its own precision figure. A
  // change of 10 yields a recall delta of 6, and a change of -10 yields -6.
  if (!p.recall_delta_pct && change) p.recall_delta_pct = 0.6 * *change;
  p.confidence_interval_pct = request.confidence_interval_pct;
  // The absolute value keeps the interval's width from going negative: changes of 10 and -10 both
  // give 2.5.
  if (!p.confidence_interval_pct && change) p.confidence_interval_pct = 0.25 * std::fabs(*change);
  p.because_summary = request.because_summary.value_or(std::string(kDefaultBecauseSummary));
  p.window_start_utc = request.window_start.value_or(p.created_at);
  // The default end is counted from now, also when the request names its own start.
  p.window_end_utc = request.window_end ? *request.window_end
                                        : format_timestamp_rfc3339(now + std::chrono::duration_cast<
                                                                             SystemTime::duration>(kEvaluationWindow));

  PolicyActor actor = TRY(load_policy_actor(pool));
  // The actor comes from the stored settings, not from the request. The role is saved with the
  // preview below, and the apply step tests that saved role again.
  if (high_impact && !is_privileged_policy_role(actor.role)) return fail(std::string(kPolicyRoleForbidden));

  // The defaults need the final sample size and a setting name that has not been moved yet, so
  // this has to stand after the clamp and before the move into p.setting.
  p.transitions = request.transitions.empty() ? default_policy_transitions(request.setting, p.sample_size)
                                              : std::move(request.transitions);
  p.risks = request.risks.empty() ? default_policy_risks(request.setting, p.sample_size) : std::move(request.risks);
  p.id = common::new_uuid_v4();
  // A second random id, separate from the preview's own. The caller gets it with the preview and
  // must send it back to apply the change.
  p.confirm_token = common::new_uuid_v4();
  p.rollback_available = high_impact ? 1 : 0;
  p.setting = std::move(request.setting);
  p.to_value = std::move(request.to_value);
  p.requested_by_role = std::move(actor.role);
  p.requested_by_actor_id = std::move(actor.actor_id);

  // The preview id, token and times were fixed outside the lambda, so each attempt writes the same
  // main row. Only the ids of the count rows are made anew.
  TRY_VOID(db::run_write_with_retry(
      [&] { return db::begin_immediate_write(pool, [&](db::Connection& conn) { return insert_preview(conn, p); }); }));

  // Read back after the commit, so blank keys that were dropped and counts raised to 0 show in the
  // answer as they were stored.
  auto stored = TRY(load_policy_preview(pool, p.id));
  if (!stored) return fail(std::string(kPolicyPreviewRequired));
  return std::move(*stored);
}

Json serialize_policy_preview(const FieldResolutionPolicyPreview& preview) { return records::encode(preview); }

}  // namespace kerbonix::resolution::runs
