#pragma once
// Ending a listing's item on eBay (EndItem, reason "NotAvailable"), tracked by
// a job of type "end". eBay's errors and warnings are stored on the listing;
// an end without errors, or one eBay answers with its "already closed" error
// (kept as a warning), makes the listing "ended" with the item recorded as
// ended, and tells the cloud listing registry.

#include <string>
#include <string_view>

#include "core/listing_id.hpp"
#include "core/result.hpp"

namespace kerbonix {
struct AppState;
}
namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::ebay::lifecycle {

inline constexpr std::string_view kOnlyPublishedCanBeEnded = "Only published listings can be ended.";
inline constexpr std::string_view kEndJobType = "end";
inline constexpr std::string_view kEndingReason = "NotAvailable";

// How an end's failure begins; eBay's first error ("<code>: <message>")
// follows.
inline constexpr std::string_view kEndFailedStart = "eBay end failed: ";
// The failure of an end eBay answered with other errors beside its word that
// the item has ended: the end is recorded, and the message says so.
std::string ended_beside_errors_message(std::string_view first_error, std::string_view item_id);

// The id is used exactly as given. Answers nothing once eBay ended the item
// or said it had ended (warnings alone don't stop it); every failure is one
// message, also when eBay's other errors came beside its word that the item
// had ended, which is recorded all the same and named in that message
// (ended_beside_errors_message).
Result<void> end_listing_on_ebay(platform::AppHandle& app, AppState& state, const ListingId& id);

}  // namespace kerbonix::ebay::lifecycle
