// Resolver panel scoring of 32 candidates of 25 fields each against a listing
// with all six sources stored: the whole run (context, taxonomy transforms,
// every field's values once, candidates on up to 8 workers) beside a plain
// one-thread loop of score_panel_candidate over inputs prepared once, to show
// what the workers gain and what preparing a run costs.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "resolution/scoring/panel_scoring.hpp"
#include "resolution/scoring/tuning.hpp"

namespace {

using namespace kerbonix;
using namespace kerbonix::resolution::scoring;

// The six sources are dealt out in turn, so of 32 candidates the first two sources get six each
// and the other four get five. It is also the item count per pass, which makes the reported item
// rate candidates per second.
constexpr int kCandidateCount = 32;

// Field names and the values the sources mostly agree on; the candidates vary
// some of them so that buckets split and checks disagree.
const std::vector<std::pair<std::string, std::string>>& record_fields() {
  // Order matters: listing_with_all_sources takes entry 0 as the title, and fields_object picks
  // the fields it alters by position. A new entry at the front would change both.
  static const std::vector<std::pair<std::string, std::string>> fields = {
      {"title", "Pink Floyd The Dark Side Of The Moon"},
      {"description", "The eighth studio album by the English rock band Pink Floyd, released in March 1973 on "
                      "Harvest Records, pressed on 180 gram vinyl with the original poster and stickers."},
      {"artist", "Pink Floyd"},
      {"release_title", "The Dark Side Of The Moon"},
      {"record_label", "Harvest"},
      {"release_year", "1973"},
      {"format", "Vinyl"},
      {"genre", "Rock"},
      {"style", "Prog Rock"},
      {"country_of_origin", "United Kingdom"},
      {"upc", "5099902894218"},
      {"catalog_number", "SHVL 804"},
      {"speed", "33 RPM"},
      {"record_size", "12\""},
      {"material", "Vinyl"},
      {"color", "Black"},
      {"edition", "Reissue"},
      {"number_of_discs", "1"},
      {"producer", "Pink Floyd"},
      {"composer", "Roger Waters"},
      {"language", "English"},
      {"duration", "42:49"},
      {"type", "Album"},
      {"era", "1970s"},
      {"brand", "Harvest"},
  };
  return fields;
}

// Returns the shared fields with a suffix on every seventh one, starting at a place that `variant`
// shifts. Variant 1 alters positions 6, 13 and 20, giving "Vinyl 1" for format, "12\" 1" for
// record_size and "English 1" for language. Variant 8 hits the same three but writes 8, so two
// variants never agree on a field both have altered.
Json fields_object(int variant) {
  Json object = Json::object();
  int i = 0;
  for (const auto& [key, value] : record_fields()) {
    object[key] = (i++ + variant) % 7 == 0 ? value + " " + std::to_string(variant) : value;
  }
  return object;
}

// Builds a row whose six source records use variants 1 to 6, so each record departs from the
// shared values in different fields or with a different suffix.
ScoringListingRow listing_with_all_sources() {
  ScoringListingRow row;
  row.title = "Pink Floyd Dark Side Of The Moon Vinyl LP 1973 Harvest";
  Json specifics = Json::object();
  for (const auto& [key, value] : record_fields()) {
    // Title and description stay out of the specifics, which leaves 23 keys. The row's own title
    // is worded differently from the one in the records, so the two do not match exactly.
    if (key != "title" && key != "description") specifics[key] = value;
  }
  row.item_specifics_json = specifics.dump();
  row.category_id = "176985";
  row.category_name = "Records";
  row.category_path = "Music > Records";
  // The doubled inner braces matter: the JSON library reads a list of pairs that start with a
  // string as an object, while a single pair in one set of braces would become an array of two
  // strings.
  row.ai_raw_json =
      Json{{"success", true}, {"data", {{"title", record_fields()[0].second}, {"item_specifics", fields_object(1)}}}}
          .dump();
  row.discogs_summary_json = Json{{"fields", fields_object(2)}, {"match", {{"query_source", "barcode"}}}}.dump();
  row.bestbuy_summary_json = Json{{"fields", fields_object(3)}, {"match", {{"match_type", "upc"}}}}.dump();
  row.wikipedia_summary_json = Json{{"fields", fields_object(4)}}.dump();
  row.wikidata_summary_json = Json{{"fields", fields_object(5)}}.dump();
  row.ebay_results_json = Json{{"match_info", {{"selected_fields", fields_object(6)}}}}.dump();
  return row;
}

// Candidate i carries variant i, so candidates 1 to 6 repeat the values of one stored record each,
// and the others bring suffixes that no record has.
std::vector<ResolverPanelCandidateInput> candidates() {
  static const char* const kSources[] = {"kerboai", "discogs", "bestbuy", "ebay", "wikipedia", "wikidata"};
  std::vector<ResolverPanelCandidateInput> out;
  for (int i = 0; i < kCandidateCount; ++i) {
    ResolverPanelCandidateInput c;
    c.id = "candidate-" + std::to_string(i);
    c.source = kSources[i % 6];
    // Held in a named variable because items() only refers to the object; looping over a
    // temporary's items() could leave the loop reading a destroyed value.
    const Json values = fields_object(i);
    for (const auto& [key, value] : values.items()) c.field_values[key] = value.get<std::string>();
    out.push_back(std::move(c));
  }
  return out;
}

// Asks for all 25 fields, so no field drops out of the scoring for want of a request.
std::vector<std::string> requested_keys() {
  std::vector<std::string> keys;
  for (const auto& [key, value] : record_fields()) keys.push_back(key);
  return keys;
}

void BM_RunResolverPanelScoring(benchmark::State& state) {
  // Listing, tuning and candidates are built before the loop and stay untimed; the context and the
  // prepared values are made inside each timed call.
  const auto listing = listing_with_all_sources();
  const auto tuning = build_resolver_tuning({});
  const auto inputs = candidates();
  ResolverPanelScoringOptions options;
  options.requested_field_keys = requested_keys();
  options.include_explanation_payloads = state.range(0) != 0;
  for (auto _ : state) {
    auto scores = run_resolver_panel_scoring(listing, tuning, inputs, options);
    if (!scores) state.SkipWithError(scores.error().message.c_str());
    benchmark::DoNotOptimize(scores);
  }
  state.SetItemsProcessed(state.iterations() * kCandidateCount);
}

// Scores the same candidates on the calling thread, with all the shared preparation done before
// the clock starts. Its item count matches the whole run's, so the two rates can be compared
// directly.
void BM_ScorePanelCandidateLoop(benchmark::State& state) {
  const auto listing = listing_with_all_sources();
  const auto tuning = build_resolver_tuning({});
  const auto inputs = candidates();
  const bool explain = state.range(0) != 0;
  // The steps feed one another: the requested keys go into the comparison first, the candidates
  // are prepared against it, and the value map is built from both and then extended in place
  // before the context takes it.
  const SourcePanelComparison comparison =
      with_requested_field_keys(build_source_panel_comparison(listing, tuning, std::nullopt), requested_keys());
  const auto prepared = prepare_panel_candidates(inputs, tuning, comparison, true);
  auto field_values = build_panel_field_value_map(prepared, comparison, tuning);
  add_panel_other_family_values(field_values, inputs);
  const auto stored_sources = build_stored_source_records(comparison);
  // The stored records are handed over by address, so they have to stay alive until the last
  // candidate is scored.
  const PanelScoringContext context{tuning, comparison, field_values, explain, &stored_sources};
  for (auto _ : state) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      // prepared[i] is paired with inputs[i] by position, so the two lists must keep the same
      // order and length.
      auto result = score_panel_candidate(inputs[i], prepared[i].entries, context);
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCandidateCount);
}

// What a run does before its workers start: the listing's context, the
// taxonomy transforms of every candidate, every field's values (also as each
// candidate family sees them) and the stored sources' records.
void BM_PreparePanelScoring(benchmark::State& state) {
  const auto listing = listing_with_all_sources();
  const auto tuning = build_resolver_tuning({});
  const auto inputs = candidates();
  for (auto _ : state) {
    // Repeats the set-up of the one-thread loop, this time on the clock. A step added to one of
    // the two belongs in the other as well, or their times stop adding up to a run.
    const SourcePanelComparison comparison =
        with_requested_field_keys(build_source_panel_comparison(listing, tuning, std::nullopt), requested_keys());
    const auto prepared = prepare_panel_candidates(inputs, tuning, comparison, true);
    auto field_values = build_panel_field_value_map(prepared, comparison, tuning);
    add_panel_other_family_values(field_values, inputs);
    auto stored_sources = build_stored_source_records(comparison);
    benchmark::DoNotOptimize(field_values);
    benchmark::DoNotOptimize(stored_sources);
  }
}

// Wall time is what counts here: scoring runs on worker threads, and the calling thread's CPU time
// would leave their work out. The argument runs each case without and with explanation payloads.
BENCHMARK(BM_RunResolverPanelScoring)->ArgName("explain")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScorePanelCandidateLoop)->ArgName("explain")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreparePanelScoring)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Stays outside the unnamed namespace because it defines main, which has to be a global function.
BENCHMARK_MAIN();
