#pragma once
// The eBay category inference of one listing: from the item's words, an
// optional barcode and the KerboAI detail terms it gathers eBay's market
// evidence, scores up to 8 candidate categories, checks the chosen one against
// the marketplace's category tree and stores the result on the listing. An
// inference whose inputs did not change since the stored one answers that one
// unchanged without asking eBay. Each run is a source material operation of
// the listing (source "ebay", lane "category"): a newer run of the same
// listing makes an older one end "superseded" without writing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "ebay/api/category_inference_records.hpp"

namespace kerbonix {
struct AppState;
}
namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::ebay::categories {

inline constexpr std::string_view kQueryOrGtinRequiredMessage =
    "Query or GTIN is required. Enter at least two characters of the item's words or a valid barcode.";
inline constexpr std::string_view kTreeNotVerifiedNotePrefix = "Category tree could not be verified: ";
inline constexpr std::string_view kCategoryFormulaKey = "ebay_category_formula_json";
inline constexpr std::string_view kCategoryTreeHintSource = "category_inference";

struct CategoryInferenceRequest {
  ListingId listing_id;
  std::string query;  // may be blank when a GTIN is given
  std::optional<std::string> gtin;
  std::optional<std::string> marketplace_id;  // overrides the listing's
  std::optional<std::int64_t> site_id;        // overrides the listing's, whatever its value
  std::optional<std::vector<std::string>> detail_terms;
  std::optional<std::vector<api::CategoryDetailTermSource>> detail_term_sources;
  std::vector<std::string> fallback_queries;
  // Announce a stored result with "listings:changed" (listing, resolution,
  // decisions). The front-end command asks for it; a caller that announces
  // by itself leaves it off.
  bool emit_listing_change = false;
};

// The inference as stored ("committed"), the stored one when it is reusable,
// or "superseded" when a newer inference of the listing took over (then the
// record the listing holds, else this run's). Fails only for a missing
// listing, a query too short without a valid GTIN, a failed settings read, a
// missing cloud connection, and a failed write or announcement.
Result<api::EbayCategoryInference> infer_ebay_category(AppState& state, platform::AppHandle& app,
                                                       const CategoryInferenceRequest& request);

}  // namespace kerbonix::ebay::categories
