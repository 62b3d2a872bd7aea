#pragma once
// Loading everything a resolution reads besides the listing, the template and
// the options: the resolver tuning, the auto-use thresholds, the cached eBay
// aspects of the listing's category, Auto Fill's title pick, then the source
// evidence under those thresholds.

#include <functional>
#include <span>
#include <string_view>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "resolution/provenance/evidence_loading.hpp"
#include "item_specifics/category_aspect_index.hpp"
#include "resolution/runs/request.hpp"
#include "resolution/inputs/input_signatures.hpp"
#include "services/not_found.hpp"

namespace kerbonix::resolution::runs {

// Loads the listing's evidence under the given thresholds, proposals standing
// in for their stored rows. All or nothing: one message names what failed.
using SourceEvidenceLoader = std::function<Result<resolution::provenance::ListingSourceEvidence>(
    db::Pool&, std::string_view listing_id, std::span<const resolution::provenance::ProposedSourceResult>,
    const sources::pipeline::SourceAutoUseThresholds&)>;

// The first failing load ends it with its message; the evidence is loaded only
// after the other four succeeded.
Result<ResolutionContext> load_resolution_context(db::Pool& pool, std::string_view listing_id,
                                                  const item_specifics::CategoryListingKey& category,
                                                  std::span<const resolution::provenance::ProposedSourceResult> proposals,
                                                  const SourceEvidenceLoader& load_evidence);

// The listing row as a resolution reads it, from a row of
// "SELECT * FROM listings", with the key of its category's cached aspects.
struct LoadedResolutionListing {
  ResolutionListingRow row;
  item_specifics::CategoryListingKey category;
};
// Exactly one row, or services::kListingNotFound.
Result<LoadedResolutionListing> load_resolution_listing(db::Pool& pool, std::string_view listing_id);
// The same from a row already read.
Result<LoadedResolutionListing> decode_resolution_listing(const db::Row& row);
// "SELECT * FROM templates WHERE id = ?1", exactly one row; no row fails with
// `not_found`, by default the sentence for a listing whose template is gone.
Result<ResolutionTemplate> load_template_by_id(db::Pool& pool, std::string_view template_id,
                                               std::string_view not_found = services::kListingTemplateNotFound);

}  // namespace kerbonix::resolution::runs
