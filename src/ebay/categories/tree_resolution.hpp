#pragma once
// Which eBay category tree serves a marketplace and site, and which tree holds
// a given category. A marketplace has a default tree (asked of eBay's Taxonomy
// API and kept a week in the settings); the United States eBay Motors
// categories live in tree "100", marketplace EBAY_MOTORS_US, site 100, which is
// tried as well where the marketplace, the site or the caller's hints point to
// it, and once more when the default tree says a category is not in it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "ebay/api/proxy_context.hpp"
#include "ebay/categories/cache_pairs.hpp"
#include "ebay/categories/tree_membership.hpp"
#include "item_specifics/category_requirements.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::categories {

// What the caller knows of the category whose tree is sought. `source` names
// the eBay Motors candidate when the hints alone make it one.
struct CategoryTreeHints {
  std::string source;
  std::optional<std::string> category_name;
  std::optional<std::string> category_path;
};

struct CategoryTreeCandidates {
  std::vector<CategoryTreeCandidate> candidates;  // at most two, in the order to try
  std::vector<std::string> errors;                // in the order met
};

inline constexpr std::string_view kMotorsTreeId = "100";
inline constexpr std::string_view kMotorsMarketplaceId = "EBAY_MOTORS_US";
inline constexpr std::int64_t kMotorsSiteId = 100;
inline constexpr std::string_view kMarketplaceIdRequiredMessage = "Marketplace ID is required.";
inline constexpr std::string_view kCategoryIdRequiredMessage = "Category ID is required.";
inline constexpr std::string_view kNoTreeHeldCategoryMessage = "No candidate category tree contained the category.";
inline constexpr std::string_view kEmptyTreeIdMessage = "Taxonomy API returned an empty category tree ID.";

// "ebay_taxonomy_category_tree_identity_v1_<env>_<marketplace>", marketplace as given.
CacheKeys build_category_tree_identity_cache_keys(std::string_view environment, std::string_view marketplace_id);

// Appends unless a candidate of the same tree id is already there.
void push_unique_tree_candidate(std::vector<CategoryTreeCandidate>& list, CategoryTreeCandidate candidate);
// EBAY_US or EBAY_MOTORS_US, trimmed, ASCII case ignored.
bool is_us_or_motors_marketplace(std::string_view marketplace_id);
// Site 100, or a hint name or path that contains "ebay motors" in any case.
bool is_ebay_motors_context(std::int64_t site_id, const CategoryTreeHints& hints);
// EBAY_MOTORS_US for tree "100" (trimmed), else the trimmed marketplace id.
std::string choose_marketplace_for_site(std::string_view marketplace_id, std::string_view tree_id);

// The marketplace's default tree (cached a week), then the eBay Motors tree
// where it applies. Never fails: each problem is one text of `errors`.
CategoryTreeCandidates resolve_category_tree_candidates(const api::EbayProxyContext& context,
                                                        std::string_view marketplace_id, std::int64_t site_id,
                                                        const CategoryTreeHints& hints, db::Pool& pool,
                                                        const services::HttpClient& client);

// The same with the hints of a Browse search: `from_browse_path` when one of
// its categories named eBay Motors.
CategoryTreeCandidates resolve_category_tree_for_source(const api::EbayProxyContext& context,
                                                        std::string_view marketplace_id, std::int64_t site_id,
                                                        bool from_browse_path, db::Pool& pool,
                                                        const services::HttpClient& client);

// The first candidate tree that holds the category, directly or through eBay's
// expired-category mapping, with one more try on the eBay Motors tree when the
// default tree said no. `force_refresh` skips the stored membership answers and
// expired lists, not the stored tree identity.
Result<item_specifics::ResolvedEbayCategoryTree> resolve_category_tree_for_category(
    const api::EbayProxyContext& context, std::string_view marketplace_id, std::int64_t site_id,
    std::string_view category_id, const CategoryTreeHints& hints, db::Pool& pool,
    const services::HttpClient& client, bool force_refresh);

}  // namespace kerbonix::ebay::categories
