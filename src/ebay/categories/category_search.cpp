/*
 * Answers two kinds of category lookup: the categories that match a query, and those directly
 * under a parent. The search asks the cloud first and reads the local table only when that fails.
 * The children are read from the local table while its rows are recent, and from the cloud
 * otherwise. Both fall back through one helper that takes the local read as a callable, so the
 * read runs only after the cache had its chance to refresh.
 */
#include "ebay/categories/category_search.hpp"

#include <algorithm>
#include <utility>

#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "db/column_reader.hpp"
#include "ebay/api/account_marketplace.hpp"
#include "ebay/categories/cache_pairs.hpp"
#include "ebay/categories/category_cache.hpp"
#include "ebay/categories/category_query_helpers.hpp"
#include "records/text_helpers.hpp"
#include "services/app_state.hpp"
#include "services/settings_access.hpp"

namespace kerbonix::ebay::categories {

namespace category_search_detail {

std::vector<api::EbayCategoryNode> read_nodes(const std::vector<db::Row>& rows, std::int64_t site_id) {
  std::vector<api::EbayCategoryNode> nodes;
  nodes.reserve(rows.size());
  for (const auto& row : rows) {
    auto node = db::read_row<api::EbayCategoryNode>(row);
    if (!node) {
      // A row that does not decode is logged and skipped, so it shortens the list instead of
      // failing the read. The others keep the order of the query.
      log_warn("Left out a stored category of site {} that could not be read: {}", site_id, node.error().message);
      continue;
    }
    nodes.push_back(std::move(*node));
  }
  return nodes;
}

// The answer from the local copy after a failed cloud request: the copy made
// fresh first, its warning carried along.
template <class Read>
Result<api::EbayCategoryListResponse> answer_from_local_copy(AppState& state, std::int64_t site_id, Read read) {
  // This has to come before read(), which would otherwise see the table as it was before the
  // refresh. An error from either step ends the request; a warning only travels with the rows.
  auto warning = TRY(ensure_category_cache_fresh(state, site_id, false));
  api::EbayCategoryListResponse reply;
  reply.categories = TRY(read());
  reply.warning = std::move(warning);
  return reply;
}

}  // namespace category_search_detail

Result<std::int64_t> choose_ebay_site_id(db::Pool& pool, std::optional<std::int64_t> site_id) {
  // Presence decides, not value: a given 0 is used as it is and the stored default is not looked
  // up.
  if (site_id) return *site_id;
  return api::read_default_site_id(pool);
}

std::int64_t clamp_category_search_limit(std::optional<std::int64_t> limit) {
  if (!limit) return kCategorySearchDefaultLimit;
  // The lower bound matters too, since SQLite takes a negative LIMIT as no limit: -5 becomes 1,
  // and 500 becomes 100.
  return std::clamp<std::int64_t>(*limit, 1, kCategorySearchMaxLimit);
}

std::string build_category_search_sql(std::size_t word_count) {
  std::string sql =
      "SELECT category_id, name, parent_id, leaf, path, level\n"
      "     FROM ebay_categories\n"
      "     WHERE site_id = ?1";
  for (std::size_t i = 0; i < word_count; ++i) {
    // Word i is parameter i + 2, because ?1 is the site. Each number appears three times in its
    // clause but is bound once. Two words give ?2 and ?3, and the limit is then ?4. The words
    // themselves never enter the SQL text.
    const std::string p = "?" + std::to_string(i + 2);
    sql += " AND (name COLLATE NOCASE LIKE " + p + " ESCAPE '\\' OR path COLLATE NOCASE LIKE " + p +
           " ESCAPE '\\' OR category_id LIKE " + p + " ESCAPE '\\')";
  }
  sql += " ORDER BY length(path), path LIMIT ?" + std::to_string(word_count + 2);
  return sql;
}

Result<std::vector<api::EbayCategoryNode>> search_cached_categories(db::Pool& pool, std::int64_t site_id,
                                                                    const std::vector<std::string>& words,
                                                                    std::int64_t limit) {
  // Without this the statement would hold only the site condition and return the first categories
  // of the site. A query such as "--" passes the length check but yields no words, so it ends
  // here.
  if (words.empty()) return std::vector<api::EbayCategoryNode>{};
  auto conn = TRY(pool.acquire());
  db::Statement statement = TRY(conn->prepare(build_category_search_sql(words.size())));
  TRY(statement.bind(1, site_id));
  int index = 2;
  // Escaping comes before the outer "%" signs are added, so only those two act as wildcards. After
  // the loop, index equals the word count plus 2, the number the statement gives the limit.
  for (const auto& word : words) TRY(statement.bind(index++, "%" + escape_like_pattern(word) + "%"));
  TRY(statement.bind(index, limit));
  std::vector<db::Row> rows;
  while (TRY(statement.step())) rows.push_back(statement.row());
  return category_search_detail::read_nodes(rows, site_id);
}

Result<api::EbayCategoryListResponse> search_ebay_categories(AppState& state, std::string_view query,
                                                             std::optional<std::int64_t> site_id,
                                                             std::optional<std::int64_t> limit) {
  const std::string_view trimmed = trim_unicode_whitespace(query);
  // The length is counted in bytes after trimming, and a short query returns before the database
  // or the cloud is used.
  if (trimmed.size() < kCategorySearchMinQueryBytes) return api::EbayCategoryListResponse{};
  db::Pool& pool = *state.db;
  const std::int64_t site = TRY(choose_ebay_site_id(pool, site_id));
  const std::int64_t max_rows = clamp_category_search_limit(limit);

  // The cloud gets the trimmed query whole; it is split into words only for the local search
  // below.
  auto cloud = fetch_cloud_category_list(pool, "search", site, std::nullopt,
                                         {{"query", std::string(trimmed)}, {"limit", std::to_string(max_rows)}});
  if (cloud) return std::move(*cloud);
  log_info("The cloud's category search failed, so the local copy of site {} is searched: {}", site,
           cloud.error().message);
  return category_search_detail::answer_from_local_copy(state, site, [&] {
    return search_cached_categories(pool, site, category_search_words(trimmed), max_rows);
  });
}

Result<api::EbayCategoryListResponse> list_ebay_category_children(AppState& state,
                                                                  const std::optional<std::string>& parent_id,
                                                                  std::optional<std::int64_t> site_id) {
  db::Pool& pool = *state.db;
  const std::int64_t site = TRY(choose_ebay_site_id(pool, site_id));
  const std::optional<std::string> parent = records::trim_optional_text(parent_id);
  const auto read_local = [&] { return read_cached_categories(pool, site, parent); };

  const CategoryCacheStatus status = TRY(read_category_cache_status(pool, site));
  // Rows are required as well as a recent time. A recent time over an empty table would otherwise
  // answer with an empty list without asking the cloud.
  if (status.category_count >= 1 && status.updated_at &&
      is_timestamp_within_days(*status.updated_at, kCategoryCacheDays)) {
    api::EbayCategoryListResponse reply;
    reply.categories = TRY(read_local());
    return reply;
  }
  // A request for the roots is sent as an empty parent_id, so the parameter is present either way.
  auto cloud = fetch_cloud_category_list(pool, "children", site, std::nullopt, {{"parent_id", parent.value_or("")}});
  if (cloud) return std::move(*cloud);
  log_info("The cloud's category children failed, so the local copy of site {} is read: {}", site,
           cloud.error().message);
  return category_search_detail::answer_from_local_copy(state, site, read_local);
}

}  // namespace kerbonix::ebay::categories
