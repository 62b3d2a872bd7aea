#pragma once
// Reads of the automation settings with a listing's own rows taken into
// account. A listing's row ("listing_automation:<id>:<key>") wins over the
// global row; within a listing the per-source switches follow their master
// switch whenever the master has a row, and the scope mode is "per_source"
// unless the listing chose one itself. Drafts ("pending-…") and blank ids have
// no rows of their own and read the global values only.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "settings/automation_settings.hpp"

namespace kerbonix::settings {

// The switches the automation gates ask for, in the order they are requested.
inline constexpr std::array<std::string_view, 15> kSourceAutomationGateKeys = {
    "source_panel_automation_scope_mode",
    "source_panel_auto_score_enabled",
    "source_panel_auto_use_enabled",
    "kerboai_auto_score_enabled",
    "kerboai_auto_use_enabled",
    "discogs_auto_score_enabled",
    "discogs_auto_use_enabled",
    "bestbuy_auto_score_enabled",
    "bestbuy_auto_use_enabled",
    "wikipedia_auto_score_enabled",
    "wikipedia_auto_use_enabled",
    "wikidata_auto_score_enabled",
    "wikidata_auto_use_enabled",
    "ebay_auto_score_enabled",
    "ebay_auto_use_enabled",
};

// The gate switches followed by the auto-use threshold and its switch: what the
// selection commands and the auto-use thresholds read.
std::vector<std::string_view> source_auto_use_setting_keys();

// The listing id when it may have rows of its own. Ids reach here as they were
// read at the edge (or from the program's tables) and are taken as they are.
std::optional<std::string> listing_setting_scope(std::optional<std::string_view> listing_id);

// "listing_automation:" + listing id + ":" + key.
std::string listing_automation_setting_key(std::string_view listing_id, std::string_view key);

// The requested keys that have a value, each once. One statement; none for an
// empty key list. Runs on the caller's connection or transaction.
Result<AutomationSettingValues> query_automation_setting_values(db::Connection& conn,
                                                                std::optional<std::string_view> listing_id,
                                                                std::span<const std::string_view> keys);
// The same on a connection of its own; an empty id reads the global values.
Result<AutomationSettingValues> load_automation_setting_values(db::Pool& pool, const ListingId& listing_id,
                                                               std::span<const std::string_view> keys);

Result<std::optional<std::string>> read_setting_value_in_tx(db::Connection& conn, std::string_view key);

struct StoredSetting {
  std::string value;
  std::string updated_at;
  friend bool operator==(const StoredSetting&, const StoredSetting&) = default;
};
Result<std::optional<StoredSetting>> read_setting_with_updated_at_in_tx(db::Connection& conn, std::string_view key);

// One key under the same precedence, one statement at a time; the row that
// supplied the value gives its time stamp. The scope mode without a listing row
// has no row, so no value here.
Result<std::optional<StoredSetting>> read_listing_automation_setting(db::Connection& conn,
                                                                     std::optional<std::string_view> listing_id,
                                                                     std::string_view key);
// The same for the value alone; the scope mode without a listing row reads "per_source".
Result<std::optional<std::string>> read_listing_automation_setting_value(db::Connection& conn,
                                                                         std::string_view listing_id,
                                                                         std::string_view key);

struct SourceAutoScoreSetting {
  SourceId source = SourceId::kerboai;
  std::optional<std::string> key;  // the row that decides; absent when none exists
  std::string value;
  std::string updated_at;
  friend bool operator==(const SourceAutoScoreSetting&, const SourceAutoScoreSetting&) = default;
};
using SettingsSnapshot = std::unordered_map<std::string, StoredSetting>;
// Which row decides each source's auto-score switch for the listing: its
// listing row, the listing's master row, the global master row, its global row.
std::vector<SourceAutoScoreSetting> resolve_source_auto_score_flags(std::string_view listing_id,
                                                                    const SettingsSnapshot& snapshot,
                                                                    std::string_view listing_master_key,
                                                                    std::span<const SourceId> sources);

}  // namespace kerbonix::settings
