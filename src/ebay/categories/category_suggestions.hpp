#pragma once
// eBay's Taxonomy category suggestions for a text: one lookup per category
// tree that serves the site (kept in source_api_cache per tree, environment
// and query), and the front end's list of suggested leaf categories built
// from them. The category inference uses the per-tree lookups directly.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "ebay/api/category_records.hpp"
#include "ebay/api/proxy_context.hpp"
#include "ebay/api/taxonomy_records.hpp"
#include "ebay/categories/tree_membership.hpp"
#include "services/http_client.hpp"

namespace kerbonix {
struct AppState;
}

namespace kerbonix::ebay::categories {

inline constexpr std::size_t kMaxTreeSuggestions = 10;
inline constexpr std::size_t kMaxSuggestedCategories = 30;
inline constexpr std::string_view kTaxonomySuggestionsLabel = "Taxonomy API get_category_suggestions";
inline constexpr std::string_view kTaxonomySuggestionsCacheLabel = "category-taxonomy-suggestions";
inline constexpr std::string_view kCategorySuggestionsUnavailableMessage = "eBay category suggestions are unavailable.";

// sha256_hex_parts of the label, the tree id, "prod" or "sandbox" and the
// trimmed query as given (letter case kept).
std::string taxonomy_suggestions_cache_key(std::string_view tree_id, bool sandbox, std::string_view trimmed_query);

// The first 10 suggestions of a get_category_suggestions reply, each marked
// with `tree_id`; a reply without suggestions gives none. Fails with the JSON
// reader's message.
Result<std::vector<api::TaxonomyCategorySuggestion>> parse_taxonomy_suggestions_reply(std::string_view text,
                                                                                       std::string_view tree_id);

// A leaf node of the suggestion: trimmed id and name (none when either is
// blank), the first usable ancestor id as parent (not blank, not "0", not its
// own id), level = usable ancestors + 1, the path from the root down.
std::optional<api::EbayCategoryNode> taxonomy_suggestion_to_category_node(const api::TaxonomyCategorySuggestion& suggestion);

// One tree's suggestions for the query (trimmed; under 2 bytes: none, nothing
// asked). Fresh for 6 hours; after a 429 or 5xx answer a kept reply of any age
// stands in. A kept reply that does not read counts as none (and is said on
// standard error).
Result<std::vector<api::TaxonomyCategorySuggestion>> fetch_taxonomy_category_suggestions(
    db::Pool& pool, const services::HttpClient& client, const api::EbayProxyContext& context,
    std::string_view tree_id, std::string_view query);

struct TreeSuggestionResult {
  CategoryTreeCandidate tree;
  Result<std::vector<api::TaxonomyCategorySuggestion>> suggestions;
};

// One result per tree, in tree order; the lookups run 4 at a time.
std::vector<TreeSuggestionResult> fetch_taxonomy_suggestions_for_trees(db::Pool& pool,
                                                                       const services::HttpClient& client,
                                                                       const api::EbayProxyContext& context,
                                                                       const std::vector<CategoryTreeCandidate>& trees,
                                                                       std::string_view query);

// The suggested categories for the query on the site (the given one, else the
// `ebay_default_site_id` setting, else 0), at most 30, first occurrence of an
// id kept; the warning is always absent. Fails only when no tree serves the
// site or every tree failed and nothing was suggested.
Result<api::EbayCategoryListResponse> get_ebay_category_suggestions(AppState& state, std::string_view query,
                                                                    std::optional<std::int64_t> site_id);

}  // namespace kerbonix::ebay::categories
