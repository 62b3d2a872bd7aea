// A repeat start over 100,000 listings (a third of them published through
// publish jobs): the whole database start-up, and the two passes that used to
// rewrite rows or schema at every start, each on its own.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "db/schema/schema.hpp"
#include "db/sqlite.hpp"
#include "platform/paths.hpp"
#include "services/app_state.hpp"
#include "startup/database_startup.hpp"
#include "startup/publish_statuses.hpp"

#include "bench_shell.hpp"

namespace {

using namespace kerbonix;
namespace fs = std::filesystem;
using bench::BenchShell;

// Times three things against one shared data folder: a whole start, the schema pass and the
// publish-status pass. The first benchmark to call bench_data() builds the folder and later ones
// reuse it, before their timed loops begin. The loops therefore run on a database that earlier
// starts have already brought up to date, and a pass that began writing to it again would show as
// added time.
constexpr int kListingCount = 100'000;

// One data folder for the whole run: started once, filled, started again so
// that what follows are repeat starts.
class BenchData {
 public:
  BenchData() {
    root_ = bench::make_bench_dir("kerbonix-bench");
    shell_ = std::make_unique<BenchShell>(root_ / "data");
    // Must come before fill(), which opens the database itself and needs the listings and
    // templates tables to be there.
    start();
    fill();
    // Does any one-time work the new rows call for, so that no timed start pays for it.
    start();
  }
  ~BenchData() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  std::shared_ptr<AppState> start() { return bench::start_bench_app(*shell_); }

 private:
  void fill() {
    auto conn = db::Connection::open(root_ / "data" / "kerbonix.db", db::OpenOptions{});
    if (!conn) fatal(conn.error().message);
    // Status and job columns cycle separately: row 6 is publish_staged (6 % 4 = 2) with a
    // succeeded publish job (6 % 3 = 0), while row 7 is ended with NULL job columns. The filler
    // text is 400 pairs of zeros turned into 4,800 characters and cut to 1,500. The checkpoint
    // follows COMMIT because it can't run inside the transaction.
    auto done = conn->exec(R"sql(
      BEGIN;
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
      INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
                            created_at, updated_at, category_id, category_name, job_type, job_status, job_stage)
      SELECT printf('listing-%06d', i), (SELECT id FROM templates LIMIT 1),
             CASE i % 4 WHEN 0 THEN 'draft' WHEN 1 THEN 'published' WHEN 2 THEN 'publish_staged' ELSE 'ended' END,
             'Vintage record number ' || i,
             'A description of listing ' || i || ' ' || substr(replace(hex(zeroblob(400)), '00', 'lorem ipsum '), 1, 1500),
             (i % 100) + 0.99, 'Used', '{"Artist":"Band ' || (i % 500) || '","Format":"LP"}',
             '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00', '176985', 'Records',
             CASE WHEN i % 3 = 0 THEN 'publish' END, CASE WHEN i % 3 = 0 THEN 'succeeded' END,
             CASE WHEN i % 3 = 0 THEN 'published' END
      FROM n;
      COMMIT;
      PRAGMA wal_checkpoint(TRUNCATE);
    )sql");
    if (!done) fatal(done.error().message);
    static_assert(kListingCount == 100'000, "the fill statement counts to 100000");
  }

  fs::path root_;
  std::unique_ptr<BenchShell> shell_;
};

BenchData& bench_data() {
  static BenchData instance;
  return instance;
}

void BM_RepeatStart(benchmark::State& state) {
  BenchData& data = bench_data();
  for (auto _ : state) benchmark::DoNotOptimize(data.start());
}
BENCHMARK(BM_RepeatStart)->Unit(benchmark::kMillisecond);

void BM_SchemaEnsureOnCurrentDatabase(benchmark::State& state) {
  // Started outside the loop, and held so the database stays open while the pass repeats.
  auto app = bench_data().start();
  for (auto _ : state) {
    if (auto r = db::schema::ensure_schema(*app->db); !r) state.SkipWithError(r.error().message.c_str());
  }
}
BENCHMARK(BM_SchemaEnsureOnCurrentDatabase)->Unit(benchmark::kMillisecond);

void BM_PublishStatusesOnCurrentDatabase(benchmark::State& state) {
  auto app = bench_data().start();
  for (auto _ : state) {
    if (auto r = startup::canonicalize_publish_statuses(*app->db); !r) state.SkipWithError(r.error().message.c_str());
  }
}
BENCHMARK(BM_PublishStatusesOnCurrentDatabase)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
