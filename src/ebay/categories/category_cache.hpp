#pragma once
// The local copy of each eBay site's category tree (`ebay_categories`, with
// one `ebay_category_meta` row per site), filled page by page from the cloud's
// category cache. A copy counts for 7 days, or until the cloud holds another
// tree; a site is refreshed by one task at a time; a failed refresh is
// remembered for 900 seconds, during which saved categories are served with a
// warning and a site without saved categories that was rate limited is not
// asked for again.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "ebay/api/category_records.hpp"

namespace kerbonix {
struct AppState;
}

namespace kerbonix::ebay::categories {

inline constexpr std::string_view kCategoryRefreshFailedMessage =
    "eBay categories could not be refreshed. Saved categories are still available. Try again later.";
inline constexpr std::string_view kCategoriesRateLimitedMessage =
    "eBay categories were rate limited during the last refresh. Try again shortly.";
inline constexpr std::string_view kNoCategoriesReturnedMessage = "eBay did not return any categories.";
// How long a failed refresh is remembered.
inline constexpr std::int64_t kCategoryRefreshFailureSeconds = 900;
inline constexpr std::size_t kSnapshotPageSize = 1000;
// Rows per INSERT of the replace: 7 bound values each, 3500 a statement.
inline constexpr std::size_t kCategoryInsertBatchRows = 500;

// A site's local copy as the tables hold it.
struct CategoryCacheStatus {
  std::optional<std::string> updated_at;  // trimmed; absent without a meta row or when blank
  std::optional<std::string> category_tree_id;
  std::optional<std::string> category_tree_version;
  std::int64_t category_count = 0;  // rows in ebay_categories
  std::int64_t row_count = 0;       // the meta row's; 0 without one
};

// What the replace writes into the meta row beside the categories.
struct CategoryMetaRow {
  std::string updated_at;
  std::optional<std::string> checked_at;
  std::string marketplace_id;
  std::optional<std::string> category_tree_id;
  std::optional<std::string> category_tree_version;
  std::int64_t row_count = 0;
};

using CategoryQueryPairs = std::vector<std::pair<std::string, std::string>>;

// Makes sure the site's copy exists and is fresh enough to read. Absent: fresh,
// or refreshed without a warning from the cloud. Present: the cloud's warning,
// or the "could not be refreshed" warning when saved rows stand in for a
// failed refresh. `force` refreshes now (a failure then stays a failure).
Result<std::optional<api::EbayCategoryRefreshWarning>> ensure_category_cache_fresh(AppState& state,
                                                                                    std::int64_t site_id, bool force);

Result<CategoryCacheStatus> read_category_cache_status(db::Pool& pool, std::int64_t site_id);

// The children of `parent_id` (trimmed), or the roots when it is absent or
// blank, ordered by name byte for byte. A row that does not read is left out
// and reported on standard error.
Result<std::vector<api::EbayCategoryNode>> read_cached_categories(db::Pool& pool, std::int64_t site_id,
                                                                  const std::optional<std::string>& parent_id);

// A row of `ebay_categories` selected with category_id, name, parent_id, leaf
// (0 or 1), path and level; a NULL parent is a root.
Result<api::EbayCategoryNode> read_ebay_category_node_row(const db::Row& row);

// One request to the cloud's category cache (`path` "search" or "children"),
// with site_id and marketplace_id before the extra pairs.
Result<api::EbayCategoryListResponse> fetch_cloud_category_list(db::Pool& pool, std::string_view path,
                                                                std::int64_t site_id,
                                                                const std::optional<std::string>& marketplace_id,
                                                                const CategoryQueryPairs& extra_pairs);

// The given id trimmed; else the site's own marketplace; else the stored
// default (trimmed, upper-cased); else EBAY_US.
Result<std::string> resolve_category_marketplace_id(db::Pool& pool, std::int64_t site_id,
                                                    const std::optional<std::string>& marketplace_id);

// `base` without trailing "/", "/ebay/category-cache/", `path` without leading "/".
std::string build_category_cache_url(std::string_view base, std::string_view path);

// 429, "too many requests" or "err_rate_limited" anywhere, ASCII case ignored.
bool is_rate_limited_error(std::string_view text);

// Whether the cloud still holds the tree of the local copy: same tree id and
// version, or, with no version on either side, the same count.
bool is_local_category_cache_current(const CategoryCacheStatus& status, const api::CloudCategoryMetaResponse& meta);

std::string category_refresh_error_key(std::int64_t site_id);
std::string category_refresh_failed_at_key(std::int64_t site_id);
api::EbayCategoryRefreshWarning build_category_refresh_warning(std::optional<std::string> saved_at,
                                                               std::optional<std::string> failed_at);

// Replaces the site's categories and its meta row in one write. A category id
// that comes again keeps its first node; the answer is how many were dropped.
Result<std::size_t> replace_site_categories(db::Pool& pool, std::int64_t site_id,
                                            const std::vector<api::EbayCategoryNode>& nodes,
                                            const CategoryMetaRow& meta);

}  // namespace kerbonix::ebay::categories
