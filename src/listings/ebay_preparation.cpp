/*
 * Settles two things ahead of an eBay action. A query joined from the listing to its template
 * yields the marketplace, which must normalize to "ebay"; the photo list is cut to a limit and
 * then reduced to the id and file path that the upload takes. The functions share no state and
 * leave their inputs as they were.
 */
#include "listings/ebay_preparation.hpp"

#include "db/pool_statements.hpp"
#include "db/row_columns.hpp"
#include "db/schema/template_services.hpp"

namespace kerbonix::listings {

Result<void> ensure_listing_marketplace_is_ebay(db::Pool& pool, const ListingId& listing_id) {
  const auto row = TRY(db::pool_query_one_cached(pool,
                                          "SELECT t.marketplace\n"
                                          "         FROM listings l\n"
                                          "         JOIN templates t ON t.id = l.template_id\n"
                                          "         WHERE l.id = ?1",
                                          listing_id));
  // No row also when the listing has no template or its template is gone.
  if (!row) return fail(ErrorKind::not_found, "Listing not found.");
  // A failing read returns its own error here, so it isn't mistaken for a listing of another
  // marketplace.
  const std::string marketplace = TRY(db::RowColumns(*row).get_text("marketplace"));
  if (db::schema::normalize_marketplace_key(marketplace) != "ebay") {
    return fail(ErrorKind::invalid_input, std::string(kOnlyEbayCanBePublished));
  }
  return {};
}

std::vector<Photo> take_listing_photos(const std::vector<Photo>& photos, std::size_t limit) {
  const std::size_t count = photos.size() < limit ? photos.size() : limit;
  // The count was capped at the size, so the end iterator can't pass the last photo: 3 photos with
  // a limit of 12 copy 3.
  return std::vector<Photo>(photos.begin(), photos.begin() + static_cast<std::ptrdiff_t>(count));
}

std::vector<ebay::api::EbayUploadPhoto> ebay_upload_photos(const std::vector<Photo>& photos) {
  std::vector<ebay::api::EbayUploadPhoto> out;
  out.reserve(photos.size());
  for (const auto& photo : photos) out.push_back(ebay::api::EbayUploadPhoto{photo.id, photo.file_path});
  return out;
}

}  // namespace kerbonix::listings
