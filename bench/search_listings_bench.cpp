// Listing search over 100,000 listings: the engine's search_listings (query,
// decode, matched fields) beside the same FTS5 statement stepped directly on
// SQLite, to show what the engine adds on top of the index.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_db.hpp"
#include "db/sqlite.hpp"
#include "listings/listing_reads.hpp"
#include "listings/matched_fields.hpp"

namespace {

using namespace kerbonix;

// main registers two benchmarks for each query, fills the shared database, and only then starts
// the runs. The engine benchmark passes the query text to search_listings together with the pool.
// The direct one takes a connection once, turns the query into an FTS expression and a title
// pattern with the engine's own helpers, and steps the engine's SQL itself. Both put the number of
// rows from their last iteration into a hits counter, so the two can be compared for each query.
constexpr int kListingCount = 100'000;

constexpr const char* kWords[] = {
    "vintage", "lamp",    "brass",   "walnut",  "sony",     "walkman", "record",  "vinyl",   "jazz",    "blue",
    "guitar",  "amp",     "tube",    "retro",   "desk",     "chair",   "oak",     "mirror",  "camera",  "lens",
    "film",    "kodak",   "nikon",   "leather", "jacket",   "wool",    "coat",    "silver",  "ring",    "gold",
    "watch",   "seiko",   "clock",   "wall",    "poster",   "print",   "signed",  "first",   "edition", "book",
    "comic",   "marvel",  "toy",     "lego",    "set",      "boxed",   "sealed",  "mint",    "rare",    "antique",
    "porcelain", "vase",  "glass",   "crystal", "bowl",     "plate",   "teapot",  "copper",  "iron",    "cast"};

// The vocabulary: the listed words first, then a long tail of made-up words;
// picks favour the front, so a few words are common and most are rare.
const std::vector<std::string>& vocabulary() {
  // The list is built on the first call and kept, so callers may hold the reference.
  static const std::vector<std::string> list = [] {
    std::vector<std::string> out(std::begin(kWords), std::end(kWords));
    constexpr const char* kSyllables[] = {"ka", "lo", "mi", "ra", "ten", "su", "vo", "ber", "zin", "da",
                                          "pe", "ru", "qua", "ni", "tor", "ex", "fa", "gel", "hu", "jo"};
    for (int a = 0; a < 20; ++a) {
      for (int b = 0; b < 20; ++b) {
        // The third syllable takes every fourth entry (ka, ten, zin, qua, fa), giving 20 * 20 * 5
        // = 2,000 made-up words after the 60 listed ones. The query word "jorufa" is one of them:
        // a = 19, b = 11, c = 16.
        for (int c = 0; c < 20; c += 4) out.push_back(std::string(kSyllables[a]) + kSyllables[b] + kSyllables[c]);
      }
    }
    return out;
  }();
  return list;
}

std::string words(std::mt19937& rng, int count) {
  const auto& vocab = vocabulary();
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i) out += ' ';
    const double x = u(rng);
    // Cubing a number from 0 to 1 pushes it towards 0. With 2,060 words, x = 0.5 gives 0.125 *
    // 2059, index 257, and x = 0.9 gives index 1501. Index 0, "vintage", is taken whenever x is
    // below about 0.079, roughly one pick in thirteen. As x stays below 1, the index stays inside
    // the list.
    out += vocab[static_cast<std::size_t>(x * x * x * static_cast<double>(vocab.size() - 1))];
  }
  return out;
}

// One database for the whole run, filled once.
class BenchDb {
 public:
  BenchDb() : db_(/*with_migrations=*/true) { fill(); }

  db::Pool& pool() { return *db_.pool; }
  const std::filesystem::path& file() const { return db_.dir; }

 private:
  void fill() {
    bench::fill_bench_listings(*db_.pool, [](db::Connection& conn) {
      // The fixed seed gives the same build the same listings on every run. All random values of a
      // row come from this one generator, so adding or removing a draw changes the rows that
      // follow.
      std::mt19937 rng(20240601);
      std::uniform_int_distribution<int> title_len(3, 7), desc_len(15, 40), price(0, 50000), day(1, 28);
      for (int i = 0; i < kListingCount; ++i) {
        // The words consist of plain letters, so they need no JSON escaping.
        const std::string specifics =
            fmt::format(R"({{"Brand":"{}","Color":["{}","{}"],"Year":{}}})", words(rng, 1), words(rng, 1),
                        words(rng, 1), 1950 + i % 70);
        // Parameter 7 is used twice, making created_at equal updated_at. Prices are drawn in
        // hundredths, so 12345 is stored as 123.45, and days stop at 28 to be valid in every
        // month. The index appears twice in the id, which keeps ids unique: 255 gives
        // 000000ff-0000-4000-8000-0000000000ff.
        bench::bench_check(conn.execute(
            "INSERT INTO listings (id, template_id, status, title, description, price, condition, "
            "item_specifics_json, category_name, created_at, updated_at) "
            "VALUES (?1, 't1', 'draft', ?2, ?3, ?4, 'Used', ?5, ?6, ?7, ?7)",
            fmt::format("{:08x}-0000-4000-8000-{:012x}", i, i), words(rng, title_len(rng)),
            words(rng, desc_len(rng)), price(rng) / 100.0, specifics, words(rng, 2),
            fmt::format("2024-{:02}-{:02}T12:00:00+00:00", 1 + i % 12, day(rng))));
      }
    });
  }

  bench::BenchSchemaDb db_;
};

BenchDb& bench_db() {
  static BenchDb instance;
  return instance;
}

// A query's position becomes the number in its benchmark names, so reordering the list changes
// which query a name such as engine_search_listings/2 stands for.
const std::vector<std::string>& queries() {
  static const std::vector<std::string> list{
      "vintage",              // a common word (title and description)
      "vintage lamp",         // two common words
      "wal",                  // a short prefix: walnut, walkman, wall
      "sony walkman seiko",   // three less common words
      "jorufa",               // a rare word
      "\"Blue-Ray\" NEAR *",  // punctuation and operator words typed by a user
  };
  return list;
}

void BM_EngineSearch(benchmark::State& state, const std::string& query) {
  std::size_t hits = 0;
  for (auto _ : state) {
    auto r = listings::search_listings(bench_db().pool(), query, std::nullopt);
    if (!r) state.SkipWithError(r.error().message.c_str());
    // Reporting an error does not leave the loop by itself, so a failed search must count as 0
    // here instead of being read.
    hits = r ? r->size() : 0;
    benchmark::DoNotOptimize(r);
  }
  state.counters["hits"] = static_cast<double>(hits);
  state.SetLabel(query);
}

void BM_DirectFtsMatch(benchmark::State& state, const std::string& query) {
  auto conn = bench_db().pool().acquire();
  if (!conn) {
    state.SkipWithError(conn.error().message.c_str());
    return;
  }
  sqlite3* db = (*conn)->raw();
  // When the helper yields no expression, an empty text is bound in its place.
  const std::string expression = listings::build_listing_fts_query(query).value_or("");
  const std::string pattern = listings::search_title_pattern(query);
  const std::string_view sql = listings::search_listings_sql();
  std::size_t hits = 0;
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    // The length is passed explicitly because a string_view need not end in a zero byte. Preparing
    // inside the loop makes each iteration pay for compiling the SQL as well as running it.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
      state.SkipWithError(sqlite3_errmsg(db));
      break;
    }
    // SQLITE_STATIC tells SQLite not to copy the text, so expression and pattern must outlive the
    // statement; both are declared outside the loop for that reason.
    sqlite3_bind_text(stmt, 1, expression.data(), static_cast<int>(expression.size()), SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, pattern.data(), static_cast<int>(pattern.size()), SQLITE_STATIC);
    sqlite3_bind_int64(stmt, 3, listings::kDefaultSearchLimit);
    // Reset each time, so the counter shows the rows of one search and not a sum over all
    // iterations.
    hits = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) ++hits;
    // Releases the statement made in this iteration; without it, every round would leave one open
    // on the connection.
    sqlite3_finalize(stmt);
  }
  state.counters["hits"] = static_cast<double>(hits);
  state.SetLabel(query);
}

}  // namespace

int main(int argc, char** argv) {
  // Takes the library's own flags out of argv, so whatever is left can be reported as unrecognised
  // further down.
  benchmark::Initialize(&argc, argv);
  // Each query's two runs side by side, so machine load drifts alike for both.
  for (std::size_t i = 0; i < queries().size(); ++i) {
    const std::string& query = queries()[i];
    benchmark::RegisterBenchmark(fmt::format("engine_search_listings/{}", i).c_str(), BM_EngineSearch, query)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(fmt::format("sqlite_fts5_match/{}", i).c_str(), BM_DirectFtsMatch, query)
        ->Unit(benchmark::kMillisecond);
  }
  // Checked before the filling, so a mistyped flag ends the program without that wait.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::fputs("filling the benchmark database with 100,000 listings...\n", stderr);
  // Called only to build the database now. BM_EngineSearch calls bench_db() inside its timed loop,
  // so the first run would otherwise include the filling.
  bench_db();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
