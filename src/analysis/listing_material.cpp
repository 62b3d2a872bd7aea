#include "analysis/listing_material.hpp"

#include "db/pool_statements.hpp"
#include "listings/photo.hpp"
#include "services/not_found.hpp"
#include "templates/template_store.hpp"

namespace kerbonix::analysis {

Result<listings::Listing> load_listing_row(db::Pool& pool, std::string_view listing_id) {
  auto row = TRY(db::pool_query_one(pool, "SELECT * FROM listings WHERE id = ?1", listing_id));
  if (!row) return fail(ErrorKind::not_found, std::string(services::kListingNotFound));
  return listings::decode_listing_row(*row);
}

Result<listings::Template> load_listing_template(db::Pool& pool, const listings::Listing& listing) {
  std::optional<listings::Template> found = TRY(templates::find_template(pool, listing.template_id));
  if (!found) return fail(ErrorKind::not_found, std::string(services::kListingTemplateNotFound));
  return std::move(*found);
}

Result<std::vector<kerboai::AnalysisPhoto>> load_analysis_photos(db::Pool& pool, std::string_view listing_id) {
  auto rows =
      TRY(db::pool_query(pool, "SELECT * FROM photos WHERE listing_id = ?1 ORDER BY order_index ASC", listing_id));
  std::vector<kerboai::AnalysisPhoto> photos;
  photos.reserve(rows.size());
  for (const auto& row : rows) {
    const listings::Photo photo = TRY(listings::decode_photo_row(row));
    photos.push_back({photo.file_path, photo.hash});
  }
  return photos;
}

Result<std::vector<kerboai::PreparedAnalysisImage>> prepare_listing_photos(
    const std::vector<kerboai::AnalysisPhoto>& photos) {
  const auto cache_dir = TRY(kerboai::analysis_image_cache_dir());
  return kerboai::prepare_analysis_images(photos, cache_dir);
}

}  // namespace kerbonix::analysis
