// A repeat start over 10,000 and 100,000 listings (and 1,000,000 with
// --million) whose database carries SQLite's statistics, as every library
// does once "PRAGMA optimize" has run: the job columns are NULL on every
// listing, which is what made the planner scan them. The same start again
// over the same listings with their source rows, as after months of use:
// each an eBay result whose 4 KB snapshot holds its evidence, its selection
// authority, 10 decisions and one finished job. And over 3,000 and 10,000
// listings of 10 photos each, their files in the photo store as imports
// leave them, beside the same listings without photos; the 3,000 also with a
// folder named like a process's mark that holds a file of the seller's, which
// a start can't remove and which calls for no walk of the photo store. Each
// start ends with
// the close every face makes, so the next one starts after a clean end. And
// the first start after 10,000 processes were killed on the 10,000 listings
// and on the 3,000 with photos: each left its mark (made in this boot, its
// lock free, its tag naming no process that runs), which the start reads,
// tidies the store for once and removes.
// Beside them the plain `sqlite3 <db> 'select count(*) from listings'`, a
// process that opens the same database and reads one index of it.
//
//   startup_statistics_bench [--million] [benchmark flags]

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bench_process.hpp"
#include "bench_shell.hpp"
#include "db/sqlite.hpp"
#include "support/used_library_sql.hpp"

namespace {

using namespace kerbonix;

namespace fs = std::filesystem;
using bench::BenchShell;

// What a library holds beside its listings.
enum class Rows { listings_only, source_rows, photos, photos_beside_kept_folder };
constexpr int kPhotosPerListing = 10;

// One data folder per size: started once, filled, analysed.
class SizedData {
 public:
  SizedData(int listings, Rows rows) {
    root_ = bench::make_bench_dir("kerbonix-bench-stats");
    shell_ = std::make_unique<BenchShell>(root_ / "data");
    start();
    fill(listings, rows);
    start();  // the start that finds the rows; what is measured comes after it
  }
  ~SizedData() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // A start and the close a face makes at its end.
  void start() {
    std::shared_ptr<AppState> state = bench::start_bench_app(*shell_);
    startup::close_databases(*state);
  }
  fs::path database() const { return root_ / "data" / "kerbonix.db"; }

 private:
  void fill(int listings, Rows rows) {
    const fs::path store = kerbonix::testing::used_library_photo_store(root_ / "data");
    std::string more;
    if (rows == Rows::source_rows) more = kerbonix::testing::kUsedLibrarySourceRows;
    const bool photos = rows == Rows::photos || rows == Rows::photos_beside_kept_folder;
    if (photos) more = kerbonix::testing::used_library_photo_rows(store, kPhotosPerListing);
    auto conn = db::Connection::open(database(), db::OpenOptions{});
    if (!conn) fatal(conn.error().message);
    // No listing carries job words, as in a library whose jobs all live in
    // the jobs table: the statistics then say one value fills every row of the
    // job columns' indexes.
    auto done = conn->exec(fmt::format(R"sql(
      BEGIN;
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0})
      INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
                            created_at, updated_at, category_id, category_name, job_type, job_status, job_stage)
      SELECT printf('listing-%07d', i), (SELECT id FROM templates LIMIT 1),
             CASE i % 4 WHEN 0 THEN 'draft' WHEN 1 THEN 'published' WHEN 2 THEN 'ready' ELSE 'ended' END,
             'Vintage record number ' || i, 'A description of listing ' || i || ', cleaned and tested.',
             (i % 100) + 0.99, 'Used', '{{"Artist":"Band ' || (i % 500) || '","Format":"LP"}}',
             '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z', '176985', 'Records',
             NULL, NULL, NULL
      FROM n;
      {1}
      COMMIT;
      ANALYZE;
      PRAGMA wal_checkpoint(TRUNCATE);
    )sql",
                                       listings, more));
    if (!done) fatal(done.error().message);
    if (photos) {
      auto written = kerbonix::testing::write_used_library_photo_files(*conn, store);
      if (!written) fatal(written.error().message);
    }
    if (rows == Rows::photos_beside_kept_folder) {
      const fs::path kept = root_ / "data" / "kerbonix.db.process-4242-1000-0123456789abcdef0123456789abcdef";
      fs::create_directories(kept);
      std::ofstream(kept / "notes.txt") << "kept by the seller";
    }
  }

  fs::path root_;
  std::unique_ptr<BenchShell> shell_;
};

SizedData& data_for(int listings, Rows rows = Rows::listings_only) {
  static std::map<std::pair<int, Rows>, std::unique_ptr<SizedData>> made;
  auto& slot = made[{listings, rows}];
  if (!slot) slot = std::make_unique<SizedData>(listings, rows);
  return *slot;
}

void BM_RepeatStartWithStatistics(benchmark::State& state) {
  SizedData& data = data_for(static_cast<int>(state.range(0)));
  for (auto _ : state) data.start();
}

void BM_RepeatStartWithSourceRows(benchmark::State& state) {
  SizedData& data = data_for(static_cast<int>(state.range(0)), Rows::source_rows);
  for (auto _ : state) data.start();
}

// 10 photos a listing, each with its file in the photo store.
void BM_RepeatStartWithPhotos(benchmark::State& state) {
  SizedData& data = data_for(static_cast<int>(state.range(0)), Rows::photos);
  for (auto _ : state) data.start();
}

// The same beside a folder named like a mark that no start can remove.
void BM_RepeatStartWithPhotosBesideAKeptFolder(benchmark::State& state) {
  SizedData& data = data_for(static_cast<int>(state.range(0)), Rows::photos_beside_kept_folder);
  for (auto _ : state) data.start();
}

// What 10,000 killed processes leave: their marks, each made in this boot
// (the boot line a mark holds), with no lock on it and a tag of a process
// that has ended.
void leave_killed_marks(const fs::path& data_dir, int count) {
  std::string boot;
  std::getline(std::ifstream("/proc/sys/kernel/random/boot_id"), boot);
  for (int i = 0; i < count; ++i) {
    const fs::path mark =
        data_dir / fmt::format("kerbonix.db.process-{}-{}-{:032x}", 3'000'000 + i, 1'000 + i, 0xabc000 + i);
    std::ofstream(mark) << boot << '\n';
  }
}

// The start after them: walks the photo store once and removes the marks.
void BM_StartAfterKilledProcessesLeftMarks(benchmark::State& state) {
  const int marks = static_cast<int>(state.range(0));
  const int listings = static_cast<int>(state.range(1));
  SizedData& data = data_for(listings, listings == 3'000 ? Rows::photos : Rows::listings_only);
  for (auto _ : state) {
    state.PauseTiming();
    leave_killed_marks(data.database().parent_path(), marks);
    state.ResumeTiming();
    data.start();
  }
}

// The CLI anchor: a process start, the database opened, one count.
void BM_SqliteCliCountListings(benchmark::State& state) {
  SizedData& data = data_for(static_cast<int>(state.range(0)));
  bench::run_program_each_iteration(state, {"sqlite3", data.database().string(), "select count(*) from listings"});
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {10'000, 100'000};
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--million") == 0) {
      sizes.push_back(1'000'000);
    } else {
      args.push_back(argv[i]);
    }
  }
  // The photo libraries, each beside the same listings without photos.
  for (int size : {3'000, 10'000}) {
    if (size != 10'000) {
      benchmark::RegisterBenchmark("BM_RepeatStartWithStatistics", BM_RepeatStartWithStatistics)
          ->Arg(size)
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_RepeatStartWithPhotos", BM_RepeatStartWithPhotos)
        ->Arg(size)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("BM_RepeatStartWithPhotosBesideAKeptFolder", BM_RepeatStartWithPhotosBesideAKeptFolder)
      ->Arg(3'000)
      ->Unit(benchmark::kMillisecond);
  for (int listings : {10'000, 3'000}) {
    benchmark::RegisterBenchmark("BM_StartAfterKilledProcessesLeftMarks", BM_StartAfterKilledProcessesLeftMarks)
        ->Args({10'000, listings})
        ->Unit(benchmark::kMillisecond);
  }
  for (int size : sizes) {
    benchmark::RegisterBenchmark("BM_RepeatStartWithStatistics", BM_RepeatStartWithStatistics)
        ->Arg(size)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_RepeatStartWithSourceRows", BM_RepeatStartWithSourceRows)
        ->Arg(size)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SqliteCliCountListings", BM_SqliteCliCountListings)
        ->Arg(size)
        ->Unit(benchmark::kMillisecond);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
