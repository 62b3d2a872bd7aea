#pragma once
// The one-time settings upgrades, each guarded by its marker setting. Start-up
// runs them through run_settings_upgrades_first_group and
// run_settings_upgrades_second_group; they are declared here one by one so that
// each can be exercised on its own.

#include <string_view>

#include "core/result.hpp"

namespace kerbonix::db {
class Pool;
}  // namespace kerbonix::db

namespace kerbonix::startup {
using db::Pool;

inline constexpr std::string_view kResolverMinSourcesMarker = "automation_scoring_restrictions_default_v2";
inline constexpr std::string_view kConsensusMinSupportMarker = "auto_fill_min_source_support_default_v1";
inline constexpr std::string_view kSeededAutomationScopeMarker = "source_automation_scope_seed_removed_v1";
inline constexpr std::string_view kRetiredSettingKeysMarker = "retired_setting_keys_removed_v1";
inline constexpr std::string_view kMatchFilterFoldMarker = "source_panel_match_filter_folded_into_auto_use_v1";
inline constexpr std::string_view kValueSupportFoldMarker = "auto_fill_safety_step_folded_v1";
inline constexpr std::string_view kEbayCategoryQueryTemplateMarker = "default_ebay_category_query_template_v2_seeded";

inline constexpr std::string_view kDefaultEbayCategoryQueryTemplate = "{{brand}} {{product_type}} {{model}}";

// First group, in start-up order.
Result<void> raise_resolver_min_sources_default(Pool& pool);
Result<void> raise_consensus_min_support_when_disabled(Pool& pool);
Result<void> remove_seeded_automation_scope(Pool& pool);
Result<void> remove_retired_setting_keys(Pool& pool);

// Second group, in start-up order.
Result<void> fold_match_filter_into_auto_use(Pool& pool);
Result<void> fold_consensus_into_value_support_mode(Pool& pool);
Result<void> seed_default_ebay_category_query_template(Pool& pool);

}  // namespace kerbonix::startup
