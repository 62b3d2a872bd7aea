#pragma once
// Announcing a committed change of a listing's source data to the page. The
// change is already stored, so a failed emit is reported on standard error and
// tried once more in the background instead of failing the caller.

#include <string_view>

#include "source_coordinator/source_scope.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::source_pipeline {

// "listings:changed" for the listing with the domains listing, resolution and
// decisions. True when the emit failed and a retry was queued; the source only
// names the caller in the error line.
bool notify_listing_domains_changed(platform::AppHandle& app, std::string_view listing_id, SourceId source);

}  // namespace kerbonix::source_pipeline
