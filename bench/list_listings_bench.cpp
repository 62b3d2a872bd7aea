// The whole listings list over 100,000 listings (item specifics on every one,
// photos on three in five), written as the answer text the faces send, beside
// `sqlite3 -json` running the same statement in a process of its own, and the
// same statement stepped in this process with nothing read from its rows.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "bench_db.hpp"
#include "bench_process.hpp"
#include "db/sqlite.hpp"
#include "listings/listing_reads.hpp"

namespace {

using namespace kerbonix;

constexpr int kListingCount = 100'000;

class BenchDb {
 public:
  BenchDb() : db_(/*with_migrations=*/true) {
    bench::fill_bench_listings(*db_.pool, [](db::Connection& conn) {
      bench::bench_check(conn.exec(R"sql(
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
        INSERT INTO listings (id, template_id, status, title, description, price, condition, category_id,
                              item_specifics_json, created_at, updated_at, job_type, job_status, job_stage)
        SELECT printf('%08x-0000-4000-8000-%012x', i, i), 't1',
               CASE i % 10 WHEN 0 THEN 'published' WHEN 1 THEN 'sold' WHEN 2 THEN 'ready' ELSE 'draft' END,
               'Vintage turntable number ' || i, 'Cleaned, checked and working; light wear, see the photos.',
               CASE WHEN i % 20 = 0 THEN 0 ELSE (i % 5000) / 10.0 END, 'Used',
               CASE WHEN i % 3 <> 0 THEN CAST(1000 + i % 90000 AS TEXT) END,
               CASE i % 4
                 WHEN 0 THEN '{}'
                 WHEN 1 THEN json_object('Brand', 'Technics', 'Model', 'SL-' || (i % 997), 'Colour', ' ')
                 ELSE json_object('Brand', '', 'Model', 'M-' || (i % 97), 'Year', CAST(1970 + i % 50 AS TEXT),
                                  'Speeds', json_array('33', '45'))
               END,
               strftime('%Y-%m-%dT%H:%M:%fZ', '2023-01-01', '+' || i || ' minutes'),
               strftime('%Y-%m-%dT%H:%M:%fZ', '2023-01-01', '+' || (i + i % 5000) || ' minutes'),
               CASE WHEN i % 25 = 0 THEN 'kerboai' END, CASE WHEN i % 25 = 0 THEN 'completed' END,
               CASE WHEN i % 25 = 0 THEN 'done' END
        FROM n;
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
        INSERT INTO photos (id, listing_id, file_path, hash, order_index, created_at, image_width, image_height)
        SELECT printf('%08x-0001-4000-8000-%012x', i, i), printf('%08x-0000-4000-8000-%012x', i, i),
               '/home/user/Pictures/IMG_' || printf('%06d', i) || '.jpg', printf('%064x', i), 0,
               '2023-06-01T00:00:00.000Z', 4032, 3024
        FROM n WHERE i % 5 < 3;
      )sql"));
      static_assert(kListingCount == 100'000, "the fill statements count to 100000");
    });
  }
  db::Pool& pool() { return *db_.pool; }
  std::string path() const { return (db_.dir / "kerbonix.db").string(); }

 private:
  bench::BenchSchemaDb db_;
};

BenchDb& bench_db() {
  static BenchDb instance;
  return instance;
}

// The statement with no status and no ids, as the list's plain call runs it.
std::string plain_list_sql() {
  std::string sql(listings::list_listings_sql());
  for (const std::string_view parameter : {"?1", "?2"}) {
    for (auto at = sql.find(parameter); at != std::string::npos; at = sql.find(parameter)) {
      sql.replace(at, parameter.size(), "NULL");
    }
  }
  return sql;
}

void BM_ListListingsAnswerText(benchmark::State& state) {
  db::Pool& pool = bench_db().pool();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = listings::list_listings_json(pool, std::nullopt, std::nullopt);
    if (!text) {
      state.SkipWithError(text.error().message.c_str());
      break;
    }
    bytes = text->size();
    benchmark::DoNotOptimize(*text);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

// `sqlite3 -json <db> <statement>`, its output dropped.
void BM_SqliteCliJson(benchmark::State& state) {
  bench::run_program_each_iteration(state, {"sqlite3", "-json", bench_db().path(), plain_list_sql()});
}

// The statement stepped to its end on SQLite alone: what any reader of it pays.
void BM_SqliteStepOnly(benchmark::State& state) {
  auto conn = bench_db().pool().acquire();
  if (!conn) {
    state.SkipWithError(conn.error().message.c_str());
    return;
  }
  const std::string sql = plain_list_sql();
  std::size_t rows = 0;
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2((*conn)->raw(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      state.SkipWithError(sqlite3_errmsg((*conn)->raw()));
      break;
    }
    rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) ++rows;
    sqlite3_finalize(stmt);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

}  // namespace

BENCHMARK(BM_ListListingsAnswerText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteCliJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteStepOnly)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
