#pragma once
// The market evidence of a category inference, gathered in four stages one
// after another: how many live listings match (by GTIN, by the item's words,
// then by up to three fallback queries) and in which categories the first
// ones sit; eBay's Taxonomy suggestions from every tree that fits the
// marketplace; at most 8 candidate categories; and per candidate its listing
// total within the category and that of its marketplace. Nothing here fails:
// every problem becomes a note and the stages go on with what they have.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "ebay/api/category_inference_records.hpp"
#include "ebay/api/proxy_context.hpp"
#include "ebay/categories/browse_totals.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::categories {

inline constexpr std::size_t kMaxCategoryCandidates = 8;
inline constexpr std::size_t kMaxNamedTotalFailures = 2;
inline constexpr std::string_view kBarcodeRetryNote =
    "No eBay listings are linked to the barcode; counted listings by the item's words.";

// Where the requests of one inference go.
struct CategoryEvidenceContext {
  const api::EbayProxyContext& context;
  db::Pool& pool;
  const services::HttpClient& client;
  std::string default_marketplace;
  std::int64_t site_id = 0;
};

struct CategoryListingCounts {
  Result<BrowseCategorySample> sample = BrowseCategorySample{};
  Result<std::int64_t> total = std::int64_t{0};
  std::string counting_query;
  std::optional<std::string> counting_gtin;
};

// The adopted counts; `notes` gets the retry notes and a failed sample's text
// (the sample is then empty).
CategoryListingCounts count_category_listings(const CategoryEvidenceContext& where, std::string_view query,
                                              const std::optional<std::string>& gtin,
                                              const std::vector<std::string>& fallback_queries,
                                              std::vector<std::string>& notes);

struct TaxonomySuggestionsGathered {
  std::vector<api::TaxonomyCategorySuggestion> suggestions;   // distinct trimmed ids, in tree then reply order
  std::map<std::string, std::string> category_marketplaces;  // id -> the suggesting tree's marketplace
};

// Suggestions for the trimmed query from the trees of the marketplace (the
// eBay Motors tree too when the sample mentions eBay Motors).
TaxonomySuggestionsGathered collect_taxonomy_suggestions(const CategoryEvidenceContext& where, std::string_view query,
                                                         const std::map<std::string, api::CategoryBrowseCount>& counts,
                                                         std::vector<std::string>& notes);

// A sampled category id with its count: the higher count first, then the id
// byte for byte.
using SampledCategoryCount = std::pair<std::string_view, std::uint64_t>;
bool sampled_category_before(const SampledCategoryCount& a, const SampledCategoryCount& b);

// The suggestions' ids, then the sampled ones by count (ties by id bytes), at
// most 8 distinct non-blank ones. Every sampled id missing from the map is
// added with the default marketplace.
std::vector<std::string> build_category_candidate_ids(const std::vector<api::TaxonomyCategorySuggestion>& suggestions,
                                                      const std::map<std::string, api::CategoryBrowseCount>& counts,
                                                      std::map<std::string, std::string>& category_marketplaces,
                                                      std::string_view default_marketplace);

// The candidates' totals: the default marketplace's query total is the
// counting stage's, the other marketplaces' and every result total are asked
// (two fan-outs at once). Negative totals count as 0.
api::CategoryTotals fetch_category_totals(const CategoryEvidenceContext& where, const std::vector<std::string>& candidate_ids,
                                          const std::map<std::string, std::string>& category_marketplaces,
                                          const CategoryListingCounts& counts, std::vector<std::string>& notes);

// The four stages; the suggestions only for a query of 2 bytes or more.
api::CategoryInferenceEvidence gather_category_inference_evidence(const CategoryEvidenceContext& where,
                                                                 std::string_view query,
                                                                 const std::optional<std::string>& gtin,
                                                                 const std::vector<std::string>& fallback_queries);

}  // namespace kerbonix::ebay::categories
