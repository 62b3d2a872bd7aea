#pragma once
// What the follow-up KerboAI runs read of a listing: its row, and its photos
// in their order, prepared into small JPEGs in the private cache folder.

#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "kerboai/prepare_images.hpp"
#include "listings/listing.hpp"
#include "listings/template_record.hpp"

namespace kerbonix::db {
class Pool;
}

namespace kerbonix::analysis {

// The listing's row; no row fails with services::kListingNotFound.
Result<listings::Listing> load_listing_row(db::Pool& pool, std::string_view listing_id);
// The template the listing was made from; one that is gone fails with
// services::kListingTemplateNotFound.
Result<listings::Template> load_listing_template(db::Pool& pool, const listings::Listing& listing);
// By order_index; a row that can't be read fails the run.
Result<std::vector<kerboai::AnalysisPhoto>> load_analysis_photos(db::Pool& pool, std::string_view listing_id);
Result<std::vector<kerboai::PreparedAnalysisImage>> prepare_listing_photos(
    const std::vector<kerboai::AnalysisPhoto>& photos);

}  // namespace kerbonix::analysis
