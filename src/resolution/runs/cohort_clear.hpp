#pragma once
// Throwing away (or retiring) a listing's stored panel scores, with the
// selection authority that those scores gave taken back in the same write.

#include <optional>
#include <string>
#include <string_view>

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "services/app_state.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::resolution::runs {

struct ScoreSnapshotClear {
  ListingId listing_id;
  std::optional<std::string> request_signature;  // wins over source_id
  std::optional<std::string> source_id;
  bool retain_calculation_snapshots = false;  // deactivate instead of delete; never for a signature
};

// A blank listing id succeeds without touching anything. After the commit the
// clear generation is raised, and a provenance refresh is scheduled when any
// source's authority was committed again. Nothing is raised or scheduled on
// failure.
Result<void> clear_resolver_panel_score_snapshots(platform::AppHandle& app, const AppState& state,
                                                  const ScoreSnapshotClear& clear);

}  // namespace kerbonix::resolution::runs
