#pragma once
// What a listing's automation may use: the auto-use threshold of each source
// whose auto use is on, and the active score cohort whose scores authorise
// automatic selections.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "settings/automation_settings.hpp"
#include "settings/source_automation_gates.hpp"
#include "sources/pipeline/selection_evaluation.hpp"

namespace kerbonix::settings {

// The effective threshold (the configured percent when enabled, else 0) for
// the sources whose auto-use gate is on, or for all six when none is.
sources::pipeline::SourceAutoUseThresholds build_source_auto_use_thresholds(const AutomationSettingValues& settings,
                                                                          const SourceAvailability& availability);

Result<sources::pipeline::SourceAutoUseThresholds> load_source_auto_use_thresholds(db::Pool& pool,
                                                                                 std::string_view listing_id);

// The members of the listing's newest active score request, with the
// listing's thresholds and the families of its available sources.
Result<sources::pipeline::SelectionAuthorityContext> load_selection_score_cohort(
    db::Connection& conn, std::string_view listing_id, const SourceAvailability& availability,
    const AutomationSettingValues& settings);

// A stored source result that automatic use would change, with that change.
struct ConfidenceSourceResult {
  sources::pipeline::SourceResultSnapshot snapshot;
  std::string source_id;
  std::string updated_at;
  std::int64_t material_revision = 0;
  std::int64_t authority_revision = 1;          // 1 without an authority row
  std::int64_t based_on_material_revision = 0;  // the material revision without one
};

// Re-evaluates the listing's stored results against its score cohort as
// automation would use them: `switched_sources` ignore their cleared
// overrides, `stopping_sources` have their selections withdrawn. Only results
// that would change come back.
Result<std::vector<ConfidenceSourceResult>> load_source_field_values_for_confidence(
    db::Pool& pool, std::string_view listing_id, const AutomationSettingValues& settings,
    const std::set<SourceId>& switched_sources, const std::set<SourceId>& stopping_sources);

}  // namespace kerbonix::settings
