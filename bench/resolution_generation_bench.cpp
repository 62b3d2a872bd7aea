// A cache-missing resolution of a listing with six sources and 80 fields,
// beside the same fields resolved one after another on one thread.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "resolution/runs/generation.hpp"
#include "resolution/scoring/tuning.hpp"

namespace kerbonix::resolution::runs {
namespace {

// One fixture, built on first use and read-only afterwards, supplies both benchmarks with the same
// listing, evidence and field keys. The first asks resolve_listing_fields_cached for all fields at
// once, with a new cache each iteration. The second calls resolve_single_field for one key after
// another. Each checks its result against the number of keys in the fixture, so a run that loses
// fields is reported as an error.
constexpr int kFields = 80;
constexpr const char* kSources[] = {"kerboai", "discogs", "bestbuy", "wikipedia", "wikidata", "ebay"};

// Starting at 100 gives every key three digits, field_100 to field_179, so text order equals
// number order.
std::string field_key(int i) { return "field_" + std::to_string(100 + i); }

// The constructor's order matters: the comparison is computed from the finished evidence and
// listing, then given the template's keys, and the requested keys are collected from that last
// form.
struct Fixture {
  ResolutionListingRow listing;
  ResolutionTemplate tmpl;
  ResolutionContext context;
  resolution::scoring::SourcePanelComparison comparison;
  std::vector<std::string> keys;

  Fixture() {
    listing.id = "bench-listing";
    listing.description = "A description";
    listing.scoring.title = "Blue Train Vinyl LP Original Pressing";
    Json fields = Json::array();
    for (int i = 0; i < kFields; ++i) fields.push_back({{"key", field_key(i)}});
    tmpl = {"bench-template", fields.dump()};
    context.tuning = resolution::scoring::build_resolver_tuning({});
    int n = 0;
    for (const char* source : kSources) {
      resolution::scoring::SourceEvidenceEntry entry;
      entry.source = source;
      entry.result_id = std::string(source) + "-1";
      entry.evidence_ref = std::string(source) + ":1";
      // Scores rise by five in source order, from 60 for kerboai to 85 for ebay. The increment
      // happens here, so the value pattern below already sees n as 1 for the first source.
      entry.score = 60 + 5 * n++;
      entry.fields["title"] = "Blue Train " + std::string(source);
      // Sources agree on most values, so ranking has families to count.
      for (int i = 0; i < kFields; ++i) {
        // A source adds its name where i and n leave the same remainder by 4. For field 1 that is
        // kerboai (n = 1) and wikidata (n = 5), so four sources say "Value 1" and two differ; for
        // field 3 only bestbuy (n = 3) differs.
        entry.fields[field_key(i)] = "Value " + std::to_string(i) + (i % 4 == n % 4 ? "-" + std::string(source) : "");
      }
      context.evidence_entries.push_back(std::move(entry));
      context.evidence_sources.insert(source);
    }
    comparison = prepare_resolution_request(context, listing);
    std::vector<std::string> template_keys;
    for (int i = 0; i < kFields; ++i) template_keys.push_back(field_key(i));
    comparison = resolution::scoring::with_requested_field_keys(std::move(comparison), template_keys);
    keys = collect_requested_field_keys(listing, tmpl, context, comparison, {});
  }
};

const Fixture& fixture() {
  static const Fixture fx;
  return fx;
}

void BM_CachedResolutionMiss(benchmark::State& state) {
  const Fixture& fx = fixture();
  resolution::inputs::ResolutionInputSignatures signatures;
  signatures.authority_signature = "authority";
  std::uint64_t n = 0;
  for (auto _ : state) {
    // Declared inside the loop, the cache is also built and destroyed within the measured time.
    ResolutionCache cache;  // empty: every run generates
    signatures.assessed_inputs_signature = "assessed:" + std::to_string(n++);
    auto run = resolve_listing_fields_cached(cache, {}, fx.listing, fx.tmpl, fx.context, fx.comparison, signatures);
    // The null test comes first because the field count is read through run.
    if (!run || run->resolution->fields.size() != fx.keys.size()) state.SkipWithError("resolution failed");
    benchmark::DoNotOptimize(run);
  }
  state.counters["fields"] = static_cast<double>(fx.keys.size());
}
BENCHMARK(BM_CachedResolutionMiss)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SingleFieldLoop(benchmark::State& state) {
  const Fixture& fx = fixture();
  // Computed before the loop, so collecting these keys is not part of the measured time.
  const std::set<std::string> multi = collect_tag_field_keys(fx.tmpl, fx.comparison.category_aspects);
  for (auto _ : state) {
    std::size_t resolved = 0;
    for (std::size_t i = 0; i < fx.keys.size(); ++i) {
      auto field = resolve_single_field(i, fx.keys[i], fx.context, fx.comparison, true, false, multi);
      resolved += field ? 1 : 0;
      benchmark::DoNotOptimize(field);
    }
    // A key that yields nothing adds 0, so one empty field is enough to make the totals differ.
    if (resolved != fx.keys.size()) state.SkipWithError("a field resolved to nothing");
  }
  state.counters["fields"] = static_cast<double>(fx.keys.size());
}
// Wall time is used for both benchmarks because the library's CPU time covers the calling thread
// by default and would miss work done on others.
BENCHMARK(BM_SingleFieldLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kerbonix::resolution::runs

BENCHMARK_MAIN();
