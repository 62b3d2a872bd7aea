#pragma once
// `apply_auto_fill_values`: fills a listing's fields from its Auto Fill plan.
// A plan reaches the write in one of three ways, tried in order: the prepared
// projection the front end names (written exactly as it was shown), the plan
// `get_auto_fill_plan` staged under its operation id (when rules, decisions and
// inputs are unchanged), or a fresh plan built now, rebuilt at most twice when
// the listing changes between planning and writing. Every real write runs
// under the listing's write lock in one transaction and ends in one coalesced
// provenance refresh when it applied something.

#include <cstddef>
#include <functional>
#include <string_view>

#include "auto_fill/plan/write_result.hpp"
#include "core/listing_id.hpp"
#include "db/sqlite.hpp"
#include "auto_fill/inputs/options.hpp"
#include "services/not_found.hpp"

namespace kerbonix {
struct AppState;
}
namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::auto_fill::plan {

inline constexpr std::string_view kAutoFillListingChanged =
    "Auto Fill couldn't finish because the listing changed. Try Auto Fill again.";

// The words apply writes into the timings' `snapshot_read`.
inline constexpr std::string_view kSnapshotReadOperationStaged = "operation_staged";
inline constexpr std::string_view kSnapshotReadRulesOff = "rules_off";
inline constexpr std::string_view kSnapshotReadPreparedBundle = "prepared_projection_bundle";

// Seams for tests.
struct ApplyAutoFillHooks {
  // After each fresh plan is built (the count of plans thrown away so far),
  // before the write lock is taken for it.
  std::function<void(std::size_t stale_plans)> after_fresh_plan;
};

// One attempt.
db::DbResult<AutoFillWriteResult> apply_auto_fill_values_once(platform::AppHandle& app, AppState& state,
                                                              const ListingId& listing_id,
                                                              const auto_fill::inputs::ApplyAutoFillValuesOptions& options,
                                                              const ApplyAutoFillHooks& hooks = {});

// The command: refuses an empty id, then repeats an attempt that met a locked
// database (after 35 ms, then 70 ms) unless it is a dry run.
db::DbResult<AutoFillWriteResult> apply_auto_fill_values(platform::AppHandle& app, AppState& state,
                                                         const ListingId& listing_id,
                                                         const auto_fill::inputs::ApplyAutoFillValuesOptions& options,
                                                         const ApplyAutoFillHooks& hooks = {});

}  // namespace kerbonix::auto_fill::plan
