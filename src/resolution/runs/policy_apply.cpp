/*
 * Turns a stored policy preview into a changed setting, and undoes such a change from its
 * snapshot. Each public function trims its ids, then runs one worker function inside an immediate
 * write transaction under the write retry, and announces the change only after that has succeeded.
 * The apply does its checks first and its three writes last: snapshot, setting, preview mark. The
 * snapshot's JSON object is the link between the two directions, since the rollback reads back the
 * format the apply writes.
 */
#include "resolution/runs/policy_apply.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "common/uuid.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "db/write_retry.hpp"
#include "records/encode.hpp"
#include "resolution/runs/policy_preview.hpp"
#include "resolution/runs/policy_rules.hpp"
#include "services/events.hpp"

namespace kerbonix::resolution::runs {

namespace {

// Covers both a new key and an existing one, so the apply and the rollback need not know whether
// the row is there.
constexpr std::string_view kUpsertSetting =
    "INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at";

// Refusals inside the write carry no SQLite code, so the write retry never
// repeats them.
db::DbError refusal(std::string_view message) { return db::DbError{0, std::string(message)}; }

// A missing or blank value counts as absent.
std::optional<std::string_view> present_trimmed(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::string_view trimmed = trim_unicode_whitespace(*value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// The change is committed by now; the front end reloads its settings on its
// next read, while failing here would make the user's retry answer STALE.
void announce_settings_change(platform::AppHandle& app, std::string_view command) {
  if (auto emitted = services::emit_resolution_settings_changed(app); !emitted) {
    log_warn("{}: the change is saved but \"settings:changed\" could not be sent: {}", command, emitted.error().message);
  }
}

// Runs wholly inside the caller's transaction, and a retry runs it again from the top, so each
// attempt repeats the checks against fresh data. Refusals are returned as errors, which end the
// attempt before the later writes.
db::DbResult<FieldResolutionPolicyApplyResult> apply_on_connection(db::Connection& conn, const std::string& preview_id,
                                                                   const std::string& confirm_token) {
  const auto row = TRY(select_policy_preview_row(conn, preview_id));
  if (!row) return std::unexpected(refusal(kPolicyPreviewRequired));
  auto decoded = decode_policy_preview_row(*row);
  if (!decoded) return std::unexpected(refusal(decoded.error().message));
  const FieldResolutionPolicyPreviewRow& preview = *decoded;

  // A wrong token gets the same answer as an unknown preview id.
  if (preview.confirm_token != confirm_token) return std::unexpected(refusal(kPolicyPreviewRequired));
  const std::string setting(trim_unicode_whitespace(preview.setting));
  const std::string to_value(trim_unicode_whitespace(preview.to_value));
  if (setting.empty() || to_value.empty()) return std::unexpected(refusal(decision_ledger::kContractIncomplete));
  if (is_policy_credential_setting(setting)) return std::unexpected(refusal(kPolicyCredentialSettingRefused));
  // A preview can be applied once. This catches the plain repeat early; the guarded UPDATE below
  // holds the same rule at the moment of marking.
  if (preview.applied_at) return std::unexpected(refusal(kPolicyPreviewStale));
  // The role tested is the one recorded when the preview was made, not the actor settings as they
  // stand now.
  if (is_high_impact_policy_setting(setting) && !is_privileged_policy_role(preview.requested_by_role)) {
    return std::unexpected(refusal(kPolicyRoleForbidden));
  }
  const auto created_at = parse_timestamp_rfc3339(trim_unicode_whitespace(preview.created_at));
  if (!created_at) return std::unexpected(refusal(kPolicyPreviewStale));
  // One clock reading serves both the age check and the applied time. A preview made at 10:00:00
  // passes at exactly 11:00:00 and is stale at any later instant.
  const SystemTime now = now_utc();
  // Exactly the lifetime is still fresh; a preview dated ahead is accepted.
  if (time_between(*created_at, utc_time_of(now)) > kPolicyPreviewLifetime) {
    return std::unexpected(refusal(kPolicyPreviewStale));
  }
  const std::string applied_at = format_timestamp_rfc3339(now);

  // Read in the same transaction as the write, so no other writer can change the value between the
  // comparison and the upsert.
  const auto current_row = TRY(conn.query_one("SELECT value FROM settings WHERE key = ?1 LIMIT 1", setting));
  const std::optional<std::string> current = current_row ? current_row->opt_text("value") : std::nullopt;
  // Both sides are compared trimmed, with missing, NULL and blank treated alike. A preview taken
  // from " 80 " still matches a current "80", and one taken from a missing setting matches a blank
  // one.
  if (present_trimmed(current) != present_trimmed(preview.from_value)) {
    return std::unexpected(refusal(kPolicyPreviewStale));
  }

  const std::string snapshot_id = common::new_uuid_v4();
  Json settings_json = Json::object();
  // The value is kept untrimmed so that a rollback brings back the exact text. A null records that
  // there was no value, and the rollback answers it by deleting the row.
  settings_json[setting] = current ? Json(*current) : Json(nullptr);
  TRY(conn.execute(
      "INSERT INTO field_resolution_policy_snapshots (id, actor_id, settings_json, reason, created_at, restored_at, "
      "restored_by) VALUES (?1, ?2, ?3, ?4, ?5, NULL, NULL)",
      snapshot_id, preview.requested_by_actor_id, records::json_text(settings_json),
      "field_resolution_apply_policy_change:" + preview_id, applied_at));
  TRY(conn.execute(kUpsertSetting, setting, to_value, applied_at));
  // The row changes only while applied_at is still NULL, so a count of 0 means the preview is no
  // longer open. By then the snapshot and the setting have been written, and the refusal relies on
  // the transaction to undo them.
  const std::int64_t marked = TRY(conn.execute(
      "UPDATE field_resolution_policy_previews SET rollback_snapshot_id = ?2, rollback_available = 1, "
      "applied_at = ?3 WHERE id = ?1 AND applied_at IS NULL",
      preview_id, snapshot_id, applied_at));
  if (marked == 0) return std::unexpected(refusal(kPolicyPreviewStale));

  // Only trimmed for the answer: a blank old value is reported as an empty string, not as none.
  std::optional<std::string> from_value;
  if (preview.from_value) from_value = std::string(trim_unicode_whitespace(*preview.from_value));
  return FieldResolutionPolicyApplyResult{preview_id, setting, std::move(from_value), to_value, applied_at,
                                          snapshot_id};
}

// The stored text of one recorded value: a string as it is, anything else as
// its compact JSON text.
std::string recorded_setting_text(const nlohmann::json& value) {
  // Taken without JSON quotes, because the settings table holds plain text. A recorded "80" goes
  // back as 80, and a recorded true as the text true.
  if (value.is_string()) return value.get<std::string>();
  return records::json_text(Json(value));
}

// Like the apply, runs inside one transaction, so a failure on a later key does not leave earlier
// keys restored.
db::DbResult<FieldResolutionPolicyRollbackResult> rollback_on_connection(db::Connection& conn,
                                                                         const std::string& snapshot_id) {
  const auto row =
      TRY(conn.query_one("SELECT id, settings_json FROM field_resolution_policy_snapshots WHERE id = ?1 LIMIT 1",
                         snapshot_id));
  if (!row) return std::unexpected(refusal(kSnapshotNotFound));
  std::string id = TRY(row->text("id"));
  const std::string settings_text = TRY(row->text("settings_json"));

  // A key-sorted object: the values go back in ascending key order, and a key
  // recorded twice restores its last value.
  const nlohmann::json recorded = nlohmann::json::parse(settings_text, nullptr, /*allow_exceptions=*/false);
  // With exceptions switched off, broken JSON comes back as a discarded value, which has to be
  // tested before the loop. Arrays and plain values are refused too, since they name no settings.
  if (recorded.is_discarded() || !recorded.is_object()) {
    return std::unexpected(refusal(decision_ledger::kContractIncomplete));
  }

  FieldResolutionPolicyRollbackResult result;
  // One time is taken for the whole rollback, so each setting written back and the snapshot carry
  // the same stamp.
  result.restored_at = format_timestamp_rfc3339(now_utc());
  result.restored_by = std::string(kPolicyRestoredBy);
  for (const auto& [name, value] : recorded.items()) {
    // Trimming can make two recorded names equal. Given " a" and "a", the one with the space sorts
    // first, so the value under "a" is written last and stays, and the key appears twice in
    // restored_keys.
    const std::string key(trim_unicode_whitespace(name));
    if (key.empty()) continue;
    result.restored_keys.push_back(key);
    if (value.is_null()) {
      TRY(conn.execute("DELETE FROM settings WHERE key = ?1", key));
    } else {
      TRY(conn.execute(kUpsertSetting, key, recorded_setting_text(value), result.restored_at));
    }
  }
  TRY(conn.execute("UPDATE field_resolution_policy_snapshots SET restored_at = ?2, restored_by = ?3 WHERE id = ?1",
                   id, result.restored_at, result.restored_by));
  // The id is moved out only now, because the UPDATE above still binds it.
  result.snapshot_id = std::move(id);
  return result;
}

}  // namespace

Result<FieldResolutionPolicyApplyResult> apply_policy_change(platform::AppHandle& app, db::Pool& pool,
                                                             std::string_view preview_id,
                                                             std::string_view confirm_token) {
  const std::string id(trim_unicode_whitespace(preview_id));
  const std::string token(trim_unicode_whitespace(confirm_token));
  // Refused before a transaction is opened, so a blank id or token costs no write lock.
  if (id.empty() || token.empty()) return fail(std::string(kPolicyPreviewRequired));
  // BEGIN IMMEDIATE: the checks read before the write, and a deferred
  // transaction could not take the write lock after another writer's commit.
  FieldResolutionPolicyApplyResult result = TRY(db::run_write_with_retry([&] {
    return db::begin_immediate_write(pool, [&](db::Connection& conn) { return apply_on_connection(conn, id, token); });
  }));
  // Reached only when the write succeeded; a failed announcement is logged and the result is
  // returned all the same.
  announce_settings_change(app, "field_resolution_apply_policy_change");
  return result;
}

Result<FieldResolutionPolicyRollbackResult> rollback_policy_change(platform::AppHandle& app, db::Pool& pool,
                                                                   std::string_view snapshot_id) {
  const std::string id(trim_unicode_whitespace(snapshot_id));
  if (id.empty()) return fail(std::string(kSnapshotIdRequired));
  // The lambda may run more than once. It captures only the trimmed id and builds its result
  // afresh, so nothing from a failed attempt is carried over.
  FieldResolutionPolicyRollbackResult result = TRY(db::run_write_with_retry([&] {
    return db::begin_immediate_write(pool, [&](db::Connection& conn) { return rollback_on_connection(conn, id); });
  }));
  announce_settings_change(app, "field_resolution_rollback_policy_change");
  return result;
}

Json serialize_policy_apply_result(const FieldResolutionPolicyApplyResult& result) { return records::encode(result); }

}  // namespace kerbonix::resolution::runs
