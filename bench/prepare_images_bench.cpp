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

#include "bench_shell.hpp"

namespace {

using namespace kerbonix;
namespace fs = std::filesystem;

constexpr int kPhotoCount = 24;
constexpr std::uint32_t kWidth = 4000;
constexpr std::uint32_t kHeight = 3000;

// Smooth gradients with grain, so the JPEG has a realistic size.
platform::PixelImage picture(std::uint32_t seed) {
  platform::PixelImage image;
  image.width = kWidth;
  image.height = kHeight;
  image.channels = 3;
  image.pixels.resize(static_cast<std::size_t>(kWidth) * kHeight * 3);
  std::uint32_t noise = seed * 2654435761u + 1;
  std::size_t i = 0;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      const auto grain = static_cast<int>(noise % 24);
      image.pixels[i++] = static_cast<std::uint8_t>((x * 255 / kWidth + seed * 40 + grain) & 0xff);
      image.pixels[i++] = static_cast<std::uint8_t>((y * 255 / kHeight + grain) & 0xff);
      image.pixels[i++] = static_cast<std::uint8_t>(((x + y) * 255 / (kWidth + kHeight) + seed * 70) & 0xff);
    }
  }
  return image;
}

class BenchData {
 public:
  BenchData() {
    root_ = bench::make_bench_dir("kerbonix-prepare-bench");
    platform::set_image_module_path(platform::executable_path().parent_path().parent_path() / "kerbonix-images.so");
    fs::create_directories(root_ / "photos");
    std::vector<std::string> distinct;
    for (std::uint32_t s = 0; s < 4; ++s) {
      auto bytes = platform::encode_image_pixels(picture(s), platform::ImageFormat::jpeg);
      if (!bytes) fatal("bench: could not encode a test picture: " + bytes.error());
      distinct.push_back(std::move(*bytes));
    }
    for (int i = 0; i < kPhotoCount; ++i) {
      const auto path = root_ / "photos" / fmt::format("IMG_{:04}.jpg", i);
      std::FILE* f = std::fopen(path.c_str(), "wb");
      const auto& bytes = distinct[static_cast<std::size_t>(i) % distinct.size()];
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
      // Distinct hashes, so no photo reuses another's prepared file.
      photos_.push_back({path.string(), fmt::format("{:064x}", i + 1)});
    }
  }
  ~BenchData() {
    std::error_code ec;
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
      if (!image.path.starts_with(d.cache_dir().string())) fatal("bench: a photo fell back to its own file");
    }
    bench.PauseTiming();
    fs::remove_all(d.cache_dir());  // the next round prepares every photo again
    bench.ResumeTiming();
  }
  bench.counters["photos/s"] =
      benchmark::Counter(static_cast<double>(kPhotoCount), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BareVipsNearestShrink(benchmark::State& bench) {
  auto& d = data();
  if (VIPS_INIT("prepare_images_bench") != 0) fatal("bench: libvips did not start");
  for (auto _ : bench) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kerboai::kPreparedImageWorkers; ++t) {
      threads.emplace_back([&] {
        for (std::size_t i; (i = next++) < d.photos().size();) {
          auto image = vips::VImage::new_from_file(d.photos()[i].file_path.c_str(),
                                                   vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
          const double factor = std::min(1200.0 / image.width(), 1200.0 / image.height());
          VipsBlob* blob = image.resize(factor, vips::VImage::option()->set("kernel", VIPS_KERNEL_NEAREST))
                               .jpegsave_buffer(vips::VImage::option()->set("Q", 78)->set("strip", true));
          benchmark::DoNotOptimize(blob);
          vips_area_unref(VIPS_AREA(blob));
        }
      });
    }
    for (auto& t : threads) t.join();
  }
  bench.counters["photos/s"] =
      benchmark::Counter(static_cast<double>(kPhotoCount), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_PrepareAnalysisImages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_BareVipsNearestShrink)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK_MAIN();
