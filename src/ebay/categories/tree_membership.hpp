#pragma once
// Two questions about one category in one eBay category tree, each answered by
// eBay's Taxonomy API and kept for a week in the settings: does the tree hold
// the category, and has eBay retired it there in favour of another id. Also the
// pieces the category caches share: the environment word of their keys, the
// week-long freshness test and the two classifiers of eBay's error replies.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "ebay/api/proxy_context.hpp"
#include "ebay/categories/cache_pairs.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::categories {

// One tree to try for a marketplace; two candidates are the same tree when
// their tree ids are equal byte for byte.
struct CategoryTreeCandidate {
  std::string category_tree_id;
  std::string marketplace_id;
  std::string source;  // why the tree is a candidate
  std::optional<std::string> category_tree_version;
  std::int64_t site_id = 0;
  double confidence = 0;  // copied into a result, never used to order

  friend bool operator==(const CategoryTreeCandidate&, const CategoryTreeCandidate&) = default;
};

// "ebay_category_tree_membership_v1_<env>_<marketplace>_<site>_<tree>_<version>_<category>";
// the version trimmed, or "unversioned" when absent or blank.
CacheKeys build_category_tree_membership_cache_keys(std::string_view environment, std::string_view marketplace_id,
                                                    std::int64_t site_id, std::string_view tree_id,
                                                    const std::optional<std::string>& version,
                                                    std::string_view category_id);
// "ebay_expired_categories_v1_<env>_<tree>_<version>".
CacheKeys build_expired_categories_cache_keys(std::string_view environment, std::string_view tree_id,
                                              const std::optional<std::string>& version);

// "true" or "false" under the key, then the time under the updated-at key; the
// second write is not tried after a failed first.
Result<void> write_cached_flag_setting(db::Pool& pool, std::string_view key, std::string_view updated_at_key,
                                       bool value);

// eBay's "category is not in this tree" (errorId 62005) and "tree not found"
// (errorId 62004) replies.
bool is_category_not_in_tree_error(std::string_view text);
bool is_category_tree_not_found_error(std::string_view text);

// Whether the candidate's tree holds the category id (as given). A stored
// answer younger than a week is used unless `force_refresh`; eBay's answer is
// stored either way.
Result<bool> check_category_in_tree(const api::EbayProxyContext& context, const CategoryTreeCandidate& candidate,
                                    std::string_view category_id, db::Pool& pool,
                                    const services::HttpClient& client, bool force_refresh);

// The id that replaces the category in the candidate's tree, from eBay's list
// of the tree's expired categories (kept a week per tree and version).
Result<std::optional<std::string>> fetch_expired_categories(const api::EbayProxyContext& context,
                                                            const CategoryTreeCandidate& candidate,
                                                            std::string_view category_id, db::Pool& pool,
                                                            const services::HttpClient& client, bool force_refresh);

}  // namespace kerbonix::ebay::categories
