// One publishing-worker pass over 100,000 listings of which 1,000 wait in the
// queue: the worker's selection of the five oldest staged listings and its
// conditional claim of each, beside the same selection stepped directly on
// SQLite, to show what the claims and the engine's reading add; and the
// claims alone.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_db.hpp"
#include "db/sqlite.hpp"
#include "ebay/publishing/publish_worker.hpp"
#include "listings/store_updates.hpp"
#include "platform/process_tag.hpp"

namespace {

using namespace kerbonix;

constexpr int kListingCount = 100'000;
constexpr int kStagedCount = 1'000;

class BenchDb {
 public:
  BenchDb() : db_(/*with_migrations=*/true) { fill(); }
  db::Pool& pool() { return *db_.pool; }

 private:
  void fill() {
    bench::fill_bench_listings(*db_.pool, [](db::Connection& conn) {
      std::mt19937 rng(20261219);
      std::uniform_int_distribution<int> day(1, 28), second(0, 86'399);
      // Every hundredth listing is staged; the rest are spread over the other
      // statuses a library of listings holds.
      constexpr const char* kOtherStatuses[] = {"draft", "published", "error", "draft", "ended"};
      for (int i = 0; i < kListingCount; ++i) {
        const bool staged = i % (kListingCount / kStagedCount) == 0;
        const std::string status = staged ? "publish_staged" : kOtherStatuses[i % 5];
        const int s = second(rng);
        bench::bench_check(conn.execute(
            "INSERT INTO listings (id, template_id, status, title, description, price, condition, "
            "item_specifics_json, category_name, created_at, updated_at) "
            "VALUES (?1, 't1', ?2, ?3, 'A thing.', 10, 'Used', '{}', 'Things', ?4, ?4)",
            fmt::format("{:08x}-0000-4000-8000-{:012x}", i, i), status, fmt::format("Listing {}", i),
            fmt::format("2026-{:02}-{:02}T{:02}:{:02}:{:02}.000+00:00", 1 + i % 12, day(rng), s / 3600, s / 60 % 60,
                        s % 60)));
      }
    });
  }

  bench::BenchSchemaDb db_;
};

BenchDb& bench_db() {
  static BenchDb instance;
  return instance;
}

// Claims the listings as a pass does, then (outside the timing) puts them back
// into the queue; answers how many the claims took.
std::size_t claim_and_put_back(benchmark::State& state, db::Pool& pool, const std::vector<std::string>& ids) {
  std::size_t claimed = 0;
  for (const std::string& id : ids) {
    auto claim = listings::claim_listing_for_publishing(pool, id, platform::current_process_tag(), "");
    if (claim && *claim) ++claimed;
  }
  state.PauseTiming();
  auto conn = pool.acquire();
  for (const std::string& id : ids) {
    (void)(*conn)->execute("UPDATE listings SET status = 'publish_staged' WHERE id = ?1", id);
  }
  state.ResumeTiming();
  return claimed;
}

// The worker's selection and its claims. The claimed rows are put back into
// the queue outside the timing, so every pass finds five to claim.
void BM_WorkerPassSelectAndClaim(benchmark::State& state) {
  db::Pool& pool = bench_db().pool();
  std::size_t claimed = 0;
  for (auto _ : state) {
    auto selected = ebay::publishing::select_publish_pass(pool);
    if (!selected) {
      state.SkipWithError(selected.error().message.c_str());
      break;
    }
    claimed = claim_and_put_back(state, pool, *selected);
  }
  state.counters["claimed"] = static_cast<double>(claimed);
}

// The claims of one pass alone, of the five listings the selection finds.
void BM_WorkerPassClaimsOnly(benchmark::State& state) {
  db::Pool& pool = bench_db().pool();
  auto selected = ebay::publishing::select_publish_pass(pool);
  if (!selected) {
    state.SkipWithError(selected.error().message.c_str());
    return;
  }
  std::size_t claimed = 0;
  for (auto _ : state) {
    claimed = claim_and_put_back(state, pool, *selected);
  }
  state.counters["claimed"] = static_cast<double>(claimed);
}

// The worker's selection alone, through the engine's pool and row reading.
void BM_WorkerPassSelectOnly(benchmark::State& state) {
  db::Pool& pool = bench_db().pool();
  std::size_t rows = 0;
  for (auto _ : state) {
    auto selected = ebay::publishing::select_publish_pass(pool);
    if (!selected) {
      state.SkipWithError(selected.error().message.c_str());
      break;
    }
    rows = selected->size();
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// The same selection prepared, stepped and finalised on SQLite alone.
void BM_SqliteSelectOnly(benchmark::State& state) {
  auto conn = bench_db().pool().acquire();
  if (!conn) {
    state.SkipWithError(conn.error().message.c_str());
    return;
  }
  sqlite3* db = (*conn)->raw();
  const std::string_view sql = ebay::publishing::publish_pass_selection_sql();
  std::size_t rows = 0;
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
      state.SkipWithError(sqlite3_errmsg(db));
      break;
    }
    sqlite3_bind_int64(stmt, 1, static_cast<sqlite3_int64>(ebay::publishing::kPublishPassSize));
    rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) ++rows;
    sqlite3_finalize(stmt);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

}  // namespace

BENCHMARK(BM_WorkerPassSelectAndClaim)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorkerPassClaimsOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorkerPassSelectOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteSelectOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
