/*
 * Routes each setting to the place where it is kept. The cloud token goes to the credential store
 * first and to the settings table when that fails, retired credential keys read as absent and are
 * never written, and other keys go straight to the table. The row functions at the end know
 * nothing of this routing, so callers with a key that may be secret have to use the read, write
 * and delete functions for setting values.
 */
#include "services/settings_access.hpp"

#include <array>

#include "core/log.hpp"
#include "services/secure_setting.hpp"
#include "core/clock.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix::services {

namespace {

// Diagnostic only: the application has no console. The line names the key and
// the store's failure, never the value.
void report_store_failure(db::Pool& pool, std::string_view what, std::string_view key, std::string_view error,
                          std::string_view consequence) {
  report_secure_store_fallback(pool, fmt::format("Secure setting {} failed for key '{}': {}. {}", what, key, error,
                                                 consequence));
}

}  // namespace

void report_secure_store_fallback(db::Pool& pool, std::string_view line) {
  auto noticed = select_setting_row_value(pool, kSecureStoreFallbackNoticedKey);
  // Two checks: the lookup worked, and the row has a value. When the lookup itself fails the line
  // is logged as a warning, as if nothing had been noted yet.
  if (noticed && *noticed) {
    log_debug(line);
    return;
  }
  log_warn(line);
  // Unmarked, the next failure warns again: a repeat is better than silence.
  (void)upsert_setting_row(pool, kSecureStoreFallbackNoticedKey, now_rfc3339());
}

bool is_legacy_secret_setting_key(std::string_view key) {
  for (std::string_view k : kLegacySecretSettingKeys) {
    if (k == key) return true;
  }
  return false;
}

Result<std::optional<std::string>> read_setting_value(db::Pool& pool, std::string_view key) {
  if (key == kCloudAppTokenKey) {
    auto secure = read_secure_setting(key);
    // A token in the store wins over a row in the table. A store that answers but holds no token
    // isn't reported, yet the row is still consulted, so a token saved while the store was failing
    // is found once it works again.
    if (secure && *secure) return secure;
    if (!secure) report_store_failure(pool, "read", key, secure.error().message, "Using DB fallback.");
    auto stored = TRY(select_setting_row_value(pool, key));
    if (!stored) return std::optional<std::string>{};
    std::string_view trimmed = trim_unicode_whitespace(*stored);
    if (trimmed.empty()) return std::optional<std::string>{};
    return std::optional<std::string>{std::string(trimmed)};
  }
  // Answers absent even if a row for the key still exists.
  if (is_legacy_secret_setting_key(key)) return std::optional<std::string>{};
  return select_setting_row_value(pool, key);
}

Result<void> write_setting_value(db::Pool& pool, std::string_view key, std::string_view value) {
  if (key == kCloudAppTokenKey) {
    std::string_view trimmed = trim_unicode_whitespace(value);
    if (!trimmed.empty()) {
      auto written = write_secure_setting(key, trimmed);
      // The row goes only after the store has accepted the token, so there is no moment without a
      // copy. If this delete fails the caller gets the error, although the store already holds the
      // new value.
      if (written) return delete_setting_row(pool, key);
      report_store_failure(pool, "write", key, written.error().message, "Using settings DB value.");
      // An older token left in the store would be read before the row; if it
      // can't be removed either, the failure above has been reported already.
      (void)delete_secure_setting(key);
      return upsert_setting_row(pool, key, trimmed);
    }
    if (auto deleted = delete_secure_setting(key); !deleted) {
      // A failing store doesn't stop the delete of the row, whose result is what the caller gets.
      report_store_failure(pool, "delete", key, deleted.error().message, "Continuing with DB cleanup.");
    }
    return delete_setting_row(pool, key);
  }
  // Writing a retired key drops the value given and removes any row left from before.
  if (is_legacy_secret_setting_key(key)) return delete_setting_row(pool, key);
  return upsert_setting_row(pool, key, value);
}

Result<void> delete_setting_value(db::Pool& pool, std::string_view key) {
  if (key == kCloudAppTokenKey) {
    if (auto deleted = delete_secure_setting(key); !deleted) {
      report_store_failure(pool, "delete", key, deleted.error().message, "Continuing with DB cleanup.");
    }
  }
  // Retired and ordinary keys need no case of their own, since neither is in the credential store.
  return delete_setting_row(pool, key);
}

Result<std::optional<std::string>> select_setting_row_value(db::Pool& pool, std::string_view key) {
  auto conn = TRY(pool.acquire());
  auto row = TRY(conn->query_one_cached("SELECT value FROM settings WHERE key = ?1", key));
  if (!row) return std::optional<std::string>{};
  return row->opt_text("value");
}

Result<void> upsert_setting_row(db::Pool& pool, std::string_view key, std::string_view value) {
  auto conn = TRY(pool.acquire());
  // The row functions that take a pool borrow a connection for one statement; the overloads on a
  // connection do the SQL.
  TRY(upsert_setting_row(*conn, key, value, now_rfc3339()));
  return {};
}

Result<void> delete_setting_row(db::Pool& pool, std::string_view key) {
  auto conn = TRY(pool.acquire());
  TRY(delete_setting_row(*conn, key));
  return {};
}

db::DbResult<void> upsert_setting_row(db::Connection& conn, std::string_view key, std::string_view value,
                                      std::string_view updated_at) {
  // One statement covers both insert and update: writing "a" and then "b" under one key leaves one
  // row with "b" and the later time. Nothing is committed here, so inside a transaction the caller
  // decides whether the row stays.
  TRY(conn.execute(
      "INSERT INTO settings (key, value, updated_at)\n"
      "     VALUES (?1, ?2, ?3)\n"
      "     ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
      key, value, updated_at));
  return {};
}

db::DbResult<void> delete_setting_row(db::Connection& conn, std::string_view key) {
  // A key without a row matches nothing, which still counts as success.
  TRY(conn.execute("DELETE FROM settings WHERE key = ?1", key));
  return {};
}

}  // namespace kerbonix::services
