// Replacing a site's local copy of 20,000 eBay categories (the delete, the
// 500-row INSERT statements and the meta row, in one BEGIN IMMEDIATE write)
// beside the bare anchor: the same delete and one prepared single-row INSERT
// stepped 20,000 times in one transaction on a plain SQLite connection.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "bench_db.hpp"
#include "core/clock.hpp"
#include "ebay/categories/category_cache.hpp"

namespace {

using namespace kerbonix;

// Replaces the same 20,000 generated categories of site 0 over and over, once through
// replace_site_categories and once with direct SQLite calls. Each benchmark has its own new
// database, so the first pass deletes nothing and every later one removes a full set. The bare
// loop prepares its INSERT once and keeps it for all passes. The nodes are built before timing and
// outlive the loop, which lets their texts be bound without copies.
constexpr std::size_t kCategories = 20'000;

std::vector<ebay::api::EbayCategoryNode> make_nodes() {
  std::vector<ebay::api::EbayCategoryNode> nodes;
  nodes.reserve(kCategories);
  for (std::size_t i = 0; i < kCategories; ++i) {
    // The first 40 nodes are roots and the rest are spread evenly beneath them. Node 85 gets id
    // 100085, parent 100005 and the path "Category 5 > Category 85".
    const bool root = i < 40;
    ebay::api::EbayCategoryNode node;
    node.category_id = std::to_string(100000 + i);
    node.name = "Category " + std::to_string(i);
    if (!root) node.parent_id = std::to_string(100000 + i % 40);
    node.leaf = !root;
    node.path = root ? node.name : "Category " + std::to_string(i % 40) + " > " + node.name;
    node.level = root ? 1 : 2;
    nodes.push_back(std::move(node));
  }
  return nodes;
}

void BM_CategoryReplace(benchmark::State& state) {
  bench::BenchSchemaDb db;
  const auto nodes = make_nodes();
  const ebay::categories::CategoryMetaRow meta{now_rfc3339(), now_rfc3339(), "EBAY_US", "0", "130", 0};
  for (auto _ : state) {
    auto replaced = ebay::categories::replace_site_categories(*db.pool, 0, nodes, meta);
    if (!replaced) fatal(replaced.error().message);
    benchmark::DoNotOptimize(*replaced);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCategories));
}
BENCHMARK(BM_CategoryReplace)->Unit(benchmark::kMillisecond);

// Must be called straight after the SQLite call it judges, since sqlite3_errmsg describes the
// latest failure on the connection. Steps that return no row pass SQLITE_DONE as the expected
// code.
void check(sqlite3* db, int rc, int expected = SQLITE_OK) {
  if (rc != expected) fatal(sqlite3_errmsg(db));
}

void BM_BarePreparedInsertLoop(benchmark::State& state) {
  bench::BenchSchemaDb db;
  const auto nodes = make_nodes();
  auto conn = db.pool->acquire();
  if (!conn) fatal(conn.error().message);
  // Borrowed from conn, which has to stay in scope for as long as the handle and its statement are
  // used.
  sqlite3* raw = (*conn)->raw();
  sqlite3_stmt* insert = nullptr;
  check(raw, sqlite3_prepare_v2(raw,
                                "INSERT INTO ebay_categories (site_id, category_id, parent_id, name, leaf, path, level)"
                                " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                                -1, &insert, nullptr));
  for (auto _ : state) {
    check(raw, sqlite3_exec(raw, "BEGIN IMMEDIATE; DELETE FROM ebay_categories WHERE site_id = 0", nullptr, nullptr,
                            nullptr));
    for (const auto& node : nodes) {
      sqlite3_bind_int64(insert, 1, 0);
      // SQLITE_STATIC makes SQLite keep the pointer instead of copying, so the node must stay
      // unchanged until the step is done.
      sqlite3_bind_text(insert, 2, node.category_id.data(), static_cast<int>(node.category_id.size()), SQLITE_STATIC);
      if (node.parent_id) {
        sqlite3_bind_text(insert, 3, node.parent_id->data(), static_cast<int>(node.parent_id->size()), SQLITE_STATIC);
      } else {
        // Bindings survive a reset, so a root needs an explicit null. Otherwise the first root of
        // the second pass would keep parent 100039 from the last node of the first.
        sqlite3_bind_null(insert, 3);
      }
      sqlite3_bind_text(insert, 4, node.name.data(), static_cast<int>(node.name.size()), SQLITE_STATIC);
      sqlite3_bind_int(insert, 5, node.leaf ? 1 : 0);
      sqlite3_bind_text(insert, 6, node.path.data(), static_cast<int>(node.path.size()), SQLITE_STATIC);
      sqlite3_bind_int64(insert, 7, node.level);
      check(raw, sqlite3_step(insert), SQLITE_DONE);
      // A stepped statement refuses new bindings until it is reset.
      sqlite3_reset(insert);
    }
    check(raw, sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr));
  }
  sqlite3_finalize(insert);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCategories));
}
BENCHMARK(BM_BarePreparedInsertLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
