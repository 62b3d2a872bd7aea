// One import call given 1,000 and 10,000 paths of small JPEGs, into the photo
// library and into one listing. The image work per file is slight, so what
// shows is what the import spends per path besides it: the job row, the
// photo's file and row, the events.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/pool_statements.hpp"
#include "imports/imports.hpp"
#include "listings/listing_edit.hpp"
#include "platform/image.hpp"
#include "platform/paths.hpp"
#include "services/app_state.hpp"

#include "bench_photos.hpp"
#include "bench_shell.hpp"

namespace {

using namespace kerbonix;
namespace fs = std::filesystem;
using bench::BenchShell;

class BenchData : public bench::BenchApp {
 public:
  BenchData() : BenchApp("kerbonix-paths-bench") {}
  // `count` files, eight distinct pictures over and over.
  const std::vector<std::string>& paths(int count) {
    auto it = paths_.find(count);
    if (it != paths_.end()) return it->second;
    std::vector<std::string> pictures;
    for (std::uint32_t s = 0; s < 8; ++s) pictures.push_back(bench::small_jpeg(s));
    const fs::path dir = root() / fmt::format("photos-{}", count);
    fs::create_directories(dir);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
      const fs::path path = dir / fmt::format("IMG_{:05}.jpg", i);
      bench::write_bytes(path, pictures[static_cast<std::size_t>(i) % pictures.size()]);
      out.push_back(path.string());
    }
    return paths_.emplace(count, std::move(out)).first->second;
  }
  const std::string& listing_id() {
    if (listing_id_.empty()) {
      auto tmpl = db::pool_query_one(*state()->db, "SELECT id FROM templates ORDER BY id LIMIT 1");
      if (!tmpl || !*tmpl) fatal("bench: no template to make a listing on");
      auto listing = listings::create_listing(shell(), *state(), (**tmpl).get_text(0));
      if (!listing) fatal("bench: could not make a listing: " + listing.error().message);
      listing_id_ = listing->id;
    }
    return listing_id_;
  }

 private:
  std::map<int, std::vector<std::string>> paths_;
  std::string listing_id_;
};

BenchData& data() {
  static BenchData d;
  return d;
}

// range(0): paths; range(1): 1 to import into a listing, 0 into the library.
void BM_ImportPaths(benchmark::State& bench) {
  const int count = static_cast<int>(bench.range(0));
  auto& d = data();
  const auto& paths = d.paths(count);
  auto state = d.state();
  imports::ImportTarget target;
  if (bench.range(1) != 0) target.listing_id = d.listing_id();
  for (auto _ : bench) {
    auto result = imports::import_photo_files(*state, d.shell(), paths, target);
    if (!result || result->imported != static_cast<std::uint64_t>(count)) {
      fatal("bench: the import did not import every file");
    }
    bench.PauseTiming();
    for (const auto& photo : result->photos) fs::remove(photo.file_path);
    if (!db::pool_execute(*state->db, "DELETE FROM photos")) fatal("bench: could not clear the photos");
    if (!db::pool_execute(*state->db, "DELETE FROM jobs")) fatal("bench: could not clear the jobs");
    bench.ResumeTiming();
  }
  bench.counters["paths/s"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_ImportPaths)
    ->ArgNames({"paths", "listing"})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK_MAIN();
