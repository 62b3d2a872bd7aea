#pragma once
// The coalesced refresh of a listing's field provenance. Every committed change
// of a listing's resolution inputs asks for one; requests that arrive while the
// refresh runs merge into one pending entry and cost exactly one more run. The
// announcements ("listings:changed", deferred "source-results:changed", the
// field-confidence refresh) go out once, after the last run, while the task
// holds the listing's write lock, so never in the middle of another write.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "services/app_ports.hpp"
#include "services/events.hpp"

namespace kerbonix {
struct AppState;
}
namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::sources::pipeline {

using services::ListingChangeDomain;

// (source id text, projection revision): the pair's projection changed and now
// has this revision.
using SourceNotice = std::pair<std::string, std::int64_t>;

struct PendingProvenanceRefresh {
  std::uint64_t request_count = 1;  // saturates
  bool force = false;               // any merged request asked for the full projection
  std::uint8_t domains = 0;         // bit n for the domain of value n
  std::map<std::string, std::int64_t> pending_source_results;  // highest revision per source
};

struct PendingProvenanceRefreshes {
  std::mutex mutex;
  std::unordered_map<std::string, PendingProvenanceRefresh> entries;
};

// The source pipeline's state in the app.
struct SourcePipelineState {
  // Every scheduler form and the refresh task of the app share it.
  PendingProvenanceRefreshes provenance_refreshes;
};
SourcePipelineState& source_pipeline_state(const AppState& state);

// The refresh runs the app's `ports->provenance_projection_runner`.
using services::ProvenanceProjectionRunner;

// A field write or an Auto Fill run: `force` selects the full projection.
void schedule_listing_provenance_refresh(platform::AppHandle& app, const AppState& state,
                                         const ListingId& listing_id, bool force,
                                         const std::vector<ListingChangeDomain>& domains);

// Deferred source notices (a score clear, a batch selection change).
void schedule_listing_provenance_refresh(platform::AppHandle& app, const AppState& state,
                                         const ListingId& listing_id, const std::vector<SourceNotice>& notices,
                                         const std::vector<ListingChangeDomain>& domains);

// After a source finalize. False when the application state is not registered
// yet (nothing scheduled, the notice dropped): the caller announces itself.
// A blank listing id schedules nothing and answers true.
bool schedule_listing_provenance_refresh(platform::AppHandle& app, const ListingId& listing_id,
                                         std::optional<SourceNotice> notice,
                                         const std::vector<ListingChangeDomain>& domains);

// Which domains a finished run announces: a failed run drops "resolution" and
// "provenance"; a successful one drops "provenance" when "listing" is there or
// the stored projection came out byte for byte as it was. Ascending order.
std::vector<ListingChangeDomain> provenance_refresh_announced_domains(std::uint8_t domains, bool run_succeeded,
                                                                       const std::optional<std::string>& previous,
                                                                       const std::optional<std::string>& written);

}  // namespace kerbonix::sources::pipeline
