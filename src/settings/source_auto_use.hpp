#pragma once
// What a listing's automation may use: the auto-use threshold of each source
// whose auto use is on, and the active score cohort whose scores authorise
// automatic selections.

#include <string_view>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "settings/automation_settings.hpp"
#include "settings/source_automation_gates.hpp"
#include "source_pipeline/selection_evaluation.hpp"

namespace kerbonix::settings {

// The effective threshold (the configured percent when enabled, else 0) for
// the sources whose auto-use gate is on, or for all six when none is.
source_pipeline::SourceAutoUseThresholds build_source_auto_use_thresholds(const AutomationSettingValues& settings,
                                                                          const SourceAvailability& availability);

Result<source_pipeline::SourceAutoUseThresholds> load_source_auto_use_thresholds(db::Pool& pool,
                                                                                 std::string_view listing_id);

// The members of the listing's newest active score request, with the
// listing's thresholds and the families of its available sources.
Result<source_pipeline::SelectionAuthorityContext> load_selection_score_cohort(
    db::Connection& conn, std::string_view listing_id, const SourceAvailability& availability,
    const AutomationSettingValues& settings);

}  // namespace kerbonix::settings
