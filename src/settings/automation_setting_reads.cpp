/*
 * Resolves automation settings from rows of the settings table, letting a listing's rows and the
 * master switches override plain global rows. The bulk path gathers the row keys that could
 * matter, fetches them in one statement and applies the precedence in memory; the single-key path
 * reads candidate rows one after another. Both build row names with the same key helper and take
 * the listing's scope from the same check. A third path runs no SQL and picks the deciding
 * auto-score row from a snapshot the caller supplies.
 */
#include "settings/automation_setting_reads.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace kerbonix::settings {

namespace {

constexpr std::string_view kScopeModeKey = "source_panel_automation_scope_mode";

// What a fetched row stands for: the setting key without the listing prefix, and whether the row
// belongs to the listing or is global.
struct QueryKey {
  std::string base;
  bool scoped = false;
};

}  // namespace

std::vector<std::string_view> source_auto_use_setting_keys() {
  std::vector<std::string_view> keys(kSourceAutomationGateKeys.begin(), kSourceAutomationGateKeys.end());
  keys.push_back("source_panel_auto_use_threshold");
  keys.push_back("source_panel_auto_use_threshold_enabled");
  return keys;
}

std::optional<std::string> listing_setting_scope(std::optional<std::string_view> listing_id) {
  if (!listing_id || listing_id->empty() || listing_id->starts_with("pending-")) return std::nullopt;
  return std::string(*listing_id);
}

// Listing "42" and key "ebay_auto_use_enabled" give "listing_automation:42:ebay_auto_use_enabled".
// Neither part is checked or escaped here.
std::string listing_automation_setting_key(std::string_view listing_id, std::string_view key) {
  std::string out(kListingAutomationPrefix);
  out += listing_id;
  out += ':';
  out += key;
  return out;
}

Result<AutomationSettingValues> query_automation_setting_values(db::Connection& conn,
                                                                std::optional<std::string_view> listing_id,
                                                                std::span<const std::string_view> keys) {
  AutomationSettingValues out;
  if (keys.empty()) return out;
  const std::optional<std::string> scope = listing_setting_scope(listing_id);
  std::set<std::string, std::less<>> requested(keys.begin(), keys.end());

  // Maps each row key to the setting it supplies. try_emplace keeps the first entry, so a key
  // requested twice, or a master that is also requested, takes one placeholder.
  std::map<std::string, QueryKey> query_keys;  // ordered: bound in byte order
  for (std::string_view key : keys) {
    query_keys.try_emplace(std::string(key), QueryKey{std::string(key), false});
    if (!scope) continue;
    query_keys.try_emplace(listing_automation_setting_key(*scope, key), QueryKey{std::string(key), true});
    // A per-source switch may be decided by its master, so the master's global and listing rows
    // are fetched even when the caller did not ask for them; the last loop filters them out again.
    if (auto master = source_automation_global_key(key)) {
      query_keys.try_emplace(std::string(*master), QueryKey{std::string(*master), false});
      query_keys.try_emplace(listing_automation_setting_key(*scope, *master), QueryKey{std::string(*master), true});
    }
  }

  std::string sql = "SELECT key, value FROM settings WHERE key IN (";
  for (std::size_t i = 0; i < query_keys.size(); ++i) sql += i == 0 ? "?" : ", ?";
  sql += ")";
  auto statement = TRY(conn.prepare(sql));
  int index = 1;
  // Placeholders count from 1, and there is exactly one for each map entry, so the map must not
  // change between building the text and binding.
  for (const auto& [key, _] : query_keys) TRY(statement.bind(index++, key));

  AutomationSettingValues global;
  std::unordered_map<std::string, std::string> scoped;
  while (TRY(statement.step())) {
    db::Row row = statement.row();
    std::string key = TRY(row.text("key"));
    std::string value = TRY(row.text("value"));
    auto it = query_keys.find(key);
    if (it == query_keys.end()) continue;
    (it->second.scoped ? scoped : global)[it->second.base] = std::move(value);
  }
  // Listing rows replace global ones. The scoped map is kept, since the steps below must still
  // tell the listing's own values from global ones.
  for (auto& [key, value] : scoped) global[key] = value;

  if (scope) {
    // A global scope mode row never reaches a listing: a global "all_sources" is overwritten with
    // "per_source" here unless the listing has its own row.
    if (requested.contains(kScopeModeKey) && !scoped.contains(std::string(kScopeModeKey))) {
      global[std::string(kScopeModeKey)] = "per_source";
    }
    for (std::string_view key : keys) {
      // The listing's own row for a source switch outranks the master, so it must not be
      // overwritten below.
      if (scoped.contains(std::string(key))) continue;
      auto master = source_automation_global_key(key);
      if (!master) continue;
      // By now this entry holds the listing's master row if there is one, else the global master.
      // With a global "ebay_auto_use_enabled" of "true" and a master of "false", the result is
      // "false"; with no master row the source's global value stays.
      auto found = global.find(std::string(*master));
      if (found != global.end()) global[std::string(key)] = found->second;
    }
  }
  for (auto& [key, value] : global) {
    // Drops masters that were fetched only to decide a source switch.
    if (requested.contains(key)) out.emplace(key, std::move(value));
  }
  return out;
}

Result<AutomationSettingValues> load_automation_setting_values(db::Pool& pool, const ListingId& listing_id,
                                                               std::span<const std::string_view> keys) {
  // Returns before a connection is taken from the pool, as there is nothing to read.
  if (keys.empty()) return AutomationSettingValues{};
  auto conn = TRY(pool.acquire());
  return query_automation_setting_values(*conn, listing_id.view(), keys);
}

Result<std::optional<std::string>> read_setting_value_in_tx(db::Connection& conn, std::string_view key) {
  auto row = TRY(conn.query_one_cached("SELECT value FROM settings WHERE key = ?1 LIMIT 1", key));
  // A missing row is a successful empty result; only a failed query or column read is an error.
  if (!row) return std::optional<std::string>();
  return std::optional<std::string>(TRY(row->text("value")));
}

Result<std::optional<StoredSetting>> read_setting_with_updated_at_in_tx(db::Connection& conn, std::string_view key) {
  auto row = TRY(conn.query_one_cached("SELECT value, updated_at FROM settings WHERE key = ?1 LIMIT 1", key));
  if (!row) return std::optional<StoredSetting>();
  return std::optional<StoredSetting>(StoredSetting{TRY(row->text("value")), TRY(row->text("updated_at"))});
}

namespace {

// The single-key precedence over a row reader; `scope_mode_default` is what the
// scope mode reads as when the listing has no row of its own.
template <class T, class Read>
Result<std::optional<T>> read_listing_setting(std::optional<std::string_view> listing_id, std::string_view key,
                                              Read&& read, std::optional<T> scope_mode_default) {
  const std::optional<std::string> scope = listing_setting_scope(listing_id);
  // Without a listing scope neither the masters nor the scope mode default apply: the key's global
  // row is the answer.
  if (!scope) return read(key);
  auto own = TRY(read(listing_automation_setting_key(*scope, key)));
  if (own) return own;
  // Must come before any global read, because a global scope mode row does not count for a
  // listing.
  if (key == kScopeModeKey) return scope_mode_default;
  if (auto master = source_automation_global_key(key)) {
    auto listing_master = TRY(read(listing_automation_setting_key(*scope, *master)));
    if (listing_master) return listing_master;
    return read(*master);
  }
  return read(key);
}

}  // namespace

Result<std::optional<StoredSetting>> read_listing_automation_setting(db::Connection& conn,
                                                                     std::optional<std::string_view> listing_id,
                                                                     std::string_view key) {
  return read_listing_setting<StoredSetting>(
      listing_id, key, [&](std::string_view k) { return read_setting_with_updated_at_in_tx(conn, k); },
      std::nullopt);
}

Result<std::optional<std::string>> read_listing_automation_setting_value(db::Connection& conn,
                                                                         std::string_view listing_id,
                                                                         std::string_view key) {
  return read_listing_setting<std::string>(
      listing_id, key, [&](std::string_view k) { return read_setting_value_in_tx(conn, k); },
      std::optional<std::string>("per_source"));
}

std::vector<SourceAutoScoreSetting> resolve_source_auto_score_flags(std::string_view listing_id,
                                                                    const SettingsSnapshot& snapshot,
                                                                    std::string_view listing_master_key,
                                                                    std::span<const SourceId> sources) {
  std::vector<SourceAutoScoreSetting> out;
  out.reserve(sources.size());
  for (SourceId source : sources) {
    // The source's id text plus the suffix names its own switch. It is used twice below: under the
    // listing prefix as the first candidate and bare as the last.
    const std::string own = std::string(source_id_text(source)) + "_auto_score_enabled";
    const std::string candidates[] = {listing_automation_setting_key(listing_id, own), std::string(listing_master_key),
                                      "source_panel_auto_score_enabled", own};
    SourceAutoScoreSetting setting{source, std::nullopt, {}, {}};
    // The first candidate present in the snapshot wins, whatever its value, so a listing row
    // saying "false" beats a global master saying "true". If none is present, the source is still
    // returned, with no key and empty texts.
    for (const auto& key : candidates) {
      auto it = snapshot.find(key);
      if (it == snapshot.end()) continue;
      setting = {source, key, it->second.value, it->second.updated_at};
      break;
    }
    out.push_back(std::move(setting));
  }
  return out;
}

}  // namespace kerbonix::settings
