#pragma once
// Announcing a committed change of a listing's source data to the page. The
// change is already stored, so a failed emit is reported on standard error and
// tried once more in the background instead of failing the caller.

#include <cstdint>
#include <string_view>

#include "core/listing_id.hpp"
#include "source_coordinator/source_scope.hpp"
#include "sources/pipeline/finalize_options.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::sources::pipeline {

// "listings:changed" for the listing with the domains listing, resolution and
// decisions. True when the emit failed and a retry was queued; the source only
// names the caller in the error line.
bool notify_listing_domains_changed(platform::AppHandle& app, const ListingId& listing_id, SourceId source);

// "source-results:changed" for the pair at its new projection revision. True
// when the emit failed and a retry was queued.
bool notify_source_results_changed(platform::AppHandle& app, const ListingId& listing_id, SourceId source,
                                   std::int64_t projection_revision);

// After a finalize's commit. With `refresh_provenance` the listing's refresh is
// scheduled and announces once provenance is recomputed; otherwise (or before
// the application state exists) the announcements the options ask for go out at
// once, "source-results:changed" first. Never fails.
void notify_source_finalize_committed(platform::AppHandle& app, const ListingId& listing_id, SourceId source,
                                      std::int64_t projection_revision, const SourceFinalizeOptions& options);

}  // namespace kerbonix::sources::pipeline
