/*
 * Keeps a local copy of each eBay site's category tree, filled from snapshots of the cloud's
 * category cache. ensure_category_cache_fresh decides from the stored rows, the time in the meta
 * row and a remembered failure whether a refresh is due, then lets one caller per site compare the
 * trees and download only when they differ. Category rows and meta row are replaced in one
 * transaction, while failures are remembered in two settings rows per site. Reading the cached
 * categories starts no refresh, so a caller that needs a current tree has to ensure it first.
 */
#include "ebay/categories/category_cache.hpp"

#include <chrono>
#include <string>
#include <unordered_set>

#include "common/url_text.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"
#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "db/column_reader.hpp"
#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "ebay/api/marketplace_codes.hpp"
#include "ebay/api/account_marketplace.hpp"
#include "ebay/api/proxy_context.hpp"
#include "ebay/api/proxy_requests.hpp"
#include "ebay/categories/cache_pairs.hpp"
#include "records/text_helpers.hpp"
#include "services/app_state.hpp"
#include "services/http_client.hpp"
#include "services/settings_access.hpp"

namespace kerbonix::ebay::categories {

namespace category_cache_detail {

using Warning = api::EbayCategoryRefreshWarning;
using OptionalWarning = std::optional<Warning>;

// There is one row per site. On a conflict the other columns are all overwritten, so a NULL in the
// new row, such as a missing tree version, clears the old value instead of keeping it.
constexpr std::string_view kMetaUpsertSql =
    "INSERT INTO ebay_category_meta (site_id, updated_at, checked_at, marketplace_id, category_tree_id, "
    "category_tree_version, row_count) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(site_id) DO UPDATE SET "
    "updated_at = excluded.updated_at, checked_at = excluded.checked_at, marketplace_id = excluded.marketplace_id, "
    "category_tree_id = excluded.category_tree_id, category_tree_version = excluded.category_tree_version, "
    "row_count = excluded.row_count";

// What decide_category_cache_refresh concludes: refresh (with the status it
// read), or keep with an optional warning.
struct RefreshDecision {
  bool refresh = false;
  // Filled in for a refresh too: when that refresh fails, its row count and time decide whether
  // the saved copy can stand in.
  CategoryCacheStatus status;
  // Set only when the copy is stale, has rows and a recent failure holds back the next try.
  OptionalWarning warning;
};

// Whether the RFC 3339 time is less than the failure window ago; a time in
// the future counts as recent.
bool is_recent_failure(const std::optional<std::string>& failed_at) {
  // A missing or unreadable time counts as no recent failure, so a damaged setting cannot hold
  // back a refresh.
  if (!failed_at) return false;
  auto then = parse_timestamp_rfc3339(*failed_at);
  if (!then) return false;
  return time_between(*then, utc_time_of(now_utc())) < std::chrono::seconds(kCategoryRefreshFailureSeconds);
}

// Gives "?a=1&b=2" for two pairs and an empty text for none. The mark depends on whether anything
// has been written yet, so the first pair gets '?' and the later ones '&'.
std::string query_string(const CategoryQueryPairs& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    out += out.empty() ? '?' : '&';
    out += common::percent_encode(key);
    out += '=';
    out += common::percent_encode(value);
  }
  return out;
}

// One GET to the cloud's category cache; a status outside 200 to 299 fails
// with "<label> failed (<status>): <body>".
Result<std::string> cloud_get(const api::EbayProxyContext& context, std::string_view path, std::int64_t site_id,
                              std::string_view marketplace_id, const CategoryQueryPairs& own_pairs,
                              std::string_view label) {
  CategoryQueryPairs pairs{{"site_id", std::to_string(site_id)}, {"marketplace_id", std::string(marketplace_id)}};
  pairs.insert(pairs.end(), own_pairs.begin(), own_pairs.end());
  services::HttpRequest request;
  request.url = build_category_cache_url(context.integrations_base_url, path) + query_string(pairs);
  api::apply_ebay_proxy_headers(request, context.app_token, context.sandbox);
  const auto response = TRY(services::shared_http_client()->send(request));
  if (response.status < 200 || response.status > 299) return fail(api::ebay_status_failure(label, response));
  return response.body;
}

// Joins a request to the parser of its reply. A failed request passes its own error on, which
// keeps the status text that is_rate_limited_error looks at; a body the parser refuses becomes one
// fixed message without the parser's details.
template <class T, class Parse>
Result<T> decoded(Result<std::string> body, Parse parse) {
  if (!body) return fail(std::move(body.error()));
  auto value = parse(*body);
  if (!value) return fail(std::string(services::kDecodeBodyError));
  return std::move(*value);
}

// Works on the caller's connection, so that it can run inside the transaction of
// replace_site_categories as well as alone in confirm_meta.
db::DbResult<void> upsert_meta(db::Connection& conn, std::int64_t site_id, const CategoryMetaRow& meta) {
  TRY(conn.execute(kMetaUpsertSql, site_id, meta.updated_at, meta.checked_at, meta.marketplace_id,
                   meta.category_tree_id, meta.category_tree_version, meta.row_count));
  return {};
}

// Numbers 7 placeholders per row: row 0 has ?1 to ?7, row 1 has ?8 to ?14. The column order has to
// match the order in which insert_batch binds. At least one row is needed, since VALUES with
// nothing after it is not valid SQL.
std::string insert_sql(std::size_t rows) {
  std::string sql = "INSERT INTO ebay_categories (site_id, category_id, parent_id, name, leaf, path, level) VALUES ";
  for (std::size_t i = 0; i < rows; ++i) {
    const std::size_t p = i * 7;
    if (i > 0) sql += ", ";
    sql += "(?" + std::to_string(p + 1) + ", ?" + std::to_string(p + 2) + ", ?" + std::to_string(p + 3) + ", ?" +
           std::to_string(p + 4) + ", ?" + std::to_string(p + 5) + ", ?" + std::to_string(p + 6) + ", ?" +
           std::to_string(p + 7) + ")";
  }
  return sql;
}

// `count` has to equal the number of rows the statement was built for. SQLite keeps earlier
// bindings across a reset, so a shorter batch on a larger statement would insert leftovers of the
// batch before it.
db::DbResult<void> insert_batch(db::Statement& statement, std::int64_t site_id,
                            const std::vector<const api::EbayCategoryNode*>& nodes, std::size_t first,
                            std::size_t count) {
  // One statement serves all full batches, and SQLite refuses new bindings on a statement that has
  // been stepped and not reset.
  TRY(statement.reset());
  for (std::size_t i = 0; i < count; ++i) {
    const api::EbayCategoryNode& node = *nodes[first + i];
    const int p = static_cast<int>(i * 7);
    TRY(statement.bind(p + 1, site_id));
    TRY(statement.bind(p + 2, node.category_id));
    TRY(statement.bind(p + 3, node.parent_id));
    TRY(statement.bind(p + 4, node.name));
    TRY(statement.bind(p + 5, node.leaf));
    TRY(statement.bind(p + 6, node.path));
    TRY(statement.bind(p + 7, node.level));
  }
  // The insert gives back no rows, so the first step does all the work and ends the loop.
  while (TRY(statement.step())) {
  }
  return {};
}

db::DbResult<void> insert_nodes(db::Connection& conn, std::int64_t site_id,
                            const std::vector<const api::EbayCategoryNode*>& nodes) {
  // The row count is part of the SQL text, so full batches share one statement and the remainder
  // gets its own. If a batch held 100 rows, 250 nodes would go in from positions 0 and 100, and
  // the last 50 from position 200. An empty list prepares nothing.
  const std::size_t full = nodes.size() / kCategoryInsertBatchRows;
  const std::size_t rest = nodes.size() % kCategoryInsertBatchRows;
  if (full > 0) {
    db::Statement statement = TRY(conn.prepare(insert_sql(kCategoryInsertBatchRows)));
    for (std::size_t b = 0; b < full; ++b) {
      TRY(insert_batch(statement, site_id, nodes, b * kCategoryInsertBatchRows, kCategoryInsertBatchRows));
    }
  }
  if (rest > 0) {
    db::Statement statement = TRY(conn.prepare(insert_sql(rest)));
    TRY(insert_batch(statement, site_id, nodes, full * kCategoryInsertBatchRows, rest));
  }
  return {};
}

// The meta row alone, when the cloud still holds the local copy's tree.
Result<void> confirm_meta(db::Pool& pool, std::int64_t site_id, const CategoryCacheStatus& status,
                          const api::CloudCategoryMetaResponse& meta, const std::string& marketplace) {
  const std::string now = now_rfc3339();
  CategoryMetaRow row;
  // This is the time the freshness check reads, so renewing it lets the unchanged rows count as
  // fresh for another full period.
  row.updated_at = now;
  // Takes the first non-blank of the cloud's checked, refreshed and updated times. The local time
  // is only the last resort.
  row.checked_at = records::trim_optional_text(meta.checked_at);
  if (!row.checked_at) row.checked_at = records::trim_optional_text(meta.refreshed_at);
  if (!row.checked_at) row.checked_at = records::trim_optional_text(meta.updated_at);
  if (!row.checked_at) row.checked_at = now;
  row.marketplace_id = marketplace;
  row.category_tree_id = records::trim_optional_text(meta.category_tree_id);
  row.category_tree_version = records::trim_optional_text(meta.category_tree_version);
  // Node count before total is also the order in is_local_category_cache_current, so both take the
  // same number from the same reply.
  if (meta.node_count > 0) {
    row.row_count = meta.node_count;
  } else if (meta.total) {
    row.row_count = *meta.total;
  } else {
    row.row_count = status.category_count;
  }
  // The connection is acquired inside the retried block, so each try asks the pool again and none
  // is held between tries.
  TRY(db::run_write_with_retry([&]() -> db::DbResult<void> {
    auto conn = TRY(pool.acquire());
    return upsert_meta(*conn, site_id, row);
  }));
  return {};
}

// Downloads the cloud's snapshot of the site and replaces the local copy with
// it, or only renews the meta row when the cloud still holds the same tree.
Result<OptionalWarning> refresh_category_snapshot(db::Pool& pool, std::int64_t site_id) {
  const CategoryCacheStatus status = TRY(read_category_cache_status(pool, site_id));
  const api::EbayProxyContext context = TRY(api::load_ebay_proxy_context(pool));
  const std::string marketplace = TRY(resolve_category_marketplace_id(pool, site_id, std::nullopt));

  const auto meta = TRY(decoded<api::CloudCategoryMetaResponse>(
      cloud_get(context, "meta", site_id, marketplace, {}, "eBay category metadata check"),
      api::parse_cloud_category_meta_response));
  if (is_local_category_cache_current(status, meta)) {
    TRY_VOID(confirm_meta(pool, site_id, status, meta, marketplace));
    return meta.warning;
  }

  // The metadata gives the starting values, and each page that names a tree id or version replaces
  // them, so what is stored describes the pages that were downloaded.
  std::optional<std::string> tree_id = records::trim_optional_text(meta.category_tree_id);
  std::optional<std::string> tree_version = records::trim_optional_text(meta.category_tree_version);
  OptionalWarning warning = meta.warning;
  std::vector<api::EbayCategoryNode> nodes;
  // The offset is the number of nodes held so far, so a page shorter than the limit is continued
  // where it ended and no node is skipped. A total of 250 in pages of 100 is asked for at offsets
  // 0, 100 and 200. An empty page also ends the loop, which would otherwise go on without end when
  // the total promises more than the cloud delivers.
  while (true) {
    const CategoryQueryPairs own{{"limit", std::to_string(kSnapshotPageSize)}, {"offset", std::to_string(nodes.size())}};
    auto page = TRY(decoded<api::CloudCategorySnapshotResponse>(
        cloud_get(context, "snapshot", site_id, marketplace, own, "eBay category snapshot"),
        api::parse_cloud_category_snapshot_response));
    // The first warning wins: that of the metadata reply, or else that of the earliest page that
    // has one.
    if (!warning) warning = std::move(page.warning);
    if (auto id = records::trim_optional_text(page.category_tree_id)) tree_id = std::move(id);
    if (auto version = records::trim_optional_text(page.category_tree_version)) tree_version = std::move(version);
    const bool had_categories = !page.categories.empty();
    nodes.insert(nodes.end(), std::make_move_iterator(page.categories.begin()),
                 std::make_move_iterator(page.categories.end()));
    if (!had_categories || static_cast<std::int64_t>(nodes.size()) >= page.total) break;
  }
  // Has to come before the replace, which would delete the site's saved rows and put nothing in
  // their place.
  if (nodes.empty()) return fail(std::string(kNoCategoriesReturnedMessage));

  const std::string now = now_rfc3339();
  // The row count is left at 0 because replace_site_categories sets it from the rows it keeps.
  CategoryMetaRow row{now, now, marketplace, tree_id, tree_version, 0};
  TRY(replace_site_categories(pool, site_id, nodes, row));
  return warning;
}

// Weighs force first, then a fresh copy, then a recent failure; whatever is left means a refresh.
// It only reads, so ensure_category_cache_fresh can call it once without the lock and again while
// holding it.
Result<RefreshDecision> decide_category_cache_refresh(db::Pool& pool, std::int64_t site_id, bool force) {
  RefreshDecision decision;
  // Read even when forced, because the caller needs the status if the refresh fails.
  decision.status = TRY(read_category_cache_status(pool, site_id));
  if (force) {
    decision.refresh = true;
    return decision;
  }
  const CategoryCacheStatus& status = decision.status;
  // A fresh copy costs no settings read.
  if (status.category_count >= 1 && status.updated_at &&
      is_timestamp_within_days(*status.updated_at, kCategoryCacheDays)) {
    return decision;
  }
  const auto failed_at = TRY(services::read_setting_value(pool, category_refresh_failed_at_key(site_id)));
  if (is_recent_failure(failed_at)) {
    // Saved rows stand in until the failure is old enough to try again.
    if (status.category_count >= 1) {
      decision.warning = build_category_refresh_warning(status.updated_at, failed_at);
      return decision;
    }
    // With no rows to fall back on, only a remembered rate limit holds back the next try; after
    // another kind of failure the cloud is asked again at once.
    const auto error = TRY(services::read_setting_value(pool, category_refresh_error_key(site_id)));
    if (error && is_rate_limited_error(*error)) return fail(std::string(kCategoriesRateLimitedMessage));
  }
  decision.refresh = true;
  return decision;
}

// Keeps the failure for the failure window; answers the time it stored.
Result<std::string> record_category_refresh_failure(db::Pool& pool, std::int64_t site_id, std::string_view message) {
  const std::string now = now_rfc3339();
  // The message goes first because the time alone makes a failure count as recent. If the second
  // write fails, the new message by itself starts no waiting period.
  TRY_VOID(services::write_setting_value(pool, category_refresh_error_key(site_id), message));
  TRY_VOID(services::write_setting_value(pool, category_refresh_failed_at_key(site_id), now));
  return now;
}

}  // namespace category_cache_detail

std::string category_refresh_error_key(std::int64_t site_id) {
  return "ebay_category_refresh_error_" + std::to_string(site_id);
}

std::string category_refresh_failed_at_key(std::int64_t site_id) {
  return "ebay_category_refresh_failed_at_" + std::to_string(site_id);
}

api::EbayCategoryRefreshWarning build_category_refresh_warning(std::optional<std::string> saved_at,
                                                               std::optional<std::string> failed_at) {
  return api::EbayCategoryRefreshWarning{std::string(kCategoryRefreshFailedMessage), std::move(saved_at),
                                         std::move(failed_at)};
}

// Strips the slashes on both sides of the joint, so "base//" and "/meta" give
// "base/ebay/category-cache/meta".
std::string build_category_cache_url(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string url(base);
  url += "/ebay/category-cache/";
  url += path;
  return url;
}

// Judges by the text because only the message of a failure is kept in the settings; a stored
// failure and one that has just happened thus go through the same test. One of the three markers
// anywhere in the text is enough, in upper or lower case.
bool is_rate_limited_error(std::string_view text) {
  const std::string lower = ascii_lower(text);
  return lower.find("429") != std::string::npos || lower.find("too many requests") != std::string::npos ||
         lower.find("err_rate_limited") != std::string::npos;
}

// Answers false whenever a match cannot be shown, which leads to a full download instead of
// keeping a doubtful copy.
bool is_local_category_cache_current(const CategoryCacheStatus& status, const api::CloudCategoryMetaResponse& meta) {
  if (status.category_count <= 0 || !meta.available) return false;
  std::int64_t cloud_count = 0;
  if (meta.node_count > 0) {
    cloud_count = meta.node_count;
  } else if (meta.total && *meta.total > 0) {
    cloud_count = *meta.total;
  } else {
    return false;
  }
  const auto local_tree = records::trim_optional_text(status.category_tree_id);
  const auto cloud_tree = records::trim_optional_text(meta.category_tree_id);
  if (!local_tree || !cloud_tree || *local_tree != *cloud_tree) return false;
  const auto local_version = records::trim_optional_text(status.category_tree_version);
  const auto cloud_version = records::trim_optional_text(meta.category_tree_version);
  // Two versions settle the matter alone, even if the counts differ, and a version on one side
  // only is a mismatch. Counts are compared only when neither side has a version.
  if (local_version && cloud_version) return *local_version == *cloud_version;
  if (local_version || cloud_version) return false;
  // Without a recorded row count the stored rows are used: a row_count of 0 with 1200 rows in the
  // table compares as 1200.
  const std::int64_t local_count = status.row_count > 0 ? status.row_count : status.category_count;
  return cloud_count == local_count;
}

Result<CategoryCacheStatus> read_category_cache_status(db::Pool& pool, std::int64_t site_id) {
  CategoryCacheStatus status;
  // The rows themselves are counted, so a meta row without categories behind it does not pass for
  // a copy.
  const auto count =
      TRY(db::pool_query_one(pool, "SELECT COUNT(*) AS n FROM ebay_categories WHERE site_id = ?1", site_id));
  status.category_count = count ? (*count).get_int(0) : 0;
  const auto meta = TRY(db::pool_query_one(
      pool,
      "SELECT updated_at, category_tree_id, category_tree_version, row_count FROM ebay_category_meta "
      "WHERE site_id = ?1",
      site_id));
  // Without a meta row updated_at stays unset, and the copy counts as stale however many rows it
  // has.
  if (!meta) return status;
  auto updated_at = meta->nullable_text("updated_at");
  auto tree_id = meta->nullable_text("category_tree_id");
  auto tree_version = meta->nullable_text("category_tree_version");
  if (!updated_at || !tree_id || !tree_version) {
    // A meta row that does not read leaves the copy stale, so the next refresh rewrites it.
    const db::DbError& error = !updated_at ? updated_at.error() : !tree_id ? tree_id.error() : tree_version.error();
    log_warn("The category meta row of site {} could not be read ({}); the copy counts as stale.", site_id,
             error.message);
    // The count read above is kept in the answer, so the saved rows can still stand in if the
    // refresh fails.
    return status;
  }
  status.updated_at = records::trim_optional_text(std::move(*updated_at));
  status.category_tree_id = std::move(*tree_id);
  status.category_tree_version = std::move(*tree_version);
  status.row_count = meta->get_int("row_count");
  return status;
}

Result<std::vector<api::EbayCategoryNode>> read_cached_categories(db::Pool& pool, std::int64_t site_id,
                                                                  const std::optional<std::string>& parent_id) {
  const auto parent = records::trim_optional_text(parent_id);
  constexpr std::string_view kColumns = "SELECT category_id, name, parent_id, leaf, path, level FROM ebay_categories ";
  // A missing or blank parent asks for the top level, whose rows hold NULL as parent. In SQL a
  // comparison with = NULL matches no row, so that case needs its own statement.
  const auto rows =
      parent ? TRY(db::pool_query(pool, std::string(kColumns) + "WHERE site_id = ?1 AND parent_id = ?2 ORDER BY name",
                                  site_id, *parent))
             : TRY(db::pool_query(pool, std::string(kColumns) + "WHERE site_id = ?1 AND parent_id IS NULL ORDER BY name",
                                  site_id));
  std::vector<api::EbayCategoryNode> nodes;
  nodes.reserve(rows.size());
  for (const auto& row : rows) {
    auto node = read_ebay_category_node_row(row);
    if (!node) {
      log_warn("Left out a stored category of site {} that could not be read: {}", site_id, node.error().message);
      continue;
    }
    nodes.push_back(std::move(*node));
  }
  return nodes;
}

Result<api::EbayCategoryNode> read_ebay_category_node_row(const db::Row& row) {
  return db::read_row<api::EbayCategoryNode>(row);
}

// Asks the cloud directly: the local category tables are neither read nor filled, and a remembered
// refresh failure does not hold the request back.
Result<api::EbayCategoryListResponse> fetch_cloud_category_list(db::Pool& pool, std::string_view path,
                                                                std::int64_t site_id,
                                                                const std::optional<std::string>& marketplace_id,
                                                                const CategoryQueryPairs& extra_pairs) {
  using namespace category_cache_detail;
  const api::EbayProxyContext context = TRY(api::load_ebay_proxy_context(pool));
  const std::string marketplace = TRY(resolve_category_marketplace_id(pool, site_id, marketplace_id));
  return decoded<api::EbayCategoryListResponse>(
      cloud_get(context, path, site_id, marketplace, extra_pairs, "eBay category cache"),
      api::parse_ebay_category_list_response);
}

Result<std::string> resolve_category_marketplace_id(db::Pool& pool, std::int64_t site_id,
                                                    const std::optional<std::string>& marketplace_id) {
  // The caller's marketplace wins, then the one that belongs to the site. The settings are read
  // only when the site id maps to no marketplace.
  if (auto given = records::trim_optional_text(marketplace_id)) return std::move(*given);
  if (auto known = api::map_site_id_to_marketplace(site_id)) return std::move(*known);
  const auto stored = TRY(services::read_setting_value(pool, api::kDefaultMarketplaceIdKey));
  return api::marketplace_id_or_default(records::upper_trimmed_optional_string(stored));
}

Result<std::size_t> replace_site_categories(db::Pool& pool, std::int64_t site_id,
                                            const std::vector<api::EbayCategoryNode>& nodes,
                                            const CategoryMetaRow& meta) {
  // The pointers here and the views in `seen` borrow from `nodes`, which must not change until the
  // write is done.
  std::vector<const api::EbayCategoryNode*> unique;
  unique.reserve(nodes.size());
  std::unordered_set<std::string_view> seen;
  seen.reserve(nodes.size());
  for (const auto& node : nodes) {
    if (seen.insert(node.category_id).second) unique.push_back(&node);
  }
  const std::size_t dropped = nodes.size() - unique.size();
  if (dropped > 0) {
    log_warn("The category snapshot of site {} names {} category id(s) more than once; the first of each is kept.",
             site_id, dropped);
  }
  CategoryMetaRow row = meta;
  // Replaces the caller's number with that of the distinct rows: 5 nodes with one id named twice
  // store 4 rows, record 4 and return 1.
  row.row_count = static_cast<std::int64_t>(unique.size());
  // Delete, inserts and meta row share one transaction, so a failure at any step keeps the old
  // tree. A retry runs the whole block again, so it must not move from or change what it captures.
  TRY(db::run_write_with_retry([&] {
    return db::begin_immediate_write(pool, [&](db::Connection& conn) -> db::DbResult<void> {
      TRY(conn.execute("DELETE FROM ebay_categories WHERE site_id = ?1", site_id));
      TRY(category_cache_detail::insert_nodes(conn, site_id, unique));
      return category_cache_detail::upsert_meta(conn, site_id, row);
    });
  }));
  return dropped;
}

Result<std::optional<api::EbayCategoryRefreshWarning>> ensure_category_cache_fresh(AppState& state,
                                                                                    std::int64_t site_id, bool force) {
  using namespace category_cache_detail;
  db::Pool& pool = *state.db;
  {
    // A first look without the lock: a fresh copy, or saved rows with a recent failure, is
    // answered without waiting for a refresh that another caller is running.
    RefreshDecision first = TRY(decide_category_cache_refresh(pool, site_id, force));
    if (!first.refresh) return std::move(first.warning);
  }

  // Held across the cloud requests and the replace: one refresh per site.
  const auto lock = state.category_refresh_locks->get(site_id);
  std::unique_lock hold(*lock, std::try_to_lock);
  // A caller that had to wait gives up its force, since the refresh it waited for has just run,
  // and the decision is made anew because the first one may be out of date. Of two forced calls at
  // once, the first downloads; the second then finds a fresh copy and returns without a request.
  // If the first one failed, the second meets the remembered failure instead.
  const bool waited = !hold.owns_lock();
  if (waited) hold.lock();

  // A caller that waited finds what the refresh before it left.
  RefreshDecision decision = TRY(decide_category_cache_refresh(pool, site_id, force && !waited));
  if (!decision.refresh) return std::move(decision.warning);
  const CategoryCacheStatus& status = decision.status;

  auto refreshed = refresh_category_snapshot(pool, site_id);
  if (refreshed) {
    // A success clears both rows, so that an old failure has no say in later decisions.
    TRY_VOID(services::delete_setting_value(pool, category_refresh_error_key(site_id)));
    TRY_VOID(services::delete_setting_value(pool, category_refresh_failed_at_key(site_id)));
    return std::move(*refreshed);
  }
  Error failure = std::move(refreshed.error());
  // With saved rows the failure is remembered whether forced or not. A forced caller gets the
  // failure itself, any other caller a warning with the time of the saved copy; later unforced
  // calls then live with that copy until the waiting period is over.
  if (status.category_count >= 1) {
    const std::string failed_at = TRY(record_category_refresh_failure(pool, site_id, failure.message));
    if (force) return fail(std::move(failure));
    return OptionalWarning{build_category_refresh_warning(status.updated_at, failed_at)};
  }
  // Without saved rows only a rate limit is remembered, in line with
  // decide_category_cache_refresh, which in that case lets no other failure hold back a new try.
  if (is_rate_limited_error(failure.message)) {
    TRY(record_category_refresh_failure(pool, site_id, failure.message));
  }
  return fail(std::move(failure));
}

}  // namespace kerbonix::ebay::categories
