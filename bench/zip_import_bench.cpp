// ZIP archives of 1,000 and 4,000 small JPEGs (Deflate, with data descriptors
// as libarchive's writer streams them): the whole ZIP import (job, tasks,
// extraction, decode, encode, store, rows), the program's ZIP reader alone
// extracting every entry, and libarchive alone unpacking the same archive in
// one pass. Each extraction reads only its own entry, so all three grow with
// the archive's size, not with the square of its entry count.
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/pool_statements.hpp"
#include "imports/imports.hpp"
#include "platform/image.hpp"
#include "platform/paths.hpp"
#include "platform/zip_reader.hpp"
#include "services/app_state.hpp"

#include "bench_photos.hpp"
#include "bench_shell.hpp"

namespace {

using namespace kerbonix;
namespace fs = std::filesystem;
using bench::BenchShell;

using bench::small_jpeg;

// Compares three ways through the same ZIP archives: the full import, the program's reader and
// libarchive. write_archive() builds an archive, BenchData keeps one per entry count for the whole
// run, and each benchmark fetches its path before its timed loop, so writing archives is never
// measured. The import benchmark also clears its photos after each pass, so the next one starts
// without them. Each benchmark ends by reporting entries per second, which makes the 1,000 and
// 4,000 entry runs directly comparable.
void write_archive(const fs::path& path, int entries) {
  std::vector<std::string> pictures;
  for (std::uint32_t s = 0; s < 8; ++s) pictures.push_back(small_jpeg(s));
  struct archive* a = archive_write_new();
  if (archive_write_set_format_zip(a) != ARCHIVE_OK || archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) {
    fatal(std::string("bench: could not write the archive: ") + archive_error_string(a));
  }
  for (int i = 0; i < entries; ++i) {
    // Eight pictures are reused in turn, so entry 9 holds picture 1; only the names are unique.
    const auto& bytes = pictures[static_cast<std::size_t>(i) % pictures.size()];
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, fmt::format("shoot/IMG_{:04}.jpg", i).c_str());
    // The ZIP writer refuses an entry whose file type is not set. The size is left unset, so it
    // can't be written ahead of the data.
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    // A short write counts as a failure too, since the return value is the number of bytes taken.
    if (archive_write_header(a, e) != ARCHIVE_OK ||
        archive_write_data(a, bytes.data(), bytes.size()) != static_cast<la_ssize_t>(bytes.size())) {
      fatal(std::string("bench: could not write an entry: ") + archive_error_string(a));
    }
    archive_entry_free(e);
  }
  // Closing finishes the last entry and writes the central directory, the index at the end of a
  // ZIP file.
  archive_write_close(a);
  archive_write_free(a);
}

class BenchData : public bench::BenchApp {
 public:
  BenchData() : BenchApp("kerbonix-zip-bench") {}
  // Writes the archive on the first request for a count and returns the stored path afterwards.
  // The reference stays valid when other counts are added, because std::map does not move its
  // elements.
  const fs::path& archive(int entries) {
    auto it = archives_.find(entries);
    if (it == archives_.end()) {
      const auto path = root() / fmt::format("photos-{}.zip", entries);
      write_archive(path, entries);
      it = archives_.emplace(entries, path).first;
    }
    return it->second;
  }

 private:
  std::map<int, fs::path> archives_;
};

BenchData& data() {
  static BenchData d;
  return d;
}

void set_entry_counters(benchmark::State& bench, int entries) {
  // The library multiplies the value by the iterations and divides by the time: 1,000 entries in
  // one iteration of 2 s gives 500 entries/s. So pass the entries of one iteration, not a running
  // total.
  bench.counters["entries/s"] =
      benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ImportZip(benchmark::State& bench) {
  const int entries = static_cast<int>(bench.range(0));
  auto& d = data();
  const fs::path archive = d.archive(entries);
  auto state = d.state();
  for (auto _ : bench) {
    auto result = imports::import_zip(*state, d.shell(), archive, imports::ImportTarget{});
    // A partial import stops the run, as its time would cover less work than the counter claims.
    if (!result || result->imported != static_cast<std::uint64_t>(entries)) fatal("bench: the import did not import every entry");
    // Removes the files and then the rows with the clock stopped, so clean-up is not counted as
    // import time.
    bench.PauseTiming();
    for (const auto& photo : result->photos) fs::remove(photo.file_path);
    if (!db::pool_execute(*state->db, "DELETE FROM photos")) fatal("bench: could not clear the photos");
    bench.ResumeTiming();
  }
  set_entry_counters(bench, entries);
}

// The program's reader alone: every entry extracted by index, as the import's
// tasks do, into a sink that only counts.
void BM_ZipReaderExtractEvery(benchmark::State& bench) {
  const int entries = static_cast<int>(bench.range(0));
  const fs::path archive = data().archive(entries);
  for (auto _ : bench) {
    // Opened inside the loop, so the cost of opening the archive is part of each measurement.
    auto zip = platform::ZipArchive::open(archive);
    if (!zip) fatal("bench: " + zip.error().message);
    std::size_t total = 0;
    for (std::size_t i = 0; i < zip->entry_count(); ++i) {
      // The sink may be called with an entry's bytes in pieces, so it adds up sizes; the empty
      // Result it returns means success.
      auto done = zip->extract(i, [&](std::span<const std::uint8_t> bytes) -> Result<void> {
        total += bytes.size();
        return {};
      });
      if (!done) fatal("bench: " + done.error().message);
    }
    benchmark::DoNotOptimize(total);
  }
  set_entry_counters(bench, entries);
}

// libarchive alone, one pass through the same archive.
void BM_LibarchiveUnpack(benchmark::State& bench) {
  const int entries = static_cast<int>(bench.range(0));
  const fs::path archive = data().archive(entries);
  for (auto _ : bench) {
    struct archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    if (archive_read_open_filename(a, archive.c_str(), 64 * 1024) != ARCHIVE_OK) fatal("bench: libarchive open");
    std::size_t total = 0;
    struct archive_entry* e = nullptr;
    // Any result but ARCHIVE_OK ends the loop, including the ARCHIVE_EOF that follows the last
    // entry. The entry and the data blocks belong to the reader, so nothing here frees them.
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      while (archive_read_data_block(a, &block, &size, &offset) == ARCHIVE_OK) total += size;
    }
    archive_read_free(a);
    benchmark::DoNotOptimize(total);
  }
  set_entry_counters(bench, entries);
}

}  // namespace

// Each repetition is a single import, reported on its own. Wall time is used because the calling
// thread's CPU time would miss work done on other threads.
BENCHMARK(BM_ImportZip)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_ZipReaderExtractEvery)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibarchiveUnpack)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
