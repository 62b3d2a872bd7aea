#include "startup/settings/startup_settings.hpp"

#include <cstring>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "services/secure_setting.hpp"
#include "services/settings_access.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"
#include "startup/settings/retired_setting_keys.hpp"
#include "startup/settings/settings_upgrades.hpp"
#include "common/setting_text.hpp"
#include "db/sqlite.hpp"
#include "core/utf8_text.hpp"
#include "platform/text_files.hpp"

namespace kerbonix::startup {

// Start-up steps work in the database layer's terms.
using namespace db;
using namespace common;
namespace {

namespace fs = std::filesystem;

// One JSON object of string members; a repeated name keeps its last value.
Result<std::map<std::string, std::string>> parse_default_settings(const std::string& text) {
  try {
    return nlohmann::json::parse(text).get<std::map<std::string, std::string>>();
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

// The keys the settings table holds; the start-up passes write only where a
// key is missing or present, so a settled table is read and not written.
Result<std::set<std::string>> stored_setting_keys(Connection& conn) {
  std::set<std::string> keys;
  for (const Row& row : TRY(conn.query("SELECT key FROM settings"))) keys.insert(row.get_text("key"));
  return keys;
}

}  // namespace

Result<void> seed_default_settings(Pool& pool, const fs::path& resource_dir) {
  const fs::path candidates[] = {resource_dir / "resources" / "default_settings.json",
                                 resource_dir / "default_settings.json"};
  const fs::path* chosen = nullptr;
  for (const fs::path& candidate : candidates) {
    std::error_code ec;
    if (fs::exists(fs::status(candidate, ec)) && !ec) {
      chosen = &candidate;
      break;
    }
  }
  if (!chosen) return fail("default_settings.json not found in app resources");

  // The shipped file is under 2 KB.
  const std::string text = TRY(platform::read_text_file(*chosen, {1024 * 1024, "settings files"}));
  const auto defaults = TRY(parse_default_settings(text));
  const std::string now = now_rfc3339();
  auto conn = TRY(pool.acquire());
  const std::set<std::string> stored = TRY(stored_setting_keys(*conn));
  for (const auto& [key, value] : defaults) {
    if (key == services::kCloudAppTokenKey || services::is_legacy_secret_setting_key(key)) continue;
    if (stored.contains(key)) continue;
    TRY(conn->execute(
        "INSERT INTO settings (key, value, updated_at)\n"
        "       VALUES (?1, ?2, ?3)\n"
        "       ON CONFLICT(key) DO NOTHING",
        key, value, now));
  }
  return {};
}

Result<void> run_settings_upgrades_first_group(Pool& pool) {
  TRY_VOID(raise_resolver_min_sources_default(pool));
  TRY_VOID(raise_consensus_min_support_when_disabled(pool));
  TRY_VOID(remove_seeded_automation_scope(pool));
  return remove_retired_setting_keys(pool);
}

Result<void> run_settings_upgrades_second_group(Pool& pool) {
  TRY_VOID(fold_match_filter_into_auto_use(pool));
  TRY_VOID(fold_consensus_into_value_support_mode(pool));
  return seed_default_ebay_category_query_template(pool);
}

Result<void> purge_retired_credential_settings(Pool& pool) {
  auto conn = TRY(pool.acquire());
  const std::set<std::string> stored = TRY(stored_setting_keys(*conn));
  for (std::string_view key : services::kLegacySecretSettingKeys) {
    if (!stored.contains(std::string(key))) continue;
    TRY(conn->execute("DELETE FROM settings WHERE key = ?1", key));
  }
  return {};
}

Result<void> move_cloud_token_to_secure_store(Pool& pool) {
  const std::string_view key = services::kCloudAppTokenKey;
  std::string stored;
  {
    auto conn = TRY(pool.acquire());
    const auto row = TRY(conn->query_one("SELECT value FROM settings WHERE key = ?1", key));
    if (!row) return {};
    stored = row->get_text("value");
  }
  const std::string_view token = trim_unicode_whitespace(stored);
  if (!token.empty()) {
    if (auto written = services::write_secure_setting(key, token); !written) {
      // The row stays and readers keep finding the token there; the next start
      // tries again. The store's description must not carry the token into the
      // log, whatever the store put into it.
      std::string error = written.error().message;
      constexpr std::string_view kRedacted = "[redacted]";
      for (std::size_t at = error.find(token); at != std::string::npos;
           at = error.find(token, at + kRedacted.size())) {
        error.replace(at, token.size(), kRedacted);
      }
      services::report_secure_store_fallback(
          pool, fmt::format("Secure setting migration failed for key '{}': {}. Keeping DB value.", key, error));
      return {};
    }
  }
  auto conn = TRY(pool.acquire());
  TRY(conn->execute("DELETE FROM settings WHERE key = ?1", key));
  return {};
}

}  // namespace kerbonix::startup
