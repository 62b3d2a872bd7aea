// Scoring panel candidates: the division of the candidates over workers, the
// run's result equal whether threaded or not, a failing worker, each field's
// standing and share of the totals, the candidate percents, the order of the
// field assessments and the candidate's notes.

#include "resolution/scoring/panel_scoring.hpp"

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/encode.hpp"

namespace kerbonix::resolution::scoring {
namespace {

using ::testing::StartsWith;

// A record listing with every source stored: mostly in agreement, with a year
// and a label that some sources dispute.
ScoringListingRow record_listing() {
  // Three stored sources give the same upc, 5099902894218. The year is 1973 except for Best Buy's
  // 2016, and the label is Harvest or Harvest Records except for eBay's Capitol. Later tests rely
  // on these values for both their agreements and their conflicts, so changing one here can turn a
  // verdict elsewhere.
  ScoringListingRow row;
  // The shared-sources test passes this same text as the excluded title, so the two must change
  // together.
  row.title = "Pink Floyd The Dark Side Of The Moon LP";
  row.item_specifics_json = R"({"Artist":"Pink Floyd","Format":"Vinyl","Release Year":"1973"})";
  row.category_id = "176985";
  row.category_name = "Records";
  row.category_path = "Music > Records";
  row.ai_raw_json = R"({"success":true,"data":{"title":"Pink Floyd - The Dark Side Of The Moon",
      "item_specifics":{"Artist":"Pink Floyd","Format":"Vinyl","Record Label":"Harvest","Release Year":"1973",
      "UPC":"5099902894218"}}})";
  row.discogs_summary_json = R"({"fields":{"title":"The Dark Side Of The Moon","artist":"Pink Floyd",
      "format":"Vinyl","record_label":"Harvest","release_year":"1973","upc":"5099902894218"},
      "match":{"query_source":"barcode"}})";
  row.bestbuy_summary_json = R"({"fields":{"title":"Dark Side of the Moon [LP] - VINYL","artist":"Pink Floyd",
      "upc":"5099902894218","release_year":"2016"},"match":{"match_type":"upc"}})";
  row.wikipedia_summary_json = R"({"fields":{"title":"The Dark Side of the Moon",
      "description":"The Dark Side of the Moon is the eighth studio album by the English rock band Pink Floyd,
      released on 1 March 1973 by Harvest Records.","artist":"Pink Floyd"}})";
  row.wikidata_summary_json = R"({"fields":{"title":"The Dark Side of the Moon","artist":"Pink Floyd",
      "record_label":"Harvest Records","release_year":"1973"}})";
  row.ebay_results_json = R"({"match_info":{"selected_fields":{"title":"Pink Floyd Dark Side Of The Moon Vinyl LP",
      "artist":"Pink Floyd","format":"Vinyl","record_label":"Capitol","release_year":"1973"}}})";
  row.job_updated_at = "2026-03-01T10:00:00.000Z";
  return row;
}

// Builds a repeatable mix: each property depends only on the index, with cycles of 6 sources, 5
// years, 4 labels and 3 titles, so the full combination repeats only after 60 candidates. Tests
// can therefore name a candidate by its index, such as candidate-4.
std::vector<ResolverPanelCandidateInput> record_candidates(std::size_t count) {
  static const char* const kSources[] = {"discogs", "bestbuy", "ebay", "wikipedia", "wikidata", "kerboai"};
  static const char* const kYears[] = {"1973", "1973", "2016", "1973", "1979"};
  static const char* const kLabels[] = {"Harvest", "Capitol", "Harvest Records", "EMI"};
  std::vector<ResolverPanelCandidateInput> candidates;
  for (std::size_t i = 0; i < count; ++i) {
    ResolverPanelCandidateInput c;
    c.id = "candidate-" + std::to_string(i);
    c.source = kSources[i % 6];
    // Index 0, 3, 6 and so on get the wrong album title; the other two in each three get the one
    // the stored sources agree on.
    c.field_values = {{"title", i % 3 ? "The Dark Side Of The Moon" : "Wish You Were Here"},
                      {"artist", "Pink Floyd"},
                      {"release_year", kYears[i % 5]},
                      {"record_label", kLabels[i % 4]}};
    // Even indexes carry a code, alternating between one the listing's sources hold (2, 6, 10) and
    // one they don't (0, 4, 8). Odd indexes have none, so candidates also differ in which fields
    // they propose.
    if (i % 2 == 0) c.field_values["upc"] = i % 4 ? "5099902894218" : "0724382975229";
    if (i % 3 == 1) c.field_values["format"] = "Vinyl";
    // Both conditions hold only for multiples of 12: candidate 0 in a set of 9, candidates 0 and
    // 12 in a set of 17.
    if (c.source == "discogs" && i % 4 == 0) c.source_hint = "barcode";
    candidates.push_back(std::move(c));
  }
  // One candidate proposes nothing: it keeps its place and id, without a result.
  if (count > 5) candidates[5].field_values.clear();
  return candidates;
}

// With no settings given, the tuning is the built-in one; only the notes test supplies weights of
// its own.
ResolverTuning default_scoring_tuning() { return build_resolver_tuning({}); }

// Turns whole runs into one value, so a single comparison covers ids, results and projections, and
// a failure prints both sides. A candidate without a result becomes null, which keeps it distinct
// from one whose result is merely low.
Json scores_json(const std::vector<ResolverPanelCandidateScore>& scores) {
  Json out = Json::array();
  for (const auto& s : scores) {
    Json projections = Json::array();
    for (const auto& p : s.projections) projections.push_back(category_field_projection_to_json(p));
    out.push_back(Json{{"id", s.id},
                       {"result", s.result ? records::encode(*s.result) : Json(nullptr)},
                       {"projections", projections}});
  }
  return out;
}

// The expected sizes follow a rounded-up division by the processor count, held to at most 8
// workers. So 9 candidates on 16 processors give 9 / 8, rounded up to 2, and 100 on 3 give 34.
// Fewer than two candidates or fewer than two processors give 0; a processor count of 0 matters
// because the standard library reports that when it can't tell.
TEST(PanelScoringDivision, ChunkSizeFromCandidatesAndProcessors) {
  struct Case {
    std::size_t candidates;
    unsigned processors;
    std::size_t chunk;  // 0: on the calling thread
  } cases[] = {
      {0, 8, 0}, {1, 16, 0}, {5, 1, 0},    {2, 2, 1},   {9, 16, 2},  {9, 8, 2},
      {17, 4, 5}, {20, 4, 5}, {64, 64, 8}, {100, 3, 34}, {3, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(panel_scoring_chunk_size(c.candidates, c.processors), c.chunk)
        << c.candidates << " candidates on " << c.processors << " processors";
  }
}

// Scores the same input twice, changing only the parallelism between the runs. Any dependence on
// worker timing, chunk borders or joining order shows up as a difference in the encoded results.
TEST(PanelScoringRun, ThreadedRunEqualsSequentialRun) {
  const ScoringListingRow listing = record_listing();
  const ResolverTuning tuning = default_scoring_tuning();
  struct Case {
    std::size_t candidates;
    unsigned processors;
  } cases[] = {{9, 16}, {17, 4}};
  // The two cases divide differently: 9 on 16 gives chunks of 2 with a last chunk of 1, and 17 on
  // 4 gives three chunks of 5 and one of 2. Both end in a short chunk, where a mistake at the
  // border would show.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.candidates) + " candidates on " + std::to_string(c.processors) + " processors");
    const auto candidates = record_candidates(c.candidates);
    ResolverPanelScoringOptions options;
    options.include_explanation_payloads = true;
    options.requested_field_keys = {"upc"};
    // One processor gives a chunk size of 0, so this run stays on the calling thread and serves as
    // the reference.
    options.available_parallelism = 1;
    const auto sequential = run_resolver_panel_scoring(listing, tuning, candidates, options);
    options.available_parallelism = c.processors;
    const auto threaded = run_resolver_panel_scoring(listing, tuning, candidates, options);
    ASSERT_TRUE(sequential) << sequential.error();
    ASSERT_TRUE(threaded) << threaded.error();
    // This has to stop the test on failure, because the loop below indexes the threaded scores by
    // candidate position.
    ASSERT_EQ(threaded->size(), c.candidates);
    EXPECT_EQ(scores_json(*threaded), scores_json(*sequential));

    // The fixture exercises scoring: ids in input order, scores above 0 and
    // both agreement and disagreement among the fields.
    std::size_t scored = 0;
    std::int64_t conflicts = 0;
    std::int64_t supported = 0;
    for (std::size_t i = 0; i < c.candidates; ++i) {
      const auto& s = (*threaded)[i];
      EXPECT_EQ(s.id, candidates[i].id);
      // Candidate 5 is the one with no values, so both directions are tested: a result where there
      // is something to score, and none where there isn't.
      EXPECT_EQ(s.result.has_value(), !candidates[i].field_values.empty()) << s.id;
      if (!s.result) continue;
      // The comparison adds 1 or 0, so this counts candidates with a percent above 0.
      scored += s.result->percent > 0;
      conflicts += s.result->conflicting_field_count;
      supported += s.result->supported_field_count;
      // Even a candidate in full agreement stays below 100; the percents test shows the limit
      // itself at work.
      EXPECT_LE(s.result->percent, 99);
      for (const auto& f : s.result->fields) {
        // Asked for: every field explains itself; only counted fields carry the formula.
        EXPECT_TRUE(f.source_values && f.score_breakdown) << s.id << " " << f.key;
        // An absent flag is read as true, so a field that doesn't say otherwise is expected to
        // carry its formula.
        EXPECT_EQ(f.field_math.has_value(), f.counts_toward_confidence.value_or(true)) << s.id << " " << f.key;
      }
    }
    // Integer division makes this at least 5 of 9 and at least 9 of 17. Without these three checks
    // the equality above could pass on two runs that both scored nothing.
    EXPECT_GT(scored, c.candidates / 2);
    EXPECT_GT(conflicts, 0);
    EXPECT_GT(supported, 0);
  }
}

// What a run learns once from the stored sources (their values and what kind
// of item they describe) belongs to that run: a listing whose stored sources
// say something else, scored in the same process, gets its own verdicts.
TEST(PanelScoringRun, EachRunComparesWithItsOwnStoredSources) {
  const ResolverTuning tuning = default_scoring_tuning();
  ScoringListingRow person = record_listing();
  // Wikidata now describes a person, Discogs another code.
  person.wikidata_summary_json = R"({"fields":{"title":"Pink Floyd","type":"musician"}})";
  person.discogs_summary_json = R"({"fields":{"title":"The Dark Side Of The Moon","upc":"0724382975229"},
      "match":{"query_source":"barcode"}})";
  ResolverPanelCandidateInput disc;
  disc.id = "disc";
  disc.source = "bestbuy";
  // The description speaks of an album, which clashes only with a listing whose sources describe a
  // musician. The code matches the record listing's Discogs entry but not the person listing's.
  disc.field_values = {{"title", "The Dark Side Of The Moon"},
                       {"description", "Remastered album"},
                       {"format", "Vinyl"},
                       {"upc", "5099902894218"}};
  ResolverPanelScoringOptions options;
  options.include_explanation_payloads = true;
  options.requested_field_keys = {"upc", "format"};
  options.available_parallelism = 1;

  // A lambda that returns a value can't use the ASSERT macros, which return nothing. A failed run
  // is therefore recorded here and gives a null value, and reading a field from that throws
  // instead of comparing quietly.
  auto run = [&](const ScoringListingRow& listing) {
    const auto scores = run_resolver_panel_scoring(listing, tuning, {disc}, options);
    EXPECT_TRUE(scores) << scores.error();
    return scores ? scores_json(*scores) : Json();
  };
  // Returns a copy of the named field from the only candidate. A missing key records a failure and
  // gives null, so the caller's next lookup throws.
  auto field = [](const Json& scores, const std::string& key) {
    for (const auto& f : scores.at(0).at("result").at("fields")) {
      if (f.at("key") == key) return f;
    }
    ADD_FAILURE() << "no field " << key;
    return Json();
  };
  // The order person, album, person is what the test depends on. Anything kept from the first run
  // would colour the album's verdicts, and anything kept from the album would make the third run
  // differ from the first. All three stay on the calling thread, so per-thread leftovers would be
  // caught too.
  const Json person_first = run(person);
  const Json album = run(record_listing());
  const Json person_again = run(person);

  EXPECT_EQ(person_again, person_first);
  EXPECT_NE(album, person_first);
  // The person and the other code are this listing's alone.
  EXPECT_EQ(field(person_first, "description").at("status"), "conflict");
  // Only the start of the sentence is fixed here, which leaves the wording of the item kind free
  // to change.
  EXPECT_THAT(field(person_first, "description").at("reason").get<std::string>(), StartsWith("Looks like "));
  // The album only has to avoid a conflict; which of the other statuses it gets is left open.
  EXPECT_NE(field(album, "description").at("status"), "conflict");
  EXPECT_EQ(field(person_first, "upc").at("status"), "conflict");
  EXPECT_NE(field(album, "upc").at("status"), "conflict");
}

// The run shares what it builds once among its candidates; a candidate scored
// on its own, with everything built from the same listing at the call, gets
// the same result.
TEST(PanelScoringRun, SharedStoredSourcesScoreAsBuiltAtTheCall) {
  // Rebuilds by hand the steps a run takes before scoring, then scores the candidates one at a
  // time. If the run gains or reorders a preparation step, this sequence has to follow it or the
  // final comparison fails.
  const ResolverTuning tuning = default_scoring_tuning();
  const auto candidates = record_candidates(12);
  ResolverPanelScoringOptions options;
  options.include_explanation_payloads = true;
  options.requested_field_keys = {"upc", "format"};
  options.excluded_title = "Pink Floyd The Dark Side Of The Moon LP";
  // Twelve candidates on 4 processors make four chunks of 3, so the shared data is read by several
  // workers.
  options.available_parallelism = 4;
  const auto scores = run_resolver_panel_scoring(record_listing(), tuning, candidates, options);
  ASSERT_TRUE(scores) << scores.error();

  SourcePanelComparison comparison = build_source_panel_comparison(record_listing(), tuning, std::nullopt);
  comparison.listing_title.clear();  // the excluded title
  // The options are applied before the candidates are prepared, because both the preparation and
  // the value lookup below take the finished comparison.
  comparison = with_resolve_fields_options(std::move(comparison), options.category_aspects);
  comparison = with_requested_field_keys(std::move(comparison), options.requested_field_keys);
  const auto prepared = prepare_panel_candidates(candidates, tuning, comparison, true);
  PanelFieldValueMap field_values;
  for (const auto& p : prepared) {
    for (const auto& entry : p.entries) {
      PanelFieldValueEntry values;
      values.candidates = field_value_candidates_for_key(comparison, entry.key, tuning);
      values.entries = dedupe_field_value_entries(entry.key, values.candidates, tuning);
      // Several candidates propose the same key, so its entry is built again and replaced. That
      // changes nothing, since the values depend only on the comparison, the key and the tuning,
      // not on the candidate.
      field_values.insert_or_assign(entry.key, std::move(values));
    }
  }
  std::vector<ResolverPanelCandidateScore> alone;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    ResolverPanelCandidateScore score;
    score.id = candidates[i].id;
    score.result = score_panel_candidate(tuning, comparison, candidates[i], prepared[i].entries, field_values, true);
    // Projections come from the preparation and not from scoring, so they are copied across for
    // the comparison to cover them.
    score.projections = prepared[i].projections;
    alone.push_back(std::move(score));
  }
  EXPECT_EQ(scores_json(*scores), scores_json(alone));
}

// Many processors and no candidates still means a chunk size of 0. The run must succeed with an
// empty list, not fail or start workers for nothing.
TEST(PanelScoringRun, NoCandidatesGiveAnEmptyResult) {
  ResolverPanelScoringOptions options;
  options.available_parallelism = 16;
  const auto scores = run_resolver_panel_scoring(record_listing(), default_scoring_tuning(), {}, options);
  ASSERT_TRUE(scores) << scores.error();
  EXPECT_TRUE(scores->empty());
}

// Calls the threaded layer directly with a chosen chunk size and a replaceable chunk scorer. The
// preparations are empty and the comparison is blank because only division, order and failure
// matter here, not the scores.
TEST(PanelScoringWorkers, ChunksInCandidateOrderAndAThrowingWorkerFailsTheRunAfterAllEnded) {
  const auto candidates = record_candidates(9);
  // The workers receive matching slices of both lists, so this one needs the same length as the
  // candidates.
  const std::vector<PreparedPanelCandidate> prepared(candidates.size());
  const ResolverTuning tuning = default_scoring_tuning();
  const SourcePanelComparison comparison;
  const PanelFieldValueMap field_values;
  const PanelScoringContext context{tuning, comparison, field_values, false};

  // Workers call the recorder at the same time, so the list needs a lock. It covers only the
  // append, leaving the scoring itself free to overlap.
  std::mutex lock;
  std::vector<std::size_t> chunk_sizes;
  const PanelChunkScorer recording = [&](std::span<const ResolverPanelCandidateInput> chunk,
                                         std::span<const PreparedPanelCandidate> prepared_chunk,
                                         const PanelScoringContext& shared) {
    {
      std::lock_guard guard(lock);
      chunk_sizes.push_back(chunk.size());
    }
    return score_panel_candidate_chunk(chunk, prepared_chunk, shared);
  };
  const auto scores = score_panel_candidates_parallel(candidates, prepared, 2, context, recording);
  ASSERT_TRUE(scores) << scores.error();
  // Workers reach the recorder in any order, so only the set of sizes can be compared: 9 in chunks
  // of 2 leaves one of 1. The order of the results is checked separately through the ids.
  std::sort(chunk_sizes.begin(), chunk_sizes.end());
  EXPECT_EQ(chunk_sizes, (std::vector<std::size_t>{1, 2, 2, 2, 2}));
  ASSERT_EQ(scores->size(), 9u);
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ((*scores)[i].id, candidates[i].id);

  std::atomic<int> ended{0};
  const PanelChunkScorer throwing = [&](std::span<const ResolverPanelCandidateInput> chunk,
                                        std::span<const PreparedPanelCandidate> prepared_chunk,
                                        const PanelScoringContext& shared) {
    // Counting in a destructor covers both ways out of the scorer, the normal return and the
    // throw, so the failing worker is counted as well.
    struct Ended {
      std::atomic<int>& count;
      ~Ended() { ++count; }
    } mark{ended};
    // With chunks of 2, candidate-4 opens the third chunk, after 0-1 and 2-3. Another chunk size
    // could put it inside a chunk, and then nothing would throw.
    if (chunk.front().id == "candidate-4") throw std::runtime_error("index out of range");
    return score_panel_candidate_chunk(chunk, prepared_chunk, shared);
  };
  const auto failed = score_panel_candidates_parallel(candidates, prepared, 2, context, throwing);
  ASSERT_FALSE(failed);
  // The exception must not leave its thread, where it would end the process. It comes back as the
  // run's error, with the exception's own text after a fixed prefix.
  EXPECT_EQ(failed.error(), "resolver panel scoring worker panicked: index out of range");
  // All five workers have ended by the time the call returns. Otherwise one could still be using
  // the candidates and the counter after the test has gone out of scope.
  EXPECT_EQ(ended.load(), 5);
}

// The defaults describe a field of weight 2 that no source supports or disputes, so each case
// spells out only what makes it different.
CrossSourceAssessment assessed(const char* status, double score, double weight = 2.0,
                               std::vector<std::string> supporting = {},
                               std::optional<std::string> compared = std::nullopt,
                               std::uint64_t corroborating = 0) {
  CrossSourceAssessment a;
  a.status = status;
  a.score = score;
  a.weight = weight;
  a.supporting_sources = std::move(supporting);
  a.compared_source = std::move(compared);
  a.corroborating_family_count = corroborating;
  return a;
}

// Each case tallies one field into empty totals, listed as counted weight, weighted score,
// supported count, supported weight and conflicting count. A supported field of weight 2 and score
// 70 with two families adds 2, 140, 1, 2 and 0. With one family it still counts, but adds nothing
// to the supported pair. A compared source makes a field count even when its score rounds to 0,
// which pulls the mean down.
TEST(PanelFieldStandingAndTotals, WhichFieldsCountAndWhatTheyAdd) {
  struct Case {
    const char* name;
    CrossSourceAssessment assessment;
    const char* key;
    bool exact_match;
    bool counts;
    bool unchecked;
    PanelCandidateTotals totals;  // after one field, from zero
  } cases[] = {
      {"unchecked identifier", assessed("base", 40), "upc", false, false, true, {}},
      {"identifier found by an exact lookup", assessed("base", 40), "upc", true, true, false, {2, 80, 0, 0, 0}},
      {"identifier named with blanks", assessed("single_source", 40), " Model Number ", false, false, true, {}},
      {"supported identifier", assessed("supported", 70, 2, {"Discogs"}, {}, 2), "upc", false, true, false,
       {2, 140, 1, 2, 0}},
      {"conflicting identifier", assessed("conflict", 20, 2, {}, "eBay"), "upc", false, true, false,
       {2, 40, 0, 0, 1}},
      {"base rounding to 0", assessed("base", 0.4), "artist", false, false, false, {}},
      {"base rounding to 1", assessed("base", 0.5), "artist", false, true, false, {2, 2, 0, 0, 0}},
      {"base with a compared source", assessed("base", 0.4, 2, {}, "eBay"), "artist", false, true, false,
       {2, 0, 0, 0, 0}},
      {"supported by one family", assessed("supported", 60, 1.5, {"eBay"}, {}, 1), "artist", false, true, false,
       {1.5, 90, 0, 0, 0}},
      {"conflict without a compared source", assessed("conflict", 0, 3), "artist", false, true, false,
       {3, 0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PanelCandidateTotals totals;
    // The rounding happens before the tally, so 0.4 becomes 0 and 0.5 becomes 1. That one step
    // decides whether an uncompared base field counts.
    const std::int64_t score = std::llround(c.assessment.score);
    const auto standing = tally_panel_field(c.assessment, score, c.key, c.exact_match, totals);
    EXPECT_EQ(standing.counts, c.counts);
    EXPECT_EQ(standing.unchecked_identifier, c.unchecked);
    EXPECT_DOUBLE_EQ(totals.counted_weight, c.totals.counted_weight);
    EXPECT_DOUBLE_EQ(totals.weighted_score, c.totals.weighted_score);
    EXPECT_EQ(totals.supported_count, c.totals.supported_count);
    EXPECT_DOUBLE_EQ(totals.supported_weight, c.totals.supported_weight);
    EXPECT_EQ(totals.conflicting_count, c.totals.conflicting_count);
  }

  // A well-corroborated field adds to the supported totals even when it does
  // not count.
  PanelCandidateTotals totals;
  const auto standing = tally_panel_field(assessed("supported", 0, 2.5, {}, {}, 2), 0, "upc", false, totals);
  EXPECT_FALSE(standing.counts);
  EXPECT_EQ(totals.supported_count, 1u);
  EXPECT_DOUBLE_EQ(totals.supported_weight, 2.5);
  EXPECT_DOUBLE_EQ(totals.counted_weight, 0);
}

// The percent is the weighted score over the counted weight, and corroboration is the supported
// weight over that same weight: 280 / 4 gives 70 and 3 / 4 gives 75. Only the percent is held to
// the ceiling, and rounding comes after it, so a ceiling of 60.5 can give 61. A zero weight or a
// result that isn't finite gives 0; an infinite sum must not turn into the ceiling.
TEST(PanelCandidatePercents, WeightedMeanLimitedToTheCeiling) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    PanelCandidateTotals totals;
    double ceiling;
    std::int64_t percent;
    std::int64_t corroboration;
  } cases[] = {
      {"weights 3 and 1, scores 80 and 40", {4, 3 * 80 + 40, 1, 3, 0}, 99, 70, 75},
      {"all 100 under the ceiling", {4, 400, 2, 4, 0}, 99, 99, 100},
      {"half rounds up", {2, 145, 0, 0, 0}, 99, 73, 0},
      {"small mean", {5, 2, 0, 0, 0}, 99, 0, 0},
      {"nothing counted", {0, 0, 3, 6, 0}, 99, 0, 0},
      {"negative mean", {1, -30, 0, 0, 0}, 99, 0, 0},
      {"not a number", {kNaN, kNaN, 0, 0, 0}, 99, 0, 0},
      {"infinite sum", {1, std::numeric_limits<double>::infinity(), 0, 0, 0}, 99, 0, 0},
      {"lower ceiling", {1, 90, 1, 1, 0}, 60.5, 61, 100},
      {"a third corroborated", {3, 150, 1, 1, 0}, 99, 50, 33},
  };
  for (const auto& c : cases) {
    const auto percents = panel_candidate_percents(c.totals, c.ceiling);
    EXPECT_EQ(percents.percent, c.percent) << c.name;
    EXPECT_EQ(percents.corroboration, c.corroboration) << c.name;
  }
}

ResolverPanelFieldAssessment field(const char* key, double weight, std::optional<std::int64_t> score) {
  ResolverPanelFieldAssessment f;
  f.key = key;
  f.weight = weight;
  f.score = score;
  return f;
}

// A NaN weight compares false with everything, which would break the strict ordering a sort
// requires, so it has to be placed explicitly. NaN weights rank as equal to each other and fall
// back on the score: nan2 with 95 comes before nan1 with 90. In the first case c precedes b
// because they share weight 3 and b has no score.
TEST(PanelFieldOrder, HeavierFirstThenHigherScoreAbsentLastNaNAfterNumbers) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<ResolverPanelFieldAssessment> fields;
    std::vector<std::string> order;
  } cases[] = {
      {"weights then scores",
       {field("a", 1, 50), field("b", 3, std::nullopt), field("c", 3, 60)},
       {"c", "b", "a"}},
      {"ties keep entry order", {field("a", 2, 10), field("b", 2, 10), field("c", 2, std::nullopt)}, {"a", "b", "c"}},
      {"NaN weights last",
       {field("nan1", kNaN, 90), field("a", 1, 10), field("nan2", kNaN, 95), field("b", 2, 5)},
       {"b", "a", "nan2", "nan1"}},
  };
  // The sort works in place, so the cases can't be const here.
  for (auto& c : cases) {
    sort_panel_field_assessments(c.fields);
    std::vector<std::string> order;
    for (const auto& f : c.fields) order.push_back(f.key);
    EXPECT_EQ(order, c.order) << c.name;
  }
}

// Keys are lowercased and blanks become underscores before the path is chosen. Only an exact title
// or description stays bare, so "title 2" is an item specific. A key with nothing left, such as
// "--", gives an empty path and not a bare prefix.
TEST(PanelFieldPaths, TitleAndDescriptionBareOtherKeysAsItemSpecifics) {
  struct Case {
    const char* key;
    const char* path;
  } cases[] = {{"Title", "title"},
               {"description", "description"},
               {"Record Label", "item_specifics.record_label"},
               {"title 2", "item_specifics.title_2"},
               {"--", ""}};
  for (const auto& c : cases) EXPECT_EQ(provenance_field_path_for_key(c.key), c.path) << c.key;
}

TEST(PanelCandidateScoring, NotesFieldRecordsAndCounts) {
  ResolverSettingValues settings;
  // The fractions are chosen for the notes, which show whole numbers with a sign: 0.4 appears as
  // +0 and -2.6 as -3.
  settings["resolver_source_weights_json"] = R"({"global":{"kerboai":0.4,"ebay":-2.6},"category_groups":{}})";
  const ResolverTuning tuning = build_resolver_tuning(settings);
  ResolverPanelCandidateInput own;
  own.id = "ai";
  own.source = "kerboai";
  // One field for each outcome: the artist agrees with the stored sources, the upc differs from
  // theirs, and the sku and isbn appear in none of them.
  own.field_values = {
      {"artist", "Pink Floyd"}, {"upc", "0724382975229"}, {"sku", "SHVL 804"}, {"isbn", "9780000000002"}};
  ResolverPanelCandidateInput ebay;
  ebay.id = "ebay";
  ebay.source = "ebay";
  ebay.field_values = {{"artist", "Pink Floyd"}};
  ResolverPanelScoringOptions options;
  options.include_explanation_payloads = false;
  options.requested_field_keys = {"UPC", "sku", "isbn"};
  const auto scores = run_resolver_panel_scoring(record_listing(), tuning, {own, ebay}, options);
  ASSERT_TRUE(scores) << scores.error();
  ASSERT_EQ(scores->size(), 2u);

  const auto& ai = (*scores)[0].result;
  ASSERT_TRUE(ai);
  // The whole list is compared, so the order is fixed too: item type, source weight, then the
  // review note. The 2 in that note is the sku and the isbn; the conflicting upc isn't among them.
  EXPECT_EQ(ai->notes, (std::vector<std::string>{"Item type: music.", "KerboAI source weight +0.",
                                                 "2 values need review before being added to confidence."}));
  EXPECT_EQ(ai->field_count, 4);
  // The four fields split into two for review and two that can be scored. The conflict is one of
  // the scoreable ones, because a disputed value still weighs on the percent.
  EXPECT_EQ(ai->review_field_count, 2);
  EXPECT_EQ(ai->scoreable_field_count, 2);
  EXPECT_EQ(ai->conflicting_field_count, 1);
  for (const auto& f : ai->fields) {
    SCOPED_TRACE(f.key);
    EXPECT_FALSE(f.source_values || f.score_breakdown || f.field_math);
    // This flag is set even when the explanations are left out, so a reader can tell counted
    // fields apart without them.
    EXPECT_TRUE(f.counts_toward_confidence.has_value());
    if (f.key == "artist") {
      EXPECT_EQ(f.field_path, "item_specifics.artist");
      EXPECT_TRUE(f.score && *f.score > 0);
      EXPECT_TRUE(f.can_auto_use);
      EXPECT_FALSE(f.review_reason);
    } else if (f.key == "upc") {
      // Another source's different code: a conflict, counted but never used unasked.
      EXPECT_EQ(f.status, "conflict");
      EXPECT_TRUE(f.score.has_value());
      EXPECT_FALSE(f.can_auto_use);
      EXPECT_FALSE(f.review_reason);
      // The next line reads the compared source, so the test has to stop here if there is none.
      ASSERT_TRUE(f.compared_source);
      EXPECT_EQ(f.conflicting_sources, std::vector<std::string>{*f.compared_source});
    } else {
      EXPECT_EQ(f.review_reason, "unchecked_identifier");
      EXPECT_EQ(f.reason, "This value hasn't been checked with other sources.");
      // An unchecked identifier has no score at all, which is different from a score of 0 and
      // keeps it out of the mean.
      EXPECT_FALSE(f.score);
      EXPECT_FALSE(f.can_auto_use);
      EXPECT_EQ(f.role, "identifier");
    }
  }

  const auto& other = (*scores)[1].result;
  ASSERT_TRUE(other);
  // A lone artist that agrees leaves nothing to review, so the review note is absent, not present
  // with a count of 0.
  EXPECT_EQ(other->notes, (std::vector<std::string>{"Item type: music.", "eBay source weight -3."}));
}

}  // namespace
}  // namespace kerbonix::resolution::scoring
