// Importing 200 generated 12-megapixel JPEGs: the whole file import (job row,
// tasks, decode, encode, store, rows, events) beside bare libvips decoding and
// encoding the same files at the same concurrency, to show what the import
// adds on top of the image work; and photo ingest alone (one task per photo,
// pixel work on the fixed CPU pool) beside bare libvips on that same pool.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <vips/vips8>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/cpu_pool.hpp"
#include "imports/imports.hpp"
#include "photos/ingest.hpp"
#include "platform/runtime.hpp"
#include "platform/image.hpp"
#include "platform/paths.hpp"
#include "services/app_state.hpp"
#include "startup/database_startup.hpp"

#include "bench_photos.hpp"
#include "bench_shell.hpp"

namespace {

using namespace kerbonix;
namespace fs = std::filesystem;
using bench::BenchShell;

constexpr int kPhotoCount = 200;

// Owns one temporary directory with the source JPEGs under "photos" and the application's data
// under "data", so removing the root clears both.
class BenchData {
 public:
  BenchData() {
    root_ = bench::make_bench_dir("kerbonix-photo-bench");
    for (const auto& path : bench::write_camera_jpegs(root_ / "photos", kPhotoCount)) paths_.push_back(path.string());
    shell_ = std::make_unique<BenchShell>(root_ / "data");
  }
  ~BenchData() {
    std::error_code ec;
    // The error-code form reports a failed removal without throwing, since an exception leaving a
    // destructor would end the process.
    fs::remove_all(root_, ec);
  }
  const std::vector<std::string>& paths() const { return paths_; }
  BenchShell& shell() { return *shell_; }

  std::shared_ptr<AppState> start() { return bench::start_bench_app(*shell_); }

 private:
  fs::path root_;
  std::vector<std::string> paths_;
  std::unique_ptr<BenchShell> shell_;
};

BenchData& data() {
  // Built on first use and then shared, so the 200 files are written once for all four benchmarks.
  // Each calls data() before its loop, which keeps that work off the clock.
  static BenchData d;
  return d;
}

void BM_ImportPhotos(benchmark::State& bench) {
  auto& d = data();
  auto state = d.start();
  for (auto _ : bench) {
    auto result = imports::import_photo_files(*state, d.shell(), d.paths(), imports::ImportTarget{});
    // Anything short of all 200 ends the run, because the rate below assumes a full set.
    if (!result || result->imported != kPhotoCount) fatal("bench: the import did not import every photo");
    bench.PauseTiming();
    // The stored copies are deleted with the clock stopped, so disk clean-up does not count as
    // import time.
    for (const auto& photo : result->photos) fs::remove(photo.file_path);
    bench.ResumeTiming();
  }
  // The count is per iteration and the library divides by the time: 200 photos in 4 seconds show
  // as 50 photos/s.
  bench.counters["photos/s"] =
      benchmark::Counter(static_cast<double>(kPhotoCount), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BareVipsDecodeEncode(benchmark::State& bench) {
  auto& d = data();
  if (VIPS_INIT("photo_import_bench") != 0) fatal("bench: libvips did not start");
  // Uses the import's own concurrency, so the difference between the two is not down to the number
  // of threads.
  const unsigned workers = imports::import_concurrency();
  for (auto _ : bench) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < workers; ++t) {
      threads.emplace_back([&] {
        // Each thread claims the next index atomically, so no file is done twice and a slow one
        // holds up only its own thread. Every thread stops at its first index past the end; with 8
        // threads the counter finishes at 208.
        for (std::size_t i; (i = next++) < d.paths().size();) {
          auto image = vips::VImage::new_from_file(d.paths()[i].c_str(),
                                                   vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
          // libvips works lazily: opening the file reads little more than its header, and the
          // pixels are decoded as the save pulls them through. Decoding and encoding are therefore
          // both paid in this call.
          VipsBlob* blob = image.colourspace(VIPS_INTERPRETATION_sRGB)
                               .jpegsave_buffer(vips::VImage::option()->set("Q", 85)->set("strip", true));
          benchmark::DoNotOptimize(blob);
          // The caller owns the encoded buffer; without this release every encoded JPEG would stay
          // in memory.
          vips_area_unref(VIPS_AREA(blob));
        }
      });
    }
    for (auto& t : threads) t.join();
  }
  bench.counters["photos/s"] =
      benchmark::Counter(static_cast<double>(kPhotoCount), benchmark::Counter::kIsIterationInvariantRate);
}

// Every photo as its own task, as an import starts them; the pixel work of
// each goes to the fixed CPU pool.
void BM_IngestPhotos(benchmark::State& bench) {
  auto& d = data();
  auto state = d.start();
  for (auto _ : bench) {
    std::mutex mutex;
    std::condition_variable done;
    // Set to the full count before any task starts, so tasks that finish early cannot bring it to
    // zero while others are still to be spawned.
    std::size_t left = d.paths().size();
    std::atomic<int> failures{0};
    std::vector<std::string> stored(d.paths().size());
    for (std::size_t i = 0; i < d.paths().size(); ++i) {
      // The index is copied because the loop moves on; the rest is taken by reference, which holds
      // only because the wait below outlasts every task.
      platform::Runtime::global().spawn([&, i] {
        auto photo = photos::ingest_image_file(*state->db, d.shell(), d.paths()[i], std::nullopt, std::nullopt, 0);
        // Each task writes its own slot of a vector sized beforehand, so these writes need no
        // lock. The locked countdown afterwards makes them visible to the waiting thread.
        if (photo) stored[i] = photo->file_path;
        else ++failures;
        std::lock_guard lock(mutex);
        // Notifying under the lock keeps the waiter from returning and destroying the condition
        // variable while this call is still using it.
        if (--left == 0) done.notify_all();
      });
    }
    {
      std::unique_lock lock(mutex);
      // The predicate covers spurious wake-ups and the case where all tasks ended before the wait
      // began.
      done.wait(lock, [&] { return left == 0; });
    }
    if (failures > 0) fatal("bench: an ingest failed");
    bench.PauseTiming();
    for (const auto& path : stored) fs::remove(path);
    bench.ResumeTiming();
  }
  bench.counters["photos/s"] =
      benchmark::Counter(static_cast<double>(kPhotoCount), benchmark::Counter::kIsIterationInvariantRate);
}

// libvips alone on the fixed CPU pool that ingest uses.
void BM_BareVipsOnCpuPool(benchmark::State& bench) {
  auto& d = data();
  if (VIPS_INIT("photo_import_bench") != 0) fatal("bench: libvips did not start");
  for (auto _ : bench) {
    std::atomic<int> failures{0};
    common::CpuPool::shared().run_all(d.paths().size(), [&](std::size_t i) {
      // Errors are caught and counted inside the task, then reported once after the whole batch.
      try {
        auto image = vips::VImage::new_from_file(d.paths()[i].c_str(),
                                                 vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
        VipsBlob* blob = image.colourspace(VIPS_INTERPRETATION_sRGB)
                             .jpegsave_buffer(vips::VImage::option()->set("Q", 85)->set("strip", true));
        benchmark::DoNotOptimize(blob);
        vips_area_unref(VIPS_AREA(blob));
      } catch (const vips::VError&) {
        ++failures;
      }
    });
    if (failures > 0) fatal("bench: libvips failed on a file");
  }
  bench.counters["photos/s"] =
      benchmark::Counter(static_cast<double>(kPhotoCount), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

// The work happens on other threads, so wall time is measured. One iteration is already 200
// photos; the three repetitions show the spread.
BENCHMARK(BM_ImportPhotos)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_BareVipsDecodeEncode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_IngestPhotos)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_BareVipsOnCpuPool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK_MAIN();
