#pragma once
// Settings keys that start-up takes out of the settings table. They live in one
// place because the shipped defaults file must name none of them: seeding runs
// before the removals, so a default for any of these keys would come back at
// every start.

#include <array>
#include <string_view>

namespace kerbonix::startup {

inline constexpr std::string_view kListingAutomationPrefix = "listing_automation:";

// Settings the program stopped reading; the one-time upgrade deletes their global
// and per-listing rows, in this order.
inline constexpr std::array<std::string_view, 17> kRetiredSettingKeys = {
    "auto_apply_confidence_threshold",
    "auto_apply_enabled",
    "auto_apply_mismatched_values",
    "auto_fill_discogs",
    "auto_fill_kerboai",
    "kerboai_iterative_enrichment_enabled",
    "kerboai_iterative_max_rounds",
    "kerboai_iterative_max_stagnation_rounds",
    "kerboai_iterative_min_signal_gain",
    "source_candidate_policy_json",
    "source_lookup_policy_json",
    "source_panel_auto_clear_scores_scope",
    "source_panel_auto_use_result_consensus_enabled",
    "source_panel_auto_use_result_consensus_min_support",
    "wikidata_stopwords_enabled",
    "wikidata_stopwords_json",
    "wikidata_use_full_kerboai_title",
};

// Folded into `auto_fill_value_support_mode` and then deleted by its upgrade.
inline constexpr std::string_view kConsensusMinSupportSettingKey = "source_result_consensus_min_support";
// Deleted by the upgrade that drops the automation scope older versions seeded,
// when it holds this value (trimmed, any ASCII case).
inline constexpr std::string_view kAutomationScopeModeSettingKey = "source_panel_automation_scope_mode";
inline constexpr std::string_view kSeededAutomationScopeValue = "all_sources";
// Every key ending in one of these (ASCII case ignored) is deleted when the match
// filter is folded into the auto-use threshold.
inline constexpr std::array<std::string_view, 2> kMatchFilterKeySuffixes = {
    "match_filter_threshold",
    "match_filter_threshold_enabled",
};

// Keys that the embedded schema migrations delete (globally and per listing).
inline constexpr std::array<std::string_view, 45> kMigrationRemovedSettingKeys = {
    "auto_apply_description_template",
    "confidence_control_profile",
    "confidence_explainability_mode",
    "confidence_recommendations_enabled",
    "confirm_listing_delete",
    "confirm_photo_library_delete",
    "source_find_on_hover_default",
    "kerboai_find_on_hover",
    "discogs_find_on_hover",
    "bestbuy_find_on_hover",
    "ebay_find_on_hover",
    "wikipedia_find_on_hover",
    "wikidata_find_on_hover",
    "kerboai_auto_use_threshold",
    "ebay_auto_use_threshold",
    "discogs_auto_use_threshold",
    "bestbuy_auto_use_threshold",
    "wikipedia_auto_use_threshold",
    "wikidata_auto_use_threshold",
    "kerboai_auto_use_threshold_enabled",
    "ebay_auto_use_threshold_enabled",
    "discogs_auto_use_threshold_enabled",
    "bestbuy_auto_use_threshold_enabled",
    "wikipedia_auto_use_threshold_enabled",
    "wikidata_auto_use_threshold_enabled",
    "ebay_match_filter_threshold",
    "discogs_match_filter_threshold",
    "bestbuy_match_filter_threshold",
    "wikipedia_match_filter_threshold",
    "wikidata_match_filter_threshold",
    "ebay_match_filter_threshold_enabled",
    "discogs_match_filter_threshold_enabled",
    "bestbuy_match_filter_threshold_enabled",
    "wikipedia_match_filter_threshold_enabled",
    "wikidata_match_filter_threshold_enabled",
    "ebay_match_warning_threshold",
    "discogs_match_warning_threshold",
    "bestbuy_match_warning_threshold",
    "wikipedia_match_warning_threshold",
    "wikidata_match_warning_threshold",
    "ebay_match_warning_threshold_enabled",
    "discogs_match_warning_threshold_enabled",
    "bestbuy_match_warning_threshold_enabled",
    "wikipedia_match_warning_threshold_enabled",
    "wikidata_match_warning_threshold_enabled",
};

// The settings command deletes this key whenever it is written.
inline constexpr std::string_view kUnifiedOrchestrationSettingKey = "unified_orchestration_enabled";

// True when a global settings row `key` holding `value` would be removed by
// start-up (migrations, one-time upgrades, the credential purge, the token move)
// or by the next write of the settings command, so that seeding it as a default
// would bring it back at every start.
bool is_removed_setting(std::string_view key, std::string_view value);

}  // namespace kerbonix::startup
