#pragma once
// What an eBay action needs settled about a listing before it calls eBay: that
// the listing belongs to eBay at all, and which of its photos go up.

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "ebay/api/media_upload.hpp"
#include "listings/photo.hpp"

namespace kerbonix::db {
class Pool;
}

namespace kerbonix::listings {

// The answer to an eBay action on a listing of any other marketplace.
inline constexpr std::string_view kOnlyEbayCanBePublished = "Only eBay listings can be published right now.";

// eBay takes at most this many pictures of an item.
inline constexpr std::size_t kEbayPhotoLimit = 12;

// Passes when the marketplace of the listing's template is eBay (a blank
// marketplace counts as eBay). "Listing not found." when the listing or its
// template is not there; "Only eBay listings can be published right now."
// for any other marketplace.
Result<void> ensure_listing_marketplace_is_ebay(db::Pool& pool, const ListingId& listing_id);

// The first `limit` photos in their order, or all of them when there are fewer.
std::vector<Photo> take_listing_photos(const std::vector<Photo>& photos, std::size_t limit);

// The photos as the eBay picture upload takes them, in their order.
std::vector<ebay::api::EbayUploadPhoto> ebay_upload_photos(const std::vector<Photo>& photos);

}  // namespace kerbonix::listings
