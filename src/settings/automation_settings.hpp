#pragma once
// Per-listing automation settings: the keys a listing may override, the batch
// request of the settings screen and its validation, the recognition of
// listing-scoped keys, and the typed reads of stored setting texts.
//
// A listing's own value is the settings row "listing_automation:" + listing id
// + ":" + setting key; it overrides the global row of the same setting key.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/listing_id.hpp"
#include "auto_fill/model/value_support_mode.hpp"
#include "core/result.hpp"
#include "records/fields.hpp"
#include "source_coordinator/source_scope.hpp"

namespace kerbonix::settings {

inline constexpr std::string_view kListingAutomationPrefix = "listing_automation:";

// The keys a listing may hold its own value for; matched exactly.
inline constexpr std::array<std::string_view, 69> kListingScopableSettingKeys = {
    "auto_fill_extraction",
    "auto_fill_max_values_per_field",
    "auto_fill_value_support_mode",
    "auto_fill_create_custom_item_specifics",
    "auto_fill_seller_listing_details",
    "resolver_require_identifier",
    "source_panel_automation_scope_mode",
    "source_panel_auto_search_enabled",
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
    "source_panel_auto_clear_scores_when_auto_score_off",
    "source_panel_auto_clear_search_when_auto_search_off",
    "source_panel_auto_stop_using_when_auto_use_off",
    "source_panel_auto_unfill_when_auto_fill_off",
    "source_panel_auto_score_limit",
    "source_panel_auto_score_mode",
    "source_panel_auto_use_threshold",
    "source_panel_auto_use_threshold_enabled",
    "source_panel_match_warning_threshold",
    "source_panel_match_warning_threshold_enabled",
    "resolver_consensus_boost",
    "resolver_source_weights_json",
    "resolver_field_weights_json",
    "resolver_category_group_overrides_json",
    "resolver_similarity_threshold",
    "resolver_similarity_boost",
    "resolver_similarity_penalty",
    "discogs_auto_lookup_mode",
    "discogs_auto_lookup_from_kerboai",
    "discogs_auto_lookup_query_template",
    "bestbuy_auto_lookup_mode",
    "bestbuy_auto_lookup_from_kerboai",
    "bestbuy_auto_lookup_query_template",
    "wikipedia_auto_lookup_mode",
    "wikipedia_auto_lookup_from_kerboai",
    "wikipedia_auto_lookup_query_template",
    "wikidata_auto_lookup_mode",
    "wikidata_auto_lookup_from_kerboai",
    "wikidata_auto_lookup_query_template",
    "ebay_auto_lookup_mode",
    "ebay_auto_lookup_from_kerboai",
    "ebay_auto_lookup_query_template",
    "kerboai_search_on_hover",
    "discogs_search_on_hover",
    "bestbuy_search_on_hover",
    "ebay_search_on_hover",
    "wikipedia_search_on_hover",
    "wikidata_search_on_hover",
    "source_search_on_hover_default",
    "auto_fill_ebay_category",
    "auto_fill_item_specifics_on_category",
    "kerboai_multi_item_detection",
    "ebay_category_auto_apply_enabled",
    "ebay_category_confidence_threshold",
    "ebay_category_confidence_filter_threshold",
    "ebay_category_confidence_filter_threshold_enabled",
    "ebay_category_auto_query_template",
};

bool is_listing_scopable_setting_key(std::string_view key);

// Setting key to value text, a listing's own rows already in place of the
// global ones.
using AutomationSettingValues = std::unordered_map<std::string, std::string>;

// One value of the batch request: the setting key without the listing prefix.
struct AutomationSettingWrite {
  std::string key;
  std::string value;
};

// The argument `request` of set_automation_settings.
struct SetAutomationSettingsRequest {
  std::string listing_id;
  std::vector<AutomationSettingWrite> settings;
};

// The validated batch: the listing id and, in request order, each trimmed key
// with its canonical value.
struct AutomationSettingsBatch {
  ListingId listing_id;
  std::vector<AutomationSettingWrite> entries;
};

inline constexpr std::string_view kInvalidPersistedScopeMessage =
    "Automation settings batch requires one valid persisted listing scope.";
inline constexpr std::string_view kEmptyBatchMessage = "Automation settings batch must contain at least one setting.";
inline constexpr std::string_view kUnsupportedKeyMessagePrefix = "Unsupported listing automation setting key: ";
inline constexpr std::string_view kDuplicateKeyMessage = "Automation settings batch contains a duplicate setting key.";
inline constexpr std::string_view kInvalidSupportModeMessage =
    "Automation settings batch contains an invalid value support mode.";
inline constexpr std::string_view kInvalidBooleanMessage =
    "Automation settings batch contains an invalid boolean value.";
inline constexpr std::string_view kInvalidLookupModeMessage =
    "Automation settings batch contains an invalid source Auto search mode.";
inline constexpr std::string_view kInvalidScopeModeMessage =
    "Automation settings batch contains an invalid source automation scope mode.";

// The first rule the request breaks, else the batch to write: the request's
// listing id as the command read it, and its settings.
Result<AutomationSettingsBatch> normalize_automation_settings_batch(const ListingId& listing_id,
                                                                    std::span<const AutomationSettingWrite> settings);

// The id of a listing that exists in the database: not empty, not a
// "pending-" draft, not "last_used", without ":".
Result<ListingId> validate_persisted_listing_scope(const ListingId& listing_id);
// The same rules for an id that was trimmed where it was received.
bool is_persisted_listing_scope(std::string_view trimmed_id);

struct ListingAutomationSettingKey {
  std::string listing_id;  // trimmed
  std::string setting_key;
};
// The listing and setting of a "listing_automation:" key, when the listing is a
// persisted one and the setting listing-scopable.
std::optional<ListingAutomationSettingKey> parse_listing_automation_setting_key(std::string_view key);
// The same for a key that was trimmed where it was received.
std::optional<ListingAutomationSettingKey> parse_trimmed_listing_automation_setting_key(std::string_view trimmed_key);

// A per-source switch's global switch: "<source>_auto_score_enabled" →
// "source_panel_auto_score_enabled", "<source>_auto_use_enabled" →
// "source_panel_auto_use_enabled", for the six source ids exactly.
std::optional<std::string_view> source_automation_global_key(std::string_view key);

// False only when the scope mode says "all_sources".
bool is_per_source_automation_scope(const AutomationSettingValues& values);

struct ThresholdSettingValue {
  double value = 0.0;            // 0..100
  double effective_value = 0.0;  // value when enabled, else 0
  bool enabled = false;
};
ThresholdSettingValue read_threshold_setting(const AutomationSettingValues& values, std::string_view value_key,
                                             std::string_view enabled_key, double default_value, bool default_enabled);

struct SourceMatchThreshold {
  bool enabled = false;
  double value = 0.0;
  friend bool operator==(const SourceMatchThreshold&, const SourceMatchThreshold&) = default;
};
// The auto-use threshold and the older match filter taken together.
SourceMatchThreshold effective_source_match_threshold(const AutomationSettingValues& values);

// The support mode, with the retired minimum source count deciding when the
// mode is absent, unknown or agreeing_sources.
auto_fill::model::AutoFillValueSupportMode effective_value_support_mode(std::optional<std::string_view> mode_text,
                                                                 std::optional<std::string_view> legacy_text);
auto_fill::model::AutoFillValueSupportMode read_effective_value_support_mode(const AutomationSettingValues& values);

// Each named source once, in the order kerboai, discogs, bestbuy, wikipedia,
// wikidata, ebay; "Unsupported source id: " + the text for the first that names
// no source.
Result<std::vector<SourceId>> parse_source_id_list(std::span<const std::string> texts);

}  // namespace kerbonix::settings

namespace kerbonix::records {

template <>
inline constexpr auto kFields<settings::AutomationSettingWrite> =
    fields("AutomationSettingWrite", field("key", &settings::AutomationSettingWrite::key),
           field("value", &settings::AutomationSettingWrite::value));

template <>
inline constexpr auto kFields<settings::SetAutomationSettingsRequest> =
    fields("SetAutomationSettingsRequest", field("listingId", &settings::SetAutomationSettingsRequest::listing_id),
           field("settings", &settings::SetAutomationSettingsRequest::settings));

}  // namespace kerbonix::records
