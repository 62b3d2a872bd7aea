/*
 * Emits the change event for one listing at once and, if that fails, logs the error and hands a
 * single further attempt to the app's runtime. Both attempts send the same fixed list of domains.
 */
#include "source_pipeline/listing_notifications.hpp"

#include <string>
#include <vector>

#include "core/log.hpp"
#include "services/events.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"

namespace kerbonix::source_pipeline {

namespace {

const std::vector<services::ListingChangeDomain> kSourceChangeDomains = {
    services::ListingChangeDomain::Listing, services::ListingChangeDomain::Resolution, services::ListingChangeDomain::Decisions};

}  // namespace

bool notify_listing_domains_changed(platform::AppHandle& app, std::string_view listing_id, SourceId source) {
  auto emitted = services::emit_listing_domains_changed(app, listing_id, kSourceChangeDomains);
  if (emitted) return false;
  log_error("source finalize post-commit notification failed; retry queued for {} {} {}: {}", source_id_text(source),
            listing_id, services::kListingsChangedEvent, emitted.error());
  // The retry runs as its own task after the caller has moved on; one attempt only.
  app.runtime().spawn([&app, listing = std::string(listing_id), source] {
    // Uses the task's own copy of the id, since the caller's view may no longer be valid; `app` is
    // held by reference and must outlive the task.
    auto retried = services::emit_listing_domains_changed(app, listing, kSourceChangeDomains);
    if (retried) return;
    log_error("source finalize post-commit notification retry failed for {} {} {}: {}", source_id_text(source), listing,
              services::kListingsChangedEvent, retried.error());
  });
  // Says only that a retry was queued; how it ends shows in the log alone.
  return true;
}

}  // namespace kerbonix::source_pipeline
