// A Discogs database search answered from a fresh cache row (the row read, its
// payload decoded into the search records, 25 hits ranked against the query)
// beside the bare statement on the same row with the payload parsed by
// nlohmann into a plain JSON value.

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

#include "bench_db.hpp"
#include "core/clock.hpp"
#include "db/pool_statements.hpp"
#include "services/http_client.hpp"
#include "sources/discogs/discogs_cache.hpp"
#include "sources/discogs/discogs_lookups.hpp"
#include "sources/discogs/discogs_records.hpp"

namespace {

using namespace kerbonix;
namespace discogs = sources::discogs;

// Used as both the loop count and the third pagination value, so the two agree: 8 times 25 gives
// the 200 passed last.
constexpr int kHits = 25;

// Builds one page with fixed content, so both benchmarks store the same payload. Titles follow i %
// 3: hits 0, 3, up to 24, nine of the 25, carry "Abbey Road" in full, while the other sixteen
// share just the word "Road" with the query. Ranking therefore has strong and weak matches to tell
// apart.
discogs::DiscogsSearchResponse make_page() {
  discogs::DiscogsSearchResponse page;
  page.pagination = discogs::DiscogsPagination{1, 8, kHits, 200};
  for (int i = 0; i < kHits; ++i) {
    discogs::DiscogsSearchResult hit;
    hit.id = 1000 + i;
    hit.kind = i % 5 == 0 ? "master" : "release";
    hit.title = i % 3 == 0 ? "The Beatles - Abbey Road" : "Various - Road Trip Volume " + std::to_string(i);
    // Years run from 1969 to 1988 and then wrap: hit 19 gets 1988, hit 20 gets 1969 again.
    hit.year = std::to_string(1969 + i % 20);
    hit.country = i % 2 == 0 ? "UK" : "US";
    hit.format = std::vector<std::string>{"Vinyl", "LP", "Album"};
    hit.label = std::vector<std::string>{"Apple Records", "EMI"};
    hit.genre = std::vector<std::string>{"Rock"};
    hit.style = std::vector<std::string>{"Pop Rock", "Psychedelic Rock"};
    hit.uri = "/release/" + std::to_string(hit.id);
    hit.resource_url = "https://api.discogs.com/releases/" + std::to_string(hit.id);
    hit.master_url = "https://api.discogs.com/masters/24047";
    hit.thumb = "https://i.discogs.com/thumb/" + std::to_string(hit.id) + ".jpg";
    hit.cover_image = "https://i.discogs.com/cover/" + std::to_string(hit.id) + ".jpg";
    hit.catno = "PCS 7088";
    hit.barcode = std::vector<std::string>{"5099969945120", "Rights Society: GEMA"};
    page.results.push_back(std::move(hit));
  }
  return page;
}

// Holds a database with one cached search and the plan that finds it. Each benchmark builds its
// own before its loop, so planning, encoding and the write stay out of the timings.
struct CachedSearch {
  bench::BenchSchemaDb db;
  discogs::DiscogsDatabaseSearch search;

  CachedSearch() {
    auto planned = discogs::plan_discogs_database_search("Abbey Road", std::string("release"), std::nullopt,
                                                         std::nullopt);
    if (!planned) fatal("bench: no search");
    search = std::move(*planned);
    const std::string payload = discogs::encode_discogs_search_response_json(make_page());
    // The row goes under "v2|" plus the planned cache key. BM_BareSelectAndParse builds the same
    // string, so a change of prefix has to be made in both places or its select finds no row and
    // the run ends.
    if (auto r = discogs::write_discogs_cache_entry(*db.pool, "v2|" + search.cache_key, payload); !r) {
      fatal(r.error().message);
    }
  }
};

void BM_DiscogsSearchFromFreshRow(benchmark::State& state) {
  CachedSearch cached;
  // Nothing is sent: the row is fresh, so the access only has to exist.
  const discogs::DiscogsAccess access{"http://127.0.0.1:9/integrations", "bench-token", services::shared_http_client()};
  std::size_t hits = 0;
  for (auto _ : state) {
    auto answer = discogs::answer_discogs_database_search(*cached.db.pool, access, cached.search);
    if (!answer) fatal(answer.error().message);
    // Keeps the count of the latest round; reported after the loop, it lets a reader check that
    // both benchmarks handled the same number of hits.
    hits = answer->results.size();
    benchmark::DoNotOptimize(answer->results.data());
  }
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_DiscogsSearchFromFreshRow)->Unit(benchmark::kMicrosecond);

void BM_BareSelectAndParse(benchmark::State& state) {
  CachedSearch cached;
  const std::string key = "v2|" + cached.search.cache_key;
  std::size_t hits = 0;
  for (auto _ : state) {
    // updated_at is fetched but not read, so this side does no freshness check, and it neither
    // builds search records nor ranks.
    auto row = db::pool_query_one(*cached.db.pool, "SELECT payload_json, updated_at FROM discogs_cache WHERE key = ?1",
                                  key);
    if (!row || !*row) fatal("bench: no row");
    const std::string payload = (*row)->get_text("payload_json");
    nlohmann::json parsed = nlohmann::json::parse(payload);
    // On a non-const value, operator[] adds a null for a missing key, and null has size 0. A
    // payload without "results" would thus show up as a hits counter of 0, not as an error.
    hits = parsed["results"].size();
    benchmark::DoNotOptimize(parsed);
  }
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_BareSelectAndParse)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
