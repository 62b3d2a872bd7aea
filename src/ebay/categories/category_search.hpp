#pragma once
// Finding an eBay category by words and walking the tree from its roots, for
// the listing editor. The search asks the cloud first; the children come from
// the local copy while it is fresh. When the cloud fails, the local copy is
// refreshed if it can be and read instead: the cloud's failure is never the
// answer, and a failed refresh with saved rows is a warning in the reply.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "ebay/api/category_records.hpp"

namespace kerbonix {
struct AppState;
}

namespace kerbonix::ebay::categories {

inline constexpr std::int64_t kCategorySearchDefaultLimit = 30;
inline constexpr std::int64_t kCategorySearchMaxLimit = 100;
// A trimmed query shorter than this (in bytes) finds nothing.
inline constexpr std::size_t kCategorySearchMinQueryBytes = 2;

// The given site; else the stored default site (an optional sign and digits,
// not trimmed); else 0.
Result<std::int64_t> choose_ebay_site_id(db::Pool& pool, std::optional<std::int64_t> site_id);

// `limit` absent: 30; else held within 1 to 100.
std::int64_t clamp_category_search_limit(std::optional<std::int64_t> limit);

// The statement of a local search for `word_count` words: ?1 the site, ?2 …
// one pattern per word (used against name, path and id), then the limit.
std::string build_category_search_sql(std::size_t word_count);

// The site's stored categories that hold every word in their name or path
// (ASCII case ignored) or id, shortest path first, then by path.
Result<std::vector<api::EbayCategoryNode>> search_cached_categories(db::Pool& pool, std::int64_t site_id,
                                                                    const std::vector<std::string>& words,
                                                                    std::int64_t limit);

Result<api::EbayCategoryListResponse> search_ebay_categories(AppState& state, std::string_view query,
                                                             std::optional<std::int64_t> site_id,
                                                             std::optional<std::int64_t> limit);

// The children of `parent_id` (trimmed), or the roots when it is absent or
// blank.
Result<api::EbayCategoryListResponse> list_ebay_category_children(AppState& state,
                                                                  const std::optional<std::string>& parent_id,
                                                                  std::optional<std::int64_t> site_id);

}  // namespace kerbonix::ebay::categories
