// Ingesting 200 generated 12-megapixel JPEGs: the whole photo ingest (file
// facts, EXIF, decode and re-encode on the CPU pool, hash, stored file, row),
// beside bare libvips decoding and encoding the same files on the same pool,
// to show what ingest adds on top of the pixel work.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <vips/vips8>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "common/cpu_pool.hpp"
#include "photos/ingest.hpp"
#include "platform/image.hpp"
#include "platform/paths.hpp"
#include "platform/runtime.hpp"
#include "platform/shell.hpp"
#include "services/app_state.hpp"
#include "startup/database_startup.hpp"

namespace {

using namespace kerbonix;
namespace fs = std::filesystem;

constexpr int kPhotoCount = 200;
constexpr std::uint32_t kWidth = 4000;
constexpr std::uint32_t kHeight = 3000;

class BenchShell final : public platform::HeadlessShell {
 public:
  explicit BenchShell(fs::path data_dir) : HeadlessShell({}), data_dir_(std::move(data_dir)) {}
  Result<void> emit(std::string_view, const Json&) override { return {}; }
  Result<fs::path> app_data_dir() const override { return data_dir_; }
  fs::path resource_dir() const override {
    return platform::resource_dir_for(platform::executable_path().parent_path().parent_path());
  }

 private:
  fs::path data_dir_;
};

// Photos with some texture, so the encoder has real work: a gradient with noise.
platform::PixelImage camera_like_image(std::uint32_t seed) {
  platform::PixelImage image;
  image.width = kWidth;
  image.height = kHeight;
  image.channels = 3;
  image.pixels.resize(static_cast<std::size_t>(kWidth) * kHeight * 3);
  std::minstd_rand noise(seed);
  std::size_t i = 0;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const auto n = static_cast<int>(noise() % 24);
      image.pixels[i++] = static_cast<std::uint8_t>((x * 255 / kWidth + n) & 0xFF);
      image.pixels[i++] = static_cast<std::uint8_t>((y * 255 / kHeight + n) & 0xFF);
      image.pixels[i++] = static_cast<std::uint8_t>(((x + y + seed) / 40 + n) & 0xFF);
    }
  }
  return image;
}

class BenchPhotos {
 public:
  BenchPhotos() {
    platform::set_image_module_path(platform::executable_path().parent_path().parent_path() / "kerbonix-images.so");
    std::string pattern = (fs::temp_directory_path() / "kerbonix-bench-photos-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) fatal("bench: no temp directory");
    root_ = pattern;
    fs::create_directories(root_ / "sources");
    // A handful of distinct images, copied to 200 files: generating each would
    // take longer than the benchmark.
    std::vector<std::string> encoded;
    for (std::uint32_t seed = 0; seed < 4; ++seed) {
      auto jpeg = platform::encode_image_pixels(camera_like_image(seed), platform::ImageFormat::jpeg);
      if (!jpeg) fatal("bench: " + jpeg.error());
      encoded.push_back(*jpeg);
    }
    for (int i = 0; i < kPhotoCount; ++i) {
      const fs::path path = root_ / "sources" / ("photo-" + std::to_string(i) + ".jpg");
      std::FILE* f = std::fopen(path.c_str(), "wb");
      const std::string& bytes = encoded[static_cast<std::size_t>(i) % encoded.size()];
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
      sources_.push_back(path);
    }
    shell_ = std::make_unique<BenchShell>(root_ / "data");
    auto state = startup::initialize_database(*shell_);
    if (!state) fatal("bench: start-up failed: " + state.error());
    state_ = *state;
  }
  ~BenchPhotos() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  const std::vector<fs::path>& sources() const { return sources_; }
  BenchShell& shell() { return *shell_; }
  db::Pool& pool() { return *state_->db; }

 private:
  fs::path root_;
  std::vector<fs::path> sources_;
  std::unique_ptr<BenchShell> shell_;
  std::shared_ptr<AppState> state_;
};

BenchPhotos& bench_photos() {
  static BenchPhotos instance;
  return instance;
}

// Every photo as its own task, as an import starts them; the pixel work of
// each goes to the fixed CPU pool.
void BM_IngestPhotos(benchmark::State& state) {
  BenchPhotos& photos = bench_photos();
  for (auto _ : state) {
    std::mutex mutex;
    std::condition_variable done;
    int left = kPhotoCount;
    std::atomic<int> failures{0};
    for (const fs::path& source : photos.sources()) {
      platform::Runtime::global().spawn([&, source] {
        auto photo = photos::ingest_image_file(photos.pool(), photos.shell(), source, std::nullopt, std::nullopt, 0);
        if (!photo) ++failures;
        std::lock_guard lock(mutex);
        if (--left == 0) done.notify_all();
      });
    }
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return left == 0; });
    if (failures > 0) state.SkipWithError("an ingest failed");
  }
  state.SetItemsProcessed(state.iterations() * kPhotoCount);
}
BENCHMARK(BM_IngestPhotos)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// libvips alone: decode each file and encode it as a JPEG at quality 85 in
// memory, on the same fixed pool.
void BM_BareLibvipsDecodeEncode(benchmark::State& state) {
  BenchPhotos& photos = bench_photos();
  static const bool started = [] {
    if (VIPS_INIT("kerbonix-bench") != 0) fatal("bench: libvips did not start");
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    return true;
  }();
  (void)started;
  for (auto _ : state) {
    std::atomic<int> failures{0};
    common::CpuPool::shared().run_all(photos.sources().size(), [&](std::size_t i) {
      try {
        vips::VImage image = vips::VImage::jpegload(photos.sources()[i].c_str(),
                                                  vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
        VipsBlob* blob = image.jpegsave_buffer(vips::VImage::option()->set("Q", 85)->set("strip", true));
        benchmark::DoNotOptimize(blob);
        vips_area_unref(reinterpret_cast<VipsArea*>(blob));
      } catch (const vips::VError&) {
        ++failures;
      }
    });
    if (failures > 0) state.SkipWithError("libvips failed on a file");
  }
  state.SetItemsProcessed(state.iterations() * kPhotoCount);
}
BENCHMARK(BM_BareLibvipsDecodeEncode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
