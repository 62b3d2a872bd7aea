/*
 * Checks a whole batch of listing settings first and only then opens a transaction to write it, so
 * a bad key is refused without taking the write lock. It keeps no state between calls, so a caller
 * may run it again after a lock failure.
 */
#include "settings/automation_settings_batch.hpp"

#include <string>
#include <unordered_set>

#include "core/clock.hpp"
#include "db/write_retry.hpp"
#include "services/not_found.hpp"

namespace kerbonix::settings {

db::DbResult<void> write_automation_settings_batch(db::Pool& pool, std::string_view listing_id,
                                                   std::span<const settings::AutomationSettingWrite> entries,
                                                   bool require_listing_row) {
  if (!settings::is_persisted_listing_scope(listing_id)) {
    return std::unexpected(db::layer_error(std::string(settings::kInvalidPersistedScopeMessage)));
  }
  if (entries.empty()) return std::unexpected(db::layer_error(std::string(settings::kEmptyBatchMessage)));
  std::unordered_set<std::string_view> seen;
  for (const auto& entry : entries) {
    if (!settings::is_listing_scopable_setting_key(entry.key)) {
      return std::unexpected(db::layer_error(std::string(settings::kUnsupportedKeyMessagePrefix) + entry.key));
    }
    // insert reports false for a key already seen: with keys a, b, a the third entry fails.
    // Without this, the upsert below would silently let the later value win.
    if (!seen.insert(entry.key).second) {
      return std::unexpected(db::layer_error(std::string(settings::kDuplicateKeyMessage)));
    }
  }
  const std::string id(listing_id);
  return db::begin_immediate_write(pool, [&](db::Connection& conn) -> db::DbResult<void> {
    if (require_listing_row) {
      // Asked inside the write transaction, so the listing cannot be deleted between this check
      // and the upserts.
      auto exists = TRY(conn.query_one("SELECT EXISTS(SELECT 1 FROM listings WHERE id = ?1) AS listing_exists", id));
      if (!exists || exists->get_int("listing_exists") == 0) {
        return std::unexpected(db::layer_error(std::string(services::kListingNotFound)));
      }
    }
    const std::string now = now_rfc3339();
    for (const auto& entry : entries) {
      // Listing 42 with key auto_fill_extraction gives listing_automation:42:auto_fill_extraction.
      const std::string row_key = std::string(settings::kListingAutomationPrefix) + id + ":" + entry.key;
      TRY(conn.execute(
          "INSERT INTO settings (key, value, updated_at)\n"
          "     VALUES (?1, ?2, ?3)\n"
          "     ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
          row_key, entry.value, now));
    }
    return {};
  });
}

}  // namespace kerbonix::settings
