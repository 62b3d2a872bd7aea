/*
 * Sends out the announcements that follow a committed source finalize. Because the result is
 * already stored, a failed announcement is logged rather than returned as an error. The finalize
 * entry point first tries to hand the announcements to a scheduled provenance refresh and
 * otherwise emits them directly. Direct emits share one helper, which tries on the calling thread
 * and queues a single retry.
 */
#include "sources/pipeline/listing_notifications.hpp"

#include <fmt/format.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/log.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"
#include "services/events.hpp"
#include "sources/pipeline/provenance_refresh.hpp"

namespace kerbonix::sources::pipeline {

namespace {

const std::vector<services::ListingChangeDomain> kSourceChangeDomains = {
    services::ListingChangeDomain::Listing, services::ListingChangeDomain::Resolution,
    services::ListingChangeDomain::Decisions};

// Emits once; on failure reports it and queues one more attempt, which runs
// after a single yield to the scheduler. True when a retry was queued.
bool emit_or_retry(platform::AppHandle& app, std::string_view event, const ListingId& listing_id, SourceId source,
                   std::function<Result<void>(platform::AppHandle&, const std::string&)> emit) {
  // An owned copy, because the queued retry can run after the caller's `listing_id` is gone.
  std::string listing(listing_id.str());
  auto emitted = emit(app, listing);
  if (emitted) return false;
  log_error("source finalize post-commit notification failed; retry queued for {} {} {}: {}", source_id_text(source),
            listing, event, emitted.error().message);
  // Built before `listing` is moved into the closure below.
  std::string what = fmt::format("the repeated \"{}\" announcement for listing {}", event, listing);
  // The closure owns its event name, listing and emitter, but holds `app` by reference, so the app
  // handle must outlive the queued task.
  app.runtime().spawn_follow_up(std::move(what), [&app, event = std::string(event), listing = std::move(listing),
                                                  source, emit = std::move(emit)] {
    std::this_thread::yield();
    // The last attempt: a second failure is logged and the announcement is given up.
    auto retried = emit(app, listing);
    if (retried) return;
    log_error("source finalize post-commit notification retry failed for {} {} {}: {}", source_id_text(source),
              listing, event, retried.error().message);
  });
  return true;
}

}  // namespace

bool notify_listing_domains_changed(platform::AppHandle& app, const ListingId& listing_id, SourceId source) {
  return emit_or_retry(app, services::kListingsChangedEvent, listing_id, source,
                       [](platform::AppHandle& handle, const std::string& listing) {
                         return services::emit_listing_domains_changed(handle, listing, kSourceChangeDomains);
                       });
}

bool notify_source_results_changed(platform::AppHandle& app, const ListingId& listing_id, SourceId source,
                                   std::int64_t projection_revision) {
  // The revision is captured by value, so a retry announces the same revision as the first
  // attempt.
  return emit_or_retry(app, services::kSourceResultsChangedEvent, listing_id, source,
                       [source, projection_revision](platform::AppHandle& handle, const std::string& listing) {
                         return services::emit_source_results_changed(handle, listing, source_id_text(source),
                                                                      projection_revision);
                       });
}

void notify_source_finalize_committed(platform::AppHandle& app, const ListingId& listing_id, SourceId source,
                                      std::int64_t projection_revision, const SourceFinalizeOptions& options) {
  if (options.refresh_provenance) {
    std::optional<SourceNotice> notice;
    // Without this the notice stays empty, and the refresh is scheduled with no source result to
    // announce.
    if (options.announce_source_results) notice = SourceNotice{std::string(source_id_text(source)), projection_revision};
    std::vector<ListingChangeDomain> domains =
        options.announce_listings ? kSourceChangeDomains
                                  : std::vector<ListingChangeDomain>{ListingChangeDomain::Provenance};
    // Once the refresh is scheduled it has been given the announcements, and returning here keeps
    // them from going out twice. If it is not scheduled, the direct path below takes over; it uses
    // `source` and `projection_revision`, as `notice` has been moved from.
    if (schedule_listing_provenance_refresh(app, listing_id, std::move(notice), domains)) return;
  }
  // The returned flag only says that a retry was queued, which needs no action here, so the
  // listing announcement follows either way.
  if (options.announce_source_results) (void)notify_source_results_changed(app, listing_id, source, projection_revision);
  if (options.announce_listings) (void)notify_listing_domains_changed(app, listing_id, source);
}

}  // namespace kerbonix::sources::pipeline
