#pragma once
// The one publishing worker: passes of at most five staged listings, oldest
// first, each claimed, checked and submitted to eBay (one listing verified and
// added, two to five in one AddItems call per eBay site), until a pass finds
// nothing to do.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "services/app_state.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::ebay::publishing {

inline constexpr std::string_view kPublishJobType = "publish";
inline constexpr std::size_t kPublishPassSize = 5;

// Starts the worker unless one runs (the flag of AppState, set by one
// compare-and-swap). It runs detached, counted as the command's follow-up work.
void ensure_publish_worker_running(platform::AppHandle& app, AppState& state);

// The worker's body: runs passes until one selects nothing, then clears the
// flag; a listing staged meanwhile is picked up by one more look.
void run_publish_worker(platform::AppHandle& app, AppState state);

// ---- pieces, for tests and the benchmark ----
// The worker's end after an empty pass: clears the flag, then looks once more
// and answers true (the flag set again) when work waits and no other worker
// took the flag meanwhile.
bool finish_publish_worker(AppState& state);
// The selection of one pass: ?1 the pass size.
std::string_view publish_pass_selection_sql();
// The ids of the next pass, oldest `updated_at` first.
Result<std::vector<std::string>> select_publish_pass(db::Pool& pool);

}  // namespace kerbonix::ebay::publishing
