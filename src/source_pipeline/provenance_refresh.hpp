#pragma once
// Refreshing what the page shows about a listing's field provenance after an
// input of field resolution changed (its template, field sources, marketplace
// or value fields). Never fails towards the caller: the change it follows is
// already committed.

#include <string_view>
#include <vector>

#include "services/events.hpp"

namespace kerbonix {
struct AppState;
}
namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::source_pipeline {

using services::ListingChangeDomain;

// A blank id does nothing. Otherwise asks for the listing's field-confidence
// refresh and announces "listings:changed" with the requested domains less
// "resolution"; nothing when no domain remains. `force` asks for a refresh even
// when nothing seems stale.
void schedule_listing_provenance_refresh(platform::AppHandle& app, const AppState& state,
    std::string_view listing_id, bool force, const std::vector<ListingChangeDomain>& domains);

}  // namespace kerbonix::source_pipeline
