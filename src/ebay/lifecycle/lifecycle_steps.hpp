#pragma once
// What revising and ending a live listing share: loading the listing, bringing
// it in step with the cloud listing registry before it is judged, the checks
// that it is live on eBay, and the handling of eBay's answer (its issues
// logged, an end it reports told to the registry, the job closed).

#include <optional>
#include <string>
#include <string_view>

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "ebay/api/trading_records.hpp"
#include "listings/listing.hpp"

namespace kerbonix {
struct AppState;
}
namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::ebay::lifecycle {

inline constexpr std::string_view kListingMissingItemId = "Listing is missing an eBay item ID.";

// The listing by its id exactly as given; services::kListingNotFound when no
// row has it.
Result<listings::Listing> load_live_listing(AppState& state, const ListingId& id);

// When the listing names an eBay item and eBay is connected, asks the registry
// for its record of the item (which may move the listing's status and announce
// it) and answers the listing as stored afterwards; otherwise the listing as
// given. The connection check and the registry call are best effort: their
// failures pass unnoticed. Only reading the listing again can fail.
Result<listings::Listing> reconcile_live_listing(platform::AppHandle& app, AppState& state,
                                                 const ListingId& id, listings::Listing listing);

// The listing's eBay item id, trimmed, for a listing that is "published" or
// "posted" (exactly). Any other status is refused with `not_live_message`
// before the item id is looked at; a blank item id with
// kListingMissingItemId.
Result<std::string> live_item_id(const listings::Listing& listing, std::string_view not_live_message);

// An outcome that holds only one error, for a call that got no answer.
ebay::api::TradingCallResult single_error_outcome(std::string code, std::string message);


// The errors under `label`, then the warnings under `label` + "-warning".
void log_outcome_issues(std::string_view label, std::string_view listing_id,
                        const ebay::api::TradingCallResult& outcome);

// Tells the cloud listing registry that the listing's item `item_id` is over
// ("Ended"). Best effort: a failure is logged, since the listing's own record
// of the end is already stored.
void tell_registry_item_ended(AppState& state, const listings::Listing& listing, const std::string& item_id,
                              bool sandbox);

// Closes the job "done"/"done" or, with an error, "error" at `stage`, at
// progress 100. A failed write is logged: the operation's own outcome is what
// its caller needs to see.
void close_live_listing_job(platform::AppHandle& app, AppState& state, std::string_view job_id,
                            std::string_view error_stage, const std::optional<std::string>& error);

}  // namespace kerbonix::ebay::lifecycle
