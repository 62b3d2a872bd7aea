// Preparing 24 generated 12-megapixel JPEGs for analysis (decode, nearest
// shrink to 1200 px, JPEG quality 78, write into the cache folder, key the
// bytes), beside bare libvips doing the same shrink and encode with three
// threads, to show what preparation adds on top of the image work.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <vips/vips8>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "kerboai/prepare_images.hpp"
#include "platform/image.hpp"
#include "platform/paths.hpp"

#include "bench_photos.hpp"
#include "bench_shell.hpp"

namespace {

using namespace kerbonix;
namespace fs = std::filesystem;

// Both benchmarks read one set of generated photos, written to a bench directory when data() is
// first called and removed at exit. One hands the whole list to prepare_analysis_images and needs
// an empty cache folder for every round, so it deletes that folder with the clock stopped. The
// other lets its own threads take photos from a shared counter and drops each encoded result at
// once, writing no file. Both report photos per second from the same count.
constexpr int kPhotoCount = 24;

class BenchData {
 public:
  BenchData() {
    root_ = bench::make_bench_dir("kerbonix-prepare-bench");
    int i = 0;
    // The pre-increment makes the numbers start at 1, padded to 64 hex digits: the first photo
    // gets 63 zeros and a 1, the 24th ends in 18.
    for (const auto& path : bench::write_camera_jpegs(root_ / "photos", kPhotoCount)) {
      // Distinct hashes, so no photo reuses another's prepared file.
      photos_.push_back({path.string(), fmt::format("{:064x}", ++i)});
    }
  }
  ~BenchData() {
    std::error_code ec;
    // The error_code form keeps a failed delete from throwing, which inside a destructor would end
    // the process.
    fs::remove_all(root_, ec);
  }
  const std::vector<kerboai::AnalysisPhoto>& photos() const { return photos_; }
  fs::path cache_dir() const { return root_ / "cache"; }

 private:
  fs::path root_;
  std::vector<kerboai::AnalysisPhoto> photos_;
};

BenchData& data() {
  static BenchData d;
  return d;
}

void BM_PrepareAnalysisImages(benchmark::State& bench) {
  auto& d = data();
  for (auto _ : bench) {
    auto result = kerboai::prepare_analysis_images(d.photos(), d.cache_dir());
    if (!result || result->size() != d.photos().size()) fatal("bench: preparation failed");
    for (const auto& image : *result) {
      // The test compares path text: a prepared file's path must start with the cache folder. A
      // photo answered with another path would count as prepared without the work being measured.
      if (!image.path.starts_with(d.cache_dir().string())) fatal("bench: a photo fell back to its own file");
    }
    bench.PauseTiming();
    fs::remove_all(d.cache_dir());  // the next round prepares every photo again
    bench.ResumeTiming();
  }
  // The library multiplies this count by the iterations and divides by the measured time, so 24
  // photos in half a second show as 48.
  bench.counters["photos/s"] =
      benchmark::Counter(static_cast<double>(kPhotoCount), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BareVipsNearestShrink(benchmark::State& bench) {
  auto& d = data();
  if (VIPS_INIT("prepare_images_bench") != 0) fatal("bench: libvips did not start");
  for (auto _ : bench) {
    // Each thread takes the value from before its increment, so no index is handed out twice. A
    // thread stops at its first index past the end; with 24 photos and three threads the counter
    // finishes at 27.
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kerboai::kPreparedImageWorkers; ++t) {
      threads.emplace_back([&] {
        for (std::size_t i; (i = next++) < d.photos().size();) {
          auto image = vips::VImage::new_from_file(d.photos()[i].file_path.c_str(),
                                                   vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
          // The smaller ratio keeps the proportions and fits both sides: 4000 by 3000 gives
          // min(0.3, 0.4) = 0.3, hence 1200 by 900.
          const double factor = std::min(1200.0 / image.width(), 1200.0 / image.height());
          VipsBlob* blob = image.resize(factor, vips::VImage::option()->set("kernel", VIPS_KERNEL_NEAREST))
                               .jpegsave_buffer(vips::VImage::option()->set("Q", 78)->set("strip", true));
          benchmark::DoNotOptimize(blob);
          // The encoded buffer belongs to the caller, so without this release every photo of every
          // round would stay in memory.
          vips_area_unref(VIPS_AREA(blob));
        }
      });
    }
    // The threads hold references to next and d, so they must end before the iteration does.
    for (auto& t : threads) t.join();
  }
  bench.counters["photos/s"] =
      benchmark::Counter(static_cast<double>(kPhotoCount), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_PrepareAnalysisImages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_BareVipsNearestShrink)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK_MAIN();
