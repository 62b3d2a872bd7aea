#pragma once
// Revising a listing that is live on eBay: the editor's form is saved to the
// listing first (each edit recorded as the user's), then the listing, if it is
// complete enough to publish, goes to eBay again with freshly uploaded photos
// as a revision of its item. A job of type "revise" shows each stage.

#include <string_view>

#include "core/result.hpp"
#include "listings/category_lookups.hpp"
#include "listings/listing_edit.hpp"

namespace kerbonix {
struct AppState;
}
namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::ebay::lifecycle {

inline constexpr std::string_view kOnlyPublishedCanBeRevised = "Only published listings can be revised.";
inline constexpr std::string_view kReviseJobType = "revise";

// The form's id is used exactly as sent; the caller has made sure it can name
// a listing. The status of the form is not used: a revise never moves the
// listing's status, except that a revise eBay refuses because the item has
// ended records the end (status "ended", the item as the one that ended) and
// fails saying so. Answers nothing once eBay took the revision (warnings
// alone don't stop it); every failure is one message, and the edits stay saved
// once they are written, whatever fails after.
Result<void> revise_listing(platform::AppHandle& app, AppState& state, listings::EbayCategoryLookups& lookups,
                            const listings::SaveListingRequest& form);

}  // namespace kerbonix::ebay::lifecycle
