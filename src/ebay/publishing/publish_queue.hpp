#pragma once
// The publishing queue: staging a listing for the publishing worker, taking a
// staged one out again, and picking up after a restart what a previous run left
// queued or in flight. Staging is the one way into "publish_staged" and the
// resume the one way back, so a listing that eBay already holds, or one the
// worker is submitting, is never handed to the worker a second time.

#include <string_view>
#include <vector>

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "services/app_state.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::ebay::publishing {

inline constexpr std::string_view kPublishAlreadyInProgress =
    "Publishing is already in progress. Wait for it to finish.";
inline constexpr std::string_view kListingAlreadyLive =
    "This listing is already live on eBay. Revise it, or end it before publishing again.";
inline constexpr std::string_view kPublishCannotBeCanceled = "Publishing is already in progress and cannot be canceled.";
inline constexpr std::string_view kListingNotStaged = "Listing is not staged for publishing.";
inline constexpr std::string_view kNoStagedPublish = "No staged publish found to cancel.";

// Stages the listing ("publish_staged", its publish job staged) and starts the
// worker unless it runs. Refused, with nothing changed, for a listing of
// another marketplace, one the worker is submitting and one live on eBay.
Result<void> publish_listing_now(platform::AppHandle& app, AppState& state, const ListingId& id);

// Takes a staged listing out of the queue: the listing back to "draft" and its
// staged publish job "canceled", together, and only while the worker has not
// claimed it.
Result<void> cancel_publish_listing(platform::AppHandle& app, AppState& state, const ListingId& id);

// Stages again what a previous run left queued or in flight, with their running
// publish jobs, and starts the worker when there is any. A publish in flight
// whose claim names a process that still runs (this one, or a `serve` beside
// it, in this PID namespace or another) is that process's to finish and stays
// as it is: the claim names the process's mark, whose lock tells
// (platform/process_mark); a mark there without its lock but made in another
// PID namespace keeps it there; a mark that is gone, or there without its lock
// but made in this boot and namespace (a copy of a running process's mark
// keeps both), leaves it to the process's tag, whose zombie has ended.
// A claim this process's start found alone is an ended process's.
Result<void> resume_publish_worker(platform::AppHandle& app, AppState& state);

// Every listing in flight ("publishing", or an earlier build's "posting")
// with its claim. A start alone keeps what it reads under the start-up lock
// (AppState::publish_claims_left_at_start): the resume re-stages those
// claims, unchanged since, whatever their marks (gone, left, or entries that
// are no marks) or tags say.
Result<std::vector<PublishClaim>> publish_claims_in_flight(db::Pool& pool);

}  // namespace kerbonix::ebay::publishing
