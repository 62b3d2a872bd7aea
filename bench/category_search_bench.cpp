// The local category search over a site holding 20,000 categories (three
// words, each matched against name, path and id) beside the same statement
// prepared and stepped on the bare SQLite connection, rows read as columns.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "bench_db.hpp"
#include "core/clock.hpp"
#include "ebay/categories/category_cache.hpp"
#include "ebay/categories/category_query_helpers.hpp"
#include "ebay/categories/category_search.hpp"

namespace {

using namespace kerbonix;

// Fills a new database with a generated two-level category tree and times one three-word search
// over it, through search_cached_categories and as direct SQLite calls. The bare version makes its
// SQL text and patterns once before the loop, but prepares, binds, steps and finalizes the
// statement in every iteration and copies the rows into nodes. Both report how many rows the last
// search found, which should agree if they did the same work.
constexpr std::size_t kCategories = 20'000;
constexpr std::int64_t kLimit = 50;
const std::vector<std::string> kWords = {"vintage", "camera", "film"};

const char* const kNames[] = {"Vintage Film Camera", "Digital Camera", "Camera Lens", "Film Stock",
                              "Vintage Radio",       "Camera Bag",     "Vinyl Record", "Cassette Tape"};

std::vector<ebay::api::EbayCategoryNode> make_nodes() {
  std::vector<ebay::api::EbayCategoryNode> nodes;
  nodes.reserve(kCategories);
  for (std::size_t i = 0; i < kCategories; ++i) {
    const bool root = i < 40;
    ebay::api::EbayCategoryNode node;
    node.category_id = std::to_string(100000 + i);
    // The eight names repeat in turn, so every eighth node, 2,500 in all, has all three search
    // words in its name. That is far more than the limit of 50 lets through.
    node.name = std::string(kNames[i % std::size(kNames)]) + " " + std::to_string(i);
    if (!root) node.parent_id = std::to_string(100000 + i % 40);
    node.leaf = !root;
    // The department label holds none of the search words and is not the parent's real name, so a
    // child's path matches only through the child's own name. Node 41 gets "Department 1 > Digital
    // Camera 41".
    node.path = root ? node.name : "Department " + std::to_string(i % 40) + " > " + node.name;
    node.level = root ? 1 : 2;
    nodes.push_back(std::move(node));
  }
  return nodes;
}

// Both benchmarks call this before their loops, so the fill is not timed.
void fill(bench::BenchSchemaDb& db) {
  const ebay::categories::CategoryMetaRow meta{now_rfc3339(), now_rfc3339(), "EBAY_US", "0", "130", 0};
  auto replaced = ebay::categories::replace_site_categories(*db.pool, 0, make_nodes(), meta);
  if (!replaced) fatal(replaced.error().message);
}

void BM_LocalCategorySearch(benchmark::State& state) {
  bench::BenchSchemaDb db;
  fill(db);
  std::size_t found = 0;
  for (auto _ : state) {
    auto rows = ebay::categories::search_cached_categories(*db.pool, 0, kWords, kLimit);
    if (!rows) fatal(rows.error().message);
    found = rows->size();
    benchmark::DoNotOptimize(rows->data());
  }
  state.counters["rows"] = static_cast<double>(found);
}
BENCHMARK(BM_LocalCategorySearch)->Unit(benchmark::kMicrosecond);

void check(sqlite3* db, int rc, int expected = SQLITE_OK) {
  if (rc != expected) fatal(sqlite3_errmsg(db));
}

void BM_BareCategorySearchStatement(benchmark::State& state) {
  bench::BenchSchemaDb db;
  fill(db);
  auto conn = db.pool->acquire();
  if (!conn) fatal(conn.error().message);
  sqlite3* raw = (*conn)->raw();
  // The SQL depends on the number of words, not on the words themselves, which are bound as
  // parameters.
  const std::string sql = ebay::categories::build_category_search_sql(kWords.size());
  std::vector<std::string> patterns;
  for (const auto& word : kWords) {
    std::string pattern(1, '%');
    // The word is escaped before the closing percent sign is added, so the outer two remain
    // wildcards: "camera" becomes "%camera%".
    pattern.append(ebay::categories::escape_like_pattern(word)).push_back('%');
    patterns.push_back(std::move(pattern));
  }
  std::size_t found = 0;
  for (auto _ : state) {
    sqlite3_stmt* statement = nullptr;
    check(raw, sqlite3_prepare_v2(raw, sql.c_str(), -1, &statement, nullptr));
    sqlite3_bind_int64(statement, 1, 0);
    // Parameter 1 is the site and the words follow from 2. With three words they take 2 to 4,
    // which leaves index at 5 for the limit.
    int index = 2;
    for (const auto& pattern : patterns) {
      sqlite3_bind_text(statement, index++, pattern.data(), static_cast<int>(pattern.size()), SQLITE_STATIC);
    }
    sqlite3_bind_int64(statement, index, kLimit);
    std::vector<ebay::api::EbayCategoryNode> rows;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      ebay::api::EbayCategoryNode node;
      // The column pointer is valid only until the next step or finalize, so the text is copied
      // into the node here.
      node.category_id = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      node.name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
      // sqlite3_column_text returns a null pointer for NULL, and a std::string must not be
      // assigned from one. Roots have no parent, so the type is tested first.
      if (sqlite3_column_type(statement, 2) != SQLITE_NULL) {
        node.parent_id = reinterpret_cast<const char*>(sqlite3_column_text(statement, 2));
      }
      node.leaf = sqlite3_column_int(statement, 3) != 0;
      node.path = reinterpret_cast<const char*>(sqlite3_column_text(statement, 4));
      node.level = sqlite3_column_int64(statement, 5);
      rows.push_back(std::move(node));
    }
    // The loop also ends on an error, so the last code has to be SQLITE_DONE before the rows count
    // as complete.
    check(raw, rc, SQLITE_DONE);
    sqlite3_finalize(statement);
    found = rows.size();
    benchmark::DoNotOptimize(rows.data());
  }
  state.counters["rows"] = static_cast<double>(found);
}
BENCHMARK(BM_BareCategorySearchStatement)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
