/*
 * Carries settings that older builds stored over to the current keys and values, each step skipped
 * once its marker is set. The two folds gather global and listing rows, work out what each scope
 * had in effect, write that under the keys that stay and then delete the old rows, all in one
 * transaction with the marker. The first group has to run first: the consensus fold reads the
 * minimum support that raise_consensus_min_support_when_disabled may have changed.
 */
#include "startup/settings/settings_upgrades.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/setting_words.hpp"
#include "core/clock.hpp"
#include "startup/settings/retired_setting_keys.hpp"
#include "startup/settings/settings_markers.hpp"
#include "services/secure_setting.hpp"
#include "settings/automation_settings.hpp"
#include "common/setting_text.hpp"
#include "db/sqlite.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix::startup {

// Start-up steps work in the database layer's terms.
using namespace db;
using namespace common;
namespace {

using common::AutoFillValueSupportMode;

constexpr std::string_view kAutoUseThresholdKey = "source_panel_auto_use_threshold";
constexpr std::string_view kAutoUseThresholdEnabledKey = "source_panel_auto_use_threshold_enabled";
constexpr std::string_view kMatchFilterThresholdKey = "source_panel_match_filter_threshold";
constexpr std::string_view kMatchFilterThresholdEnabledKey = "source_panel_match_filter_threshold_enabled";
constexpr std::string_view kValueSupportModeKey = "auto_fill_value_support_mode";
constexpr std::string_view kConsensusEnabledKey = "source_result_consensus_enabled";
constexpr std::string_view kEbayCategoryQueryTemplateKey = "ebay_category_auto_query_template";
constexpr double kDefaultThreshold = 70.0;

constexpr std::string_view kUpsertSql =
    "INSERT INTO settings (key, value, updated_at)\n"
    "       VALUES (?1, ?2, ?3)\n"
    "       ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at";

// Runs `body` inside a plain deferred transaction on `conn`; any failure rolls
// the whole of it back.
template <class Body>
Result<void> in_transaction(Connection& conn, Body&& body) {
  TRY_VOID(conn.exec("BEGIN"));
  Result<void> outcome = body();
  if (outcome) {
    if (auto committed = conn.exec("COMMIT"); !committed) outcome = fail(committed.error());
  }
  // Some SQLite errors end the transaction by themselves, and a ROLLBACK would then fail. Its
  // result is dropped so that the caller gets the first error.
  if (!outcome && conn.in_transaction()) (void)conn.exec("ROLLBACK");
  return outcome;
}

// Setting key to value text, for one scope.
using settings::AutomationSettingValues;
using Threshold = settings::SourceMatchThreshold;

// Raw value texts of the keys a fold works on. Listing rows are kept under the bare setting key,
// so a listing's map can be laid straight over the global one.
struct GroupedSettings {
  AutomationSettingValues global;
  // Listing id to that listing's own rows; std::map keeps ascending byte order.
  std::map<std::string, AutomationSettingValues> listings;
};

bool is_one_of(std::span<const std::string_view> keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Rows for keys outside `own_keys` are dropped here, which lets the queries fetch every row with
// the listing prefix.
GroupedSettings group_settings_rows(const std::vector<Row>& rows, std::span<const std::string_view> own_keys) {
  GroupedSettings grouped;
  for (const Row& row : rows) {
    const std::string key = row.get_text("key");
    const std::string value = row.get_text("value");
    if (is_one_of(own_keys, key)) {
      grouped.global[key] = value;
      continue;
    }
    if (!key.starts_with(kListingAutomationPrefix)) continue;
    const std::string_view rest = std::string_view(key).substr(kListingAutomationPrefix.size());
    // The id ends at the first colon: "listing_automation:42:source_panel_auto_use_threshold"
    // belongs to listing 42. With "a:b" in place of 42 the setting key would read
    // "b:source_panel_auto_use_threshold", which is no own key, so the row is dropped.
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view setting_key = rest.substr(colon + 1);
    if (!is_one_of(own_keys, setting_key)) continue;
    grouped.listings[std::string(rest.substr(0, colon))][std::string(setting_key)] = value;
  }
  return grouped;
}

// A listing scope is worked on only when it names a persisted listing exactly as
// stored: no surrounding white space, not empty, not a pending or "last_used"
// scope, no colon.
bool is_accepted_listing_scope(std::string_view id) {
  const std::string_view trimmed = trim_unicode_whitespace(id);
  if (trimmed.empty() || trimmed.starts_with("pending-") || trimmed == "last_used" ||
      trimmed.find(':') != std::string_view::npos) {
    return false;
  }
  return trimmed == id;
}

// On a shared key `over` wins. `base` is a copy, so the caller's global map stays as it was for
// the next listing.
AutomationSettingValues overlay(AutomationSettingValues base, const AutomationSettingValues& over) {
  for (const auto& [key, value] : over) base[key] = value;
  return base;
}

AutomationSettingValues without_match_filter(AutomationSettingValues values) {
  values.erase(std::string(kMatchFilterThresholdKey));
  values.erase(std::string(kMatchFilterThresholdEnabledKey));
  return values;
}

std::string listing_scoped_key(std::string_view listing_id, std::string_view setting_key) {
  std::string key(kListingAutomationPrefix);
  key += listing_id;
  key += ':';
  key += setting_key;
  return key;
}

Threshold current_auto_use(const AutomationSettingValues& values) {
  const auto auto_use =
      settings::read_threshold_setting(values, kAutoUseThresholdKey, kAutoUseThresholdEnabledKey, kDefaultThreshold, true);
  return {auto_use.enabled, auto_use.value};
}

// A one-statement upgrade behind its marker: skipped once the marker is set;
// otherwise the statement runs with the step's time stamp as ?1 and `params`
// from ?2 on, and the marker is written with the same time.
template <class... Params>
Result<void> run_marked_statement(Pool& pool, std::string_view marker, std::string_view sql, const Params&... params) {
  if (TRY(settings_marker_is_set(pool, marker))) return {};
  const std::string now = now_rfc3339();
  auto conn = TRY(pool.acquire());
  // The statement and the marker commit separately. If the marker write fails, the statement runs
  // again at the next start; those passed here no longer match rows they have already changed or
  // deleted.
  TRY(conn->execute(sql, now, params...));
  return mark_settings_upgrade_done(*conn, marker, now);
}

}  // namespace

// Only a stored 1 is raised; a missing row is not created. Without the marker, a 1 chosen later
// would become 2 at every start.
Result<void> raise_resolver_min_sources_default(Pool& pool) {
  return run_marked_statement(pool, kResolverMinSourcesMarker,
                              "UPDATE settings\n"
                              "            SET value = '2', updated_at = ?1\n"
                              "          WHERE key = 'resolver_min_sources'\n"
                              "            AND TRIM(value) = '1'");
}

// Touches the global row alone, and only where consensus is stored as off: with no row for the
// enabled flag, EXISTS is false and the minimum stays.
Result<void> raise_consensus_min_support_when_disabled(Pool& pool) {
  return run_marked_statement(pool, kConsensusMinSupportMarker,
                              "UPDATE settings\n"
                              "            SET value = '2', updated_at = ?1\n"
                              "          WHERE key = ?2\n"
                              "            AND EXISTS (\n"
                              "              SELECT 1\n"
                              "                FROM settings enabled\n"
                              "               WHERE enabled.key = ?3\n"
                              "                 AND LOWER(TRIM(enabled.value)) IN ('0', 'false', 'no', 'off')\n"
                              "            )",
                              kConsensusMinSupportSettingKey, kConsensusEnabledKey);
}

// The time stamp is bound as ?1 though the DELETE has no use for it, so its own values start at
// ?2. SQLite counts parameters up to the highest number, which keeps the unused first one
// bindable.
Result<void> remove_seeded_automation_scope(Pool& pool) {
  return run_marked_statement(pool, kSeededAutomationScopeMarker,
                              "DELETE FROM settings\n"
                              "          WHERE key = ?2\n"
                              "            AND LOWER(TRIM(value)) = ?3",
                              kAutomationScopeModeSettingKey, kSeededAutomationScopeValue);
}

Result<void> remove_retired_setting_keys(Pool& pool) {
  if (TRY(settings_marker_is_set(pool, kRetiredSettingKeysMarker))) return {};
  auto conn = TRY(pool.acquire());
  return in_transaction(*conn, [&]() -> Result<void> {
    // The second branch finds listing rows by their ending. For "auto_fill_discogs", 17 characters
    // long, it compares the last 18 characters with ":auto_fill_discogs"; the colon keeps a longer
    // key with the same ending from matching. In a LIKE, each underscore would match any
    // character.
    for (std::string_view key : kRetiredSettingKeys) {
      TRY(conn->execute(
          "DELETE FROM settings\n"
          "              WHERE key = ?1\n"
          "                 OR (\n"
          "                   substr(key, 1, length(?2)) = ?2\n"
          "                   AND substr(key, -(length(?1) + 1)) = ':' || ?1\n"
          "                 )",
          key, kListingAutomationPrefix));
    }
    return mark_settings_upgrade_done(*conn, kRetiredSettingKeysMarker, now_rfc3339());
  });
}

Result<void> fold_match_filter_into_auto_use(Pool& pool) {
  if (TRY(settings_marker_is_set(pool, kMatchFilterFoldMarker))) return {};
  auto conn = TRY(pool.acquire());
  return in_transaction(*conn, [&]() -> Result<void> {
    static constexpr std::array<std::string_view, 4> kKeys = {
        kAutoUseThresholdKey, kAutoUseThresholdEnabledKey, kMatchFilterThresholdKey, kMatchFilterThresholdEnabledKey};
    const auto rows = TRY(conn->query(
        "SELECT key, value FROM settings\n"
        "          WHERE key IN (?1, ?2, ?3, ?4)\n"
        "             OR substr(key, 1, length(?5)) = ?5",
        kKeys[0], kKeys[1], kKeys[2], kKeys[3], kListingAutomationPrefix));
    const GroupedSettings grouped = group_settings_rows(rows, kKeys);
    const std::string now = now_rfc3339();

    struct Write {
      std::string listing_id;  // empty for the global setting
      Threshold threshold;
    };
    std::vector<Write> writes;

    // The global auto-use pair takes over the combined outcome; `base` is what
    // listings inherit once that is done.
    const Threshold global_effective = settings::effective_source_match_threshold(grouped.global);
    AutomationSettingValues base = without_match_filter(grouped.global);
    // `base` now shows the global scope without its match filter rows. If that already yields the
    // combined outcome nothing is written; otherwise `base` is updated too, since the listings
    // below must be compared with the new global values.
    if (current_auto_use(base) != global_effective) {
      writes.push_back({std::string(), global_effective});
      base[std::string(kAutoUseThresholdKey)] = format_plain_number(global_effective.value);
      base[std::string(kAutoUseThresholdEnabledKey)] = global_effective.enabled ? "true" : "false";
    }
    for (const auto& [listing_id, own] : grouped.listings) {
      // A refused scope gets no write, but the DELETE further down still takes its match filter
      // rows.
      if (!is_accepted_listing_scope(listing_id)) continue;
      // `effective` uses the old global rows, match filter included; `inherited` is what the
      // listing would get after the fold. Say the global outcome is 80, enabled, and the listing
      // has only match filter rows: it inherits 80, so an enabled outcome of 80 needs no write,
      // while one of 85 gives the listing its own pair.
      const Threshold effective = settings::effective_source_match_threshold(overlay(grouped.global, own));
      const Threshold inherited = current_auto_use(overlay(base, without_match_filter(own)));
      if (inherited != effective) writes.push_back({listing_id, effective});
    }

    for (const Write& write : writes) {
      const auto key_for = [&](std::string_view setting_key) {
        return write.listing_id.empty() ? std::string(setting_key) : listing_scoped_key(write.listing_id, setting_key);
      };
      const std::array<std::pair<std::string, std::string>, 2> pairs = {{
          {key_for(kAutoUseThresholdKey), format_plain_number(write.threshold.value)},
          {key_for(kAutoUseThresholdEnabledKey), write.threshold.enabled ? "true" : "false"},
      }};
      for (const auto& [key, value] : pairs) {
        TRY(conn->execute(
            "INSERT INTO settings (key, value, updated_at)\n"
            "           VALUES (?1, ?2, ?3)\n"
            "           ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
            key, value, now));
      }
    }
    // The underscores are escaped because a bare one matches any character in LIKE. The leading %
    // takes in source-specific and listing keys as well.
    TRY_VOID(conn->exec(
        "DELETE FROM settings\n"
        "          WHERE key LIKE '%match\\_filter\\_threshold' ESCAPE '\\'\n"
        "             OR key LIKE '%match\\_filter\\_threshold\\_enabled' ESCAPE '\\'"));
    return mark_settings_upgrade_done(*conn, kMatchFilterFoldMarker, now);
  });
}

Result<void> fold_consensus_into_value_support_mode(Pool& pool) {
  if (TRY(settings_marker_is_set(pool, kValueSupportFoldMarker))) return {};
  auto conn = TRY(pool.acquire());
  return in_transaction(*conn, [&]() -> Result<void> {
    static constexpr std::array<std::string_view, 2> kKeys = {kValueSupportModeKey, kConsensusMinSupportSettingKey};
    const auto rows = TRY(conn->query(
        "SELECT key, value FROM settings\n"
        "          WHERE key IN (?1, ?2)\n"
        "             OR substr(key, 1, length(?3)) = ?3",
        kKeys[0], kKeys[1], kListingAutomationPrefix));
    const GroupedSettings grouped = group_settings_rows(rows, kKeys);

    std::vector<std::pair<std::string, AutoFillValueSupportMode>> writes;  // key, mode
    // With neither global row stored, nothing is written, so a default does not turn into a stored
    // choice.
    if (!grouped.global.empty()) {
      writes.emplace_back(std::string(kValueSupportModeKey), settings::read_effective_value_support_mode(grouped.global));
    }
    // A listing is here only if it has a row for one of the two keys. Its mode is written even
    // when it equals the global one, unlike the thresholds above.
    for (const auto& [listing_id, own] : grouped.listings) {
      if (!is_accepted_listing_scope(listing_id)) continue;
      writes.emplace_back(listing_scoped_key(listing_id, kValueSupportModeKey),
                          settings::read_effective_value_support_mode(overlay(grouped.global, own)));
    }

    const std::string now = now_rfc3339();
    for (const auto& [key, mode] : writes) {
      TRY(conn->execute(kUpsertSql, key, common::auto_fill_value_support_mode_text(mode), now));
    }
    // Has to follow the query above, which needs the old minimum. Listing rows go too, those of
    // refused scopes included.
    TRY(conn->execute(
        "DELETE FROM settings\n"
        "          WHERE key = ?1\n"
        "             OR (\n"
        "               substr(key, 1, length(?2)) = ?2\n"
        "               AND substr(key, -(length(?1) + 1)) = ':' || ?1\n"
        "             )",
        kConsensusMinSupportSettingKey, kListingAutomationPrefix));
    return mark_settings_upgrade_done(*conn, kValueSupportFoldMarker, now);
  });
}

// A template of the user's own is kept, yet the marker is set all the same, so this step does not
// refill a template emptied later.
Result<void> seed_default_ebay_category_query_template(Pool& pool) {
  if (TRY(settings_marker_is_set(pool, kEbayCategoryQueryTemplateMarker))) return {};
  auto conn = TRY(pool.acquire());
  const auto row = TRY(conn->query_one("SELECT value FROM settings WHERE key = ?1", kEbayCategoryQueryTemplateKey));
  const std::optional<std::string> stored = row ? row->opt_text("value") : std::nullopt;
  const std::string_view trimmed = stored ? trim_unicode_whitespace(*stored) : std::string_view();
  // An empty template and the earlier default give way to the current default.
  const bool replace = !stored || trimmed.empty() || trimmed == "{{brand}} {{product_type}}";
  const std::string now = now_rfc3339();
  if (replace) TRY(conn->execute(kUpsertSql, kEbayCategoryQueryTemplateKey, kDefaultEbayCategoryQueryTemplate, now));
  // The two writes commit separately, template first. If this one fails, the next start finds the
  // current default, which is neither empty nor the earlier text, and only sets the marker.
  TRY(conn->execute(kUpsertSql, kEbayCategoryQueryTemplateMarker, "true", now));
  return {};
}

}  // namespace kerbonix::startup
