#pragma once
// Taking back, on one listing, the values Auto Fill wrote that still stand as
// it wrote them, once Auto Fill has been switched off there (with auto-unfill
// on) or when the caller forces it. Each value is emptied through the one field
// write path with an "auto_unfilled" system clear in the ledger, in one
// immediate transaction under the listing's write lock. A switch-on the
// settings command announces while the clear runs rolls the clear back.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/listing_id.hpp"
#include "core/result.hpp"

namespace kerbonix {
struct AppState;
namespace platform {
class AppHandle;
}
namespace db {
struct ActiveDbWrite;
}
}  // namespace kerbonix

namespace kerbonix::decision_ledger {
struct ApplyFieldChange;
}

namespace kerbonix::auto_fill::inputs {
struct ClearAutoFillValuesOptions;
}  // namespace kerbonix::auto_fill::inputs

namespace kerbonix::auto_fill::plan {

struct AutoFillWriteResult;

// The whole command: the tracked write and its diagnostics, the listing's
// write lock, up to three attempts on a locked database (never for a dry run),
// and the provenance refresh after a real write.
Result<AutoFillWriteResult> clear_auto_fill_values(platform::AppHandle& app, AppState& state,
                                                   const ListingId& listing_id,
                                                   const std::optional<auto_fill::inputs::ClearAutoFillValuesOptions>& options);

// One attempt in its own transaction, the listing id not empty.
// Every way out without a commit rolls the attempt back.
Result<AutoFillWriteResult> run_auto_fill_clear(platform::AppHandle& app, AppState& state, const ListingId& listing_id,
                                                const auto_fill::inputs::ClearAutoFillValuesOptions& options,
                                                const db::ActiveDbWrite& write);

// One "auto_unfilled" clear change per (field key, current value) target,
// appended in order; every change empties its field whatever it holds.
void map_auto_unfilled_changes(std::span<const std::pair<std::string, std::string>> targets,
                               std::vector<decision_ledger::ApplyFieldChange>& changes);

}  // namespace kerbonix::auto_fill::plan
