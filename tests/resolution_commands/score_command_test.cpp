// Scoring the resolver panel's candidates: what is never scored (blocked
// sources and gates), what is scored only once (identical work in flight,
// stored scores of unchanged content), and what is never stored (an older
// request, or scores a clear overtook).

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fixture_sql.hpp"
#include "records/decode.hpp"
#include "resolution/runs/cohort_clear.hpp"
#include "resolution/runs/score_run.hpp"
#include "services/app_state.hpp"
#include "support/temp_app.hpp"

namespace kerbonix {
namespace {

using resolution::runs::ScoreCandidatesRequest;
using resolution::runs::ScoreRunHooks;
using resolution::scoring::ResolverPanelCandidateInput;
using resolution::scoring::ResolverPanelCandidateScore;
using resolution::scoring::ResolverPanelConfidenceResult;
using resolution::scoring::ResolverPanelFieldAssessment;

// The id and source are kept exactly as passed, blanks included, so a test can send " w " and see
// how the run trims it. The artist is the same for all candidates, which leaves id, source and
// title as the parts that vary.
ResolverPanelCandidateInput candidate(std::string id, std::string source, std::string title) {
  ResolverPanelCandidateInput c;
  c.id = std::move(id);
  c.source = std::move(source);
  c.field_values = {{"title", std::move(title)}, {"artist", "Pink Floyd"}};
  return c;
}

// A score that compares Discogs and eBay, with an explanation to move.
ResolverPanelCandidateScore compared_score(const ResolverPanelCandidateInput& c) {
  // One assessed field is enough for an entry. Two supporting sources make the score a comparison
  // between families, and 70 stays below the 100 that the reuse test treats as saturated. The
  // breakdown does not depend on the candidate, so two scored candidates carry equal explanations
  // and can share one payload. The title must be present, because at() throws without it.
  ResolverPanelFieldAssessment field;
  field.key = "title";
  field.value = c.field_values.at("title");
  field.score = 70;
  field.status = "supported";
  field.supporting_sources = {"discogs", "ebay"};
  field.score_breakdown = Json::parse(R"({"agreement":70})");
  ResolverPanelConfidenceResult result;
  result.percent = 70;
  result.field_count = 1;
  result.fields = {field};
  return ResolverPanelCandidateScore{c.id, result, {}};
}

// GoogleTest builds a new fixture object for each test, so the app, the registry and the counter
// start fresh. Within a test the counter keeps adding up over successive runs, which is why
// several tests set it back to 0 before the run they measure.
class ScoreCommand : public ::testing::Test {
 protected:
  // The template has to be in place before add_listing, whose rows name 't1'. Its service list
  // holds discogs and ebay alone, and the blocked-candidates test relies on that to get
  // source_disabled for amazon and wikipedia.
  void SetUp() override {
    exec(R"sql(
      INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,
        updated_at, services_json)
      VALUES ('t1', 'Music', '[{"key":"artist"}]', '{}', '', '{}', 'x', 'x', '["discogs","ebay"]');
    )sql");
  }
  // Each test scores its own listing: the register of latest requests lives as long as the process.
  std::string add_listing(const std::string& id) {
    // The id is spliced into the SQL text, so it must not contain a single quote. Both a Discogs
    // summary and an eBay result are stored with the listing, which gives the real scorer
    // something to compare against in the test that runs without hooks.
    exec("INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,"
         " category_id, category_name, discogs_summary_json, ebay_results_json, created_at, updated_at) VALUES ('" +
         id +
         R"sql(', 't1', 'draft', 'Pink Floyd The Dark Side Of The Moon LP', '', 0, '', '{"Artist":"Pink Floyd"}',
         '176985', 'Records',
         '{"fields":{"title":"The Dark Side Of The Moon","artist":"Pink Floyd","format":"Vinyl"}}',
         '{"match_info":{"selected_fields":{"title":"Pink Floyd Dark Side Of The Moon Vinyl LP","artist":"Pink Floyd"}}}',
         'x', 'x'))sql");
    return id;
  }
  void exec(std::string_view sql) { ::kerbonix::testing::exec_fixture_sql(*app.state().db, sql); }
  // Reads the first column of the first row as an integer, so the query must yield a row. COUNT(*)
  // does so even over no matches, while the request_sequence query further down depends on the
  // cohort having been stored.
  std::int64_t count(const std::string& sql) {
    auto conn = app.state().db->acquire();
    EXPECT_TRUE(conn);
    auto row = (*conn)->query_one(sql);
    EXPECT_TRUE(row && *row);
    return (**row).get_int(0);
  }
  // Scores with the compared score above and counts how many candidates were scored.
  ScoreRunHooks counting_hooks() {
    // The hook captures this, so the returned hooks must not outlive the fixture. They point at
    // the fixture's own registry, which lets a test watch registrations and in-flight work without
    // seeing that of other tests.
    ScoreRunHooks hooks;
    hooks.registry = &registry;
    hooks.score = [this](const std::vector<ResolverPanelCandidateInput>& batch, const resolution::runs::PanelScorer&) {
      // Counts candidates rather than calls: one batch of two adds 2. The counter is atomic
      // because the in-flight tests run two requests on different threads.
      scored += batch.size();
      std::vector<ResolverPanelCandidateScore> out;
      for (const auto& c : batch) out.push_back(compared_score(c));
      return Result<std::vector<ResolverPanelCandidateScore>>(std::move(out));
    };
    return hooks;
  }
  Json run(const ScoreCandidatesRequest& request, const ScoreRunHooks& hooks) {
    // Calls the run directly instead of going through app.invoke, which is given just a command
    // name and JSON here and has no place for hooks. A failed run is recorded as a test failure,
    // so a test that expects an error must not use this helper.
    auto answer = resolution::runs::score_resolver_panel_candidates(app.app(), app.state(), request, hooks);
    EXPECT_TRUE(answer) << answer.error();
    return answer ? *answer : Json();
  }
  // Flattens each outcome to "id=status", or "id=status/reason" when a reason is given, for
  // example "a=blocked/source_disabled". The order of the answer is kept, so comparing with a
  // vector checks the order as well.
  static std::vector<std::string> statuses(const Json& answer) {
    std::vector<std::string> out;
    for (const auto& c : answer["scoreOutcome"]["candidates"]) {
      out.push_back(c["id"].get<std::string>() + "=" + c["status"].get<std::string>() +
                    (c.contains("reason") ? "/" + c["reason"].get<std::string>() : ""));
    }
    return out;
  }
  // The sequence tells which request is newer: 5 outranks 3. Explicit authority is the default
  // here, and a test that wants the automatic gates has to change it afterwards.
  static resolution::scoring::ResolverPanelScorePersistenceInput persistence(std::int64_t sequence) {
    resolution::scoring::ResolverPanelScorePersistenceInput p;
    p.request_sequence = sequence;
    p.request_authority = resolution::scoring::ResolverPanelScoreRequestAuthority::explicit_request;
    return p;
  }

  testing::TempApp app;
  // The in-flight tests read registrations and inflight straight from this object, so two runs can
  // share work in them only because both sets of hooks point here.
  resolution::runs::ScoreRequestRegistry registry;
  std::atomic<std::size_t> scored{0};
};

TEST_F(ScoreCommand, BlockedCandidatesAreReportedAndNeverScored) {
  const std::string listing = add_listing("L-blocked");
  // The setting keys embed the listing id, so they have to match the id passed to add_listing.
  // Automatic scoring is off for Discogs and on for eBay, which lets one request show both results
  // of the gate.
  exec("INSERT INTO settings (key, value, updated_at) VALUES"
       " ('listing_automation:L-blocked:discogs_auto_score_enabled', 'false', 'x'),"
       " ('listing_automation:L-blocked:ebay_auto_score_enabled', 'true', 'x')");
  ScoreCandidatesRequest request;
  // The padded id must still find the listing, so reading it has to trim.
  request.listing_id = ListingId::read(" " + listing + " ").value();
  // Six inputs give four outcomes. Amazon and wikipedia are not among the template's services, " w
  // " is reported as "w", the two "d" entries share one outcome, and the blank id gets none. That
  // leaves a, w, d and e, hence a requestedCount of 4.
  request.candidates = {candidate("a", "amazon", "X"), candidate(" w ", "wikipedia", "X"),
                        candidate("d", "discogs", "X"), candidate("d", "discogs", "Y"), candidate("e", "ebay", "X"),
                        candidate("", "ebay", "X")};
  request.score_persistence = persistence(0);
  // Authority is switched to automatic because the per-source settings above are consulted for
  // that kind of request alone. With the helper's explicit authority, d would be scored here too.
  request.score_persistence->request_authority = resolution::scoring::ResolverPanelScoreRequestAuthority::automatic;
  const Json automatic = run(request, counting_hooks());
  EXPECT_EQ(statuses(automatic), (std::vector<std::string>{"a=blocked/source_disabled", "w=blocked/source_disabled",
                                                           "d=blocked/auto_score_disabled", "e=scored"}));
  EXPECT_EQ(automatic["scoreOutcome"]["requestedCount"], 4);
  EXPECT_EQ(scored, 2u) << "the blank-id eBay candidate is scored but has no key of its own";

  // Explicit requests do not consult the automatic gate.
  request.score_persistence->request_authority = resolution::scoring::ResolverPanelScoreRequestAuthority::explicit_request;
  const Json explicit_answer = run(request, counting_hooks());
  // Index 2 is d, after a and w. It was blocked by the setting a moment ago, and the changed
  // authority is the sole difference between the two requests.
  EXPECT_EQ(explicit_answer["scoreOutcome"]["candidates"][2]["status"], "scored");

  // Nothing available at all: no signature, nothing scored.
  request.candidates = {candidate("a", "amazon", "X")};
  // The earlier runs have already added to the counter, so it is reset to show that this run adds
  // nothing.
  scored = 0;
  const Json none = run(request, counting_hooks());
  EXPECT_FALSE(none.contains("scoreRevision"));
  EXPECT_EQ(scored, 0u);
}

TEST_F(ScoreCommand, EmptyAndMissingListings) {
  const std::string listing = add_listing("L-empty");
  // This goes through the command to pin the exact wire form. Comparing the dumped text checks key
  // order too, and shows that an answer without candidates carries no scoreRevision.
  auto empty = app.invoke("score_resolver_panel_candidates", Json{{"listingId", listing}, {"candidates", Json::array()}});
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->dump(),
            R"({"schemaVersion":1,"entries":[],"explanationPayloads":[],)"
            R"("scoreOutcome":{"requestedCount":0,"scoredCount":0,"candidates":[]}})");
  // The listing is looked up even when there is nothing to score. An unknown id therefore fails
  // with the message for the user instead of giving the empty answer above.
  auto missing = app.invoke("score_resolver_panel_candidates", Json{{"listingId", "nope"}, {"candidates", Json::array()}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Listing not found. Refresh the list.");
}

TEST_F(ScoreCommand, IdenticalRequestsRunningAtOnceAreScoredOnce) {
  const std::string listing = add_listing("L-once");
  ScoreCandidatesRequest request;
  request.listing_id = ListingId::read(listing).value();
  // Neither request carries persistence, so the sharing seen below comes from work in flight and
  // not from stored scores.
  request.candidates = {candidate("d1", "discogs", "The Dark Side Of The Moon"), candidate("e1", "ebay", "Other")};

  std::mutex mutex;
  std::condition_variable changed;
  std::size_t followers = 0;
  ScoreRunHooks first = counting_hooks();
  // The counting hook is copied out before first.score is replaced. Calling first.score from
  // inside the new lambda would make it call itself.
  const auto count_scores = first.score;
  first.score = [&](const auto& batch, const auto& real) {
    // Hold the scoring until the second request waits on it.
    std::unique_lock lock(mutex);
    // The predicate covers both orders of events: if the second request has registered before this
    // wait begins, the wait returns at once and no wake-up is lost. The second request has
    // finished with the mutex by then, so holding it through the scoring blocks nobody.
    changed.wait(lock, [&] { return followers > 0; });
    return count_scores(batch, real);
  };
  ScoreRunHooks second = counting_hooks();
  // The second argument is the number of candidates this request follows because another request
  // already scores them. With both in flight it is 2, which releases the first request's scoring.
  second.registered = [&](std::size_t, std::size_t follow) {
    std::lock_guard lock(mutex);
    followers = follow;
    changed.notify_all();
  };

  // The task captures locals by reference, so its result has to be collected before they go out of
  // scope; a.get() below does that.
  auto a = std::async(std::launch::async, [&] { return run(request, first); });
  // The second starts once the first leads both candidates.
  while (registry.registrations.load() < 2) std::this_thread::yield();
  // The wait above ends at two registrations, one for each candidate of the first request. Started
  // earlier, the second request could lead the candidates itself, and followers would stay 0.
  const Json b = run(request, second);
  const Json answer_a = a.get();
  // Two candidates in two requests would give 4 if each request scored for itself. The 2 shows
  // that the follower took over the leader's scores, and the equal entries below show that it
  // answers with them.
  EXPECT_EQ(scored, 2u);
  EXPECT_EQ(followers, 2u);
  EXPECT_EQ(answer_a["entries"], b["entries"]);
  EXPECT_EQ(b["entries"].size(), 2u);
  // Finished work has to leave the in-flight map, or a later identical request would wait on a
  // scoring that is already over.
  EXPECT_TRUE(registry.inflight.empty());
}

TEST_F(ScoreCommand, FollowersOfAFailedScoringScoreForThemselves) {
  const std::string listing = add_listing("L-fail");
  ScoreCandidatesRequest request;
  request.listing_id = ListingId::read(listing).value();
  // One candidate is enough here, so the waits below look for one registration and one followed
  // candidate.
  request.candidates = {candidate("d1", "discogs", "The Dark Side Of The Moon")};

  std::mutex mutex;
  std::condition_variable changed;
  bool follower_waiting = false;
  ScoreRunHooks failing;
  failing.registry = &registry;
  // The return type is written out because the body returns just a failure, from which the success
  // type of the Result cannot be deduced.
  failing.score = [&](const auto&, const auto&) -> Result<std::vector<ResolverPanelCandidateScore>> {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return follower_waiting; });
    return fail(std::string("scorer broke"));
  };
  ScoreRunHooks second = counting_hooks();
  second.registered = [&](std::size_t, std::size_t follow) {
    std::lock_guard lock(mutex);
    // The flag turns true once the second request follows the single candidate. The failure is
    // held back until then, so the second request is sure to see it as a follower.
    follower_waiting = follow == 1;
    changed.notify_all();
  };
  auto a = std::async(std::launch::async, [&] {
    // run() would record the expected error as a test failure, so the leader calls the scoring
    // function itself and hands back the raw result.
    return resolution::runs::score_resolver_panel_candidates(app.app(), app.state(), request, failing);
  });
  while (registry.registrations.load() < 1) std::this_thread::yield();
  const Json b = run(request, second);
  auto answer_a = a.get();
  ASSERT_FALSE(answer_a);
  // The scorer's message reaches the leader's caller unchanged. The follower does not inherit the
  // error: its own hooks score the one candidate, which accounts for the count of 1.
  EXPECT_EQ(answer_a.error(), "scorer broke");
  EXPECT_EQ(scored, 1u) << "the follower scored its candidate itself";
  EXPECT_EQ(statuses(b), std::vector<std::string>{"d1=scored"});
  // Failed work must be removed as well as successful work, otherwise the candidate could not be
  // led again.
  EXPECT_TRUE(registry.inflight.empty());
}

TEST_F(ScoreCommand, AnOlderRequestWithOtherInputsIsSuperseded) {
  const std::string listing = add_listing("L-latest");
  ScoreCandidatesRequest request;
  request.listing_id = ListingId::read(listing).value();
  request.candidates = {candidate("d1", "discogs", "The Dark Side Of The Moon")};
  // Sequence 5 goes first, so that the later requests with 3 and 1 arrive after a newer one. The
  // title hint is part of what the revision is computed from, so changing it gives a request with
  // other inputs.
  request.score_persistence = persistence(5);
  request.listing_title_hint = "Hint A";
  const Json newest = run(request, counting_hooks());
  EXPECT_EQ(statuses(newest), std::vector<std::string>{"d1=scored"});

  request.listing_title_hint = "Hint B";
  request.score_persistence = persistence(3);
  const Json older = run(request, counting_hooks());
  // Sequence 3 is below 5 and the revision differs, so the request is turned away before scoring
  // and the counter stays at 1. It still answers the revision of its own inputs, which lets the
  // caller tell the two apart.
  EXPECT_EQ(statuses(older), std::vector<std::string>{"d1=superseded/superseded"});
  EXPECT_TRUE(older["entries"].empty());
  ASSERT_TRUE(older.contains("scoreRevision"));
  EXPECT_NE(older["scoreRevision"], newest["scoreRevision"]);
  EXPECT_EQ(scored, 1u);

  // The same inputs with a lower sequence still run, but the stored row of
  // the newer sequence is not overwritten, so the candidate answers superseded.
  request.listing_title_hint = "Hint A";
  request.score_persistence = persistence(1);
  const Json same = run(request, counting_hooks());
  EXPECT_EQ(same["scoreRevision"], newest["scoreRevision"]);
  // Equal inputs get past the check that stopped Hint B, so the counter goes from 1 to 2. The
  // refusal comes later, at the write, where sequence 1 meets a row stored by sequence 5.
  EXPECT_EQ(scored, 2u);
  EXPECT_EQ(statuses(same), std::vector<std::string>{"d1=superseded/superseded"});
  // Supersession is decided for each candidate. No newer request has stored a row for e1, so it is
  // kept, while d1 is refused again in the same run.
  request.candidates.push_back(candidate("e1", "ebay", "X"));
  EXPECT_EQ(statuses(run(request, counting_hooks())),
            (std::vector<std::string>{"d1=superseded/superseded", "e1=scored"}));
  // The cohort keeps the highest sequence it has seen: the runs with 3 and 1 came later and did
  // not lower the 5.
  EXPECT_EQ(count("SELECT request_sequence FROM resolver_panel_score_cohorts WHERE listing_id = '" + listing + "'"),
            5);
}

TEST_F(ScoreCommand, AClearWhileScoringSupersedesWhatItCleared) {
  struct Case {
    const char* name;
    // No value means a clear of the whole listing, while a name limits it to that source.
    std::optional<std::string> source;
    std::vector<std::string> outcome;
    std::int64_t stored_rows;
  };
  // Clearing the listing overtakes both candidates and leaves 0 rows. Clearing Discogs overtakes
  // d1 alone, so the row of e1 is written and 1 remains.
  const Case cases[] = {
      {"whole listing", std::nullopt, {"d1=superseded/superseded", "e1=superseded/superseded"}, 0},
      {"one source", "discogs", {"d1=superseded/superseded", "e1=scored"}, 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases get the ids L-clear-0 and L-clear-1, because both use sequence 1 and the register
    // of latest requests would otherwise carry over from one case to the next.
    const std::string listing = add_listing("L-clear-" + std::to_string(n++));
    ScoreCandidatesRequest request;
    request.listing_id = ListingId::read(listing).value();
    request.candidates = {candidate("d1", "discogs", "The Dark Side Of The Moon"), candidate("e1", "ebay", "X")};
    request.score_persistence = persistence(1);
    ScoreRunHooks hooks = counting_hooks();
    // This hook runs after scoring and before the write, the window in which a clear could be
    // undone by scores computed earlier. ASSERT_TRUE returns from the lambda alone, which works
    // because the lambda returns void.
    hooks.before_persist = [&] {
      resolution::runs::ScoreSnapshotClear clear;
      clear.listing_id = ListingId::read(listing).value();
      clear.source_id = c.source;
      ASSERT_TRUE(resolution::runs::clear_resolver_panel_score_snapshots(app.app(), app.state(), clear));
    };
    const Json answer = run(request, hooks);
    EXPECT_EQ(statuses(answer), c.outcome);
    // A superseded candidate gets no entry, so the entries and the stored rows have the same
    // count.
    EXPECT_EQ(answer["entries"].size(), static_cast<std::size_t>(c.stored_rows));
    EXPECT_EQ(count("SELECT COUNT(*) FROM resolver_panel_score_snapshots WHERE listing_id = '" + listing + "'"),
              c.stored_rows);
  }
}

TEST_F(ScoreCommand, StoredScoresAreReusedOnlyForUnchangedContent) {
  const std::string listing = add_listing("L-reuse");
  ScoreCandidatesRequest request;
  request.listing_id = ListingId::read(listing).value();
  request.candidates = {candidate("d1", "discogs", "The Dark Side Of The Moon"), candidate("e1", "ebay", "X")};
  request.score_persistence = persistence(1);
  // Stored scores are reused only when the request does not ask for explanations, as the last step
  // of this test shows, so they are switched off here.
  request.include_explanation_payloads = false;
  const Json first = run(request, counting_hooks());
  ASSERT_EQ(first["entries"].size(), 2u);
  EXPECT_EQ(scored, 2u);

  // Reset so that the 0 below belongs to the repeat and not to the first run.
  scored = 0;
  const Json again = run(request, counting_hooks());
  EXPECT_EQ(scored, 0u) << "both stored scores reused";
  ASSERT_EQ(again["entries"].size(), 2u);
  EXPECT_EQ(again["entries"][0]["confidenceSignature"].is_string(), true);
  EXPECT_EQ(again["scoreRevision"], first["scoreRevision"]);

  // A stored score that reads as saturated is not trusted again.
  exec("UPDATE resolver_panel_score_snapshots SET confidence_json = json_set(confidence_json, '$.percent', 100) "
       "WHERE listing_id = '" + listing + "' AND candidate_key = 'd1'");
  // Only d1 was changed to 100, so one candidate is scored and e1 is reused. The fresh 70 replaces
  // the altered row at the same sequence 1, and the next step depends on that: d1 must be reusable
  // again there.
  run(request, counting_hooks());
  EXPECT_EQ(scored, 1u);
  scored = 0;

  // Editing one candidate's values scores that one again; wanting explanations scores both.
  request.candidates[1].field_values["title"] = "Y";
  run(request, counting_hooks());
  EXPECT_EQ(scored, 1u);
  // Nothing but the wish for explanations changes here, and that alone takes the count from 0 to
  // 2.
  request.include_explanation_payloads = true;
  scored = 0;
  run(request, counting_hooks());
  EXPECT_EQ(scored, 2u);
}

TEST_F(ScoreCommand, EntriesShareExplanationsAndCarryAssessmentsWhenAsked) {
  const std::string listing = add_listing("L-entries");
  ScoreCandidatesRequest request;
  request.listing_id = ListingId::read(listing).value();
  // One id is padded to show that trimming is used for matching and not for the answer. The
  // request has no persistence, so it runs without touching the score tables.
  request.candidates = {candidate(" d1 ", "discogs", "The Dark Side Of The Moon"), candidate("e1", "ebay", "X")};
  const Json plain = run(request, counting_hooks());
  ASSERT_EQ(plain["entries"].size(), 2u);
  EXPECT_EQ(plain["entries"][0]["id"], " d1 ") << "the id comes back as sent";
  // Both candidates have the breakdown {"agreement":70}, so it is listed once at index 0. Each
  // entry then holds a reference to index 0 in its place.
  EXPECT_EQ(plain["explanationPayloads"], Json::parse(R"([{"agreement":70}])"));
  for (const auto& entry : plain["entries"]) {
    EXPECT_EQ(entry["confidence"]["fields"][0]["scoreBreakdown"], Json::parse(R"({"__resolverPanelPayloadRef":0})"));
    // When assessments are not asked for, the assessment key is still present as null, while
    // fieldProjections is left out altogether.
    EXPECT_TRUE(entry["assessment"].is_null());
    EXPECT_FALSE(entry.contains("fieldProjections"));
    EXPECT_EQ(entry["comparisonSourceFamilyIds"], Json::parse(R"(["discogs","ebay"])"));
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM resolver_panel_score_snapshots WHERE listing_id = '" + listing + "'"), 0)
      << "without persistence nothing is stored";

  request.include_assessments = true;
  const Json assessed = run(request, counting_hooks());
  EXPECT_TRUE(assessed["entries"][0]["assessment"].is_object());
}

// A plain test without the fixture, since the function works on its arguments and needs neither
// app nor database.
TEST(ScoreLocalInput, CandidatesOfUnavailableKnownSourcesAreDropped) {
  resolution::scoring::ResolverPanelLocalInput local;
  // The three sources cover the three cases: known and available in another letter case, known but
  // not available, and a name that matches no known source. The last is kept, because availability
  // says nothing about it.
  local.source_panel_comparison_candidates = std::vector<resolution::scoring::ResolverPanelComparisonCandidateInput>(3);
  (*local.source_panel_comparison_candidates)[0].source = "Discogs";
  (*local.source_panel_comparison_candidates)[1].source = "wikipedia";
  (*local.source_panel_comparison_candidates)[2].source = "a shop";
  // Candidates under a field's provenance go through the same filter. " best-buy " is recognised
  // despite blanks and dash and dropped as unavailable, while "kerbo_ai" counts as the available
  // kerboai.
  local.field_provenance["title"].candidates = std::vector<resolution::scoring::ResolverPanelEvidenceCandidateInput>(2);
  (*local.field_provenance["title"].candidates)[0].source = " best-buy ";
  (*local.field_provenance["title"].candidates)[1].source = "kerbo_ai";
  const auto restricted =
      resolution::runs::restrict_local_input_to_available_sources(local, {SourceId::kerboai, SourceId::discogs});
  // The sources are collected after filtering in their original order and spelling, so the
  // comparison also shows that names are matched in normalised form but not rewritten.
  std::vector<std::string> kept;
  for (const auto& c : *restricted.source_panel_comparison_candidates) kept.push_back(c.source);
  for (const auto& c : *restricted.field_provenance.at("title").candidates) kept.push_back(c.source);
  EXPECT_EQ(kept, (std::vector<std::string>{"Discogs", "a shop", "kerbo_ai"}));
}

TEST_F(ScoreCommand, APersistedRequestKeepsOneActiveCohortThroughARepeat) {
  const std::string listing = add_listing("L-invoke");
  // This runs the real scorer, without hooks. The eBay candidate repeats the title and artist
  // stored with the listing, and the Discogs one is close to them, so there is something to
  // compare. The sequence and request key are part of the arguments, so the repeat below sends
  // them again unchanged.
  const Json args = Json::parse(R"({"listingId":")" + listing + R"(","candidates":[
      {"id":"discogs:r1","source":"discogs","fieldValues":{"title":"The Dark Side Of The Moon","artist":"Pink Floyd",
        "format":"Vinyl"}},
      {"id":"ebay:i1","source":"ebay","fieldValues":{"title":"Pink Floyd Dark Side Of The Moon Vinyl LP",
        "artist":"Pink Floyd"}}],
    "scorePersistence":{"requestSequence":1,"requestKey":"panel","requestAuthority":"explicit",
      "candidatePersistKeys":{"discogs:r1":["discogs:r1"]}}})");
  auto first = app.invoke("score_resolver_panel_candidates", args);
  ASSERT_TRUE(first) << first.error();
  const std::string revision = (*first)["scoreRevision"].get<std::string>();
  ASSERT_FALSE((*first)["entries"].empty()) << "the Discogs candidate matches the stored eBay result";
  // rfind with position 0 can match only at the start, so this checks the prefix without searching
  // the rest of the string.
  EXPECT_EQ(revision.rfind("sr3:", 0), 0u);
  const std::string where = " WHERE listing_id = '" + listing + "'";
  EXPECT_EQ(count("SELECT COUNT(*) FROM resolver_panel_score_cohorts" + where), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM resolver_panel_score_cohorts" + where + " AND request_signature = '" +
                  revision + "'"),
            1);
  const auto active = count("SELECT COUNT(*) FROM resolver_panel_score_snapshots" + where +
                            " AND score_authority_active = 1");
  // Each entry in the answer corresponds to one active stored row, so the two counts must agree.
  EXPECT_EQ(static_cast<std::size_t>(active), (*first)["entries"].size());

  auto repeat = app.invoke("score_resolver_panel_candidates", args);
  ASSERT_TRUE(repeat) << repeat.error();
  // The repeat has the same inputs and the same sequence 1. It must land on the existing cohort: a
  // second cohort row or more active rows would mean that repeats pile up.
  EXPECT_EQ((*repeat)["scoreRevision"], revision);
  EXPECT_EQ(count("SELECT COUNT(*) FROM resolver_panel_score_cohorts" + where), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM resolver_panel_score_snapshots" + where + " AND score_authority_active = 1"),
            active);

  // The listing answers the stored cohort under the same revision, for the same request key only.
  auto listed = app.invoke("list_resolver_panel_score_snapshots", Json{{"listingId", listing}, {"requestKey", " panel "}});
  ASSERT_TRUE(listed) << listed.error();
  // The key was stored as "panel" and asked for as " panel ", so the lookup has to trim it.
  EXPECT_EQ((*listed)["scoreRevision"], revision);
  ASSERT_EQ((*listed)["entries"].size(), (*first)["entries"].size());
  EXPECT_EQ((*listed)["entries"][0]["requestSignature"], revision);
  EXPECT_EQ((*listed)["entries"][0]["candidateKey"], (*first)["entries"][0]["id"]);
  auto other_key = app.invoke("list_resolver_panel_score_snapshots", Json{{"listingId", listing}, {"requestKey", "x"}});
  ASSERT_TRUE(other_key) << other_key.error();
  // A request key without a cohort is an empty success and not an error.
  EXPECT_TRUE((*other_key)["entries"].empty());
}

}  // namespace
}  // namespace kerbonix
