// analyze_images end to end through the real dispatch against the fake cloud:
// a listing with imported photos is analysed and the answer stored on the
// listing and as its KerboAI source result; a repeat is answered by the cloud's
// cache; error answers reach the user as sentences with nothing stored; a
// cancel during the request stores nothing; and a second run on the same
// listing takes over the first one's lane and job row.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/canonical_json.hpp"
#include "db/pool_statements.hpp"
#include "services/app_state.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "support/fake_kerboai.hpp"
#include "support/spin_wait.hpp"
#include "support/temp_app.hpp"
#include "support/test_images.hpp"

namespace kerbonix::analysis {
namespace {

using testing::FakeKerboAi;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::TempApp;

// A request handler that holds its answer until released, so a test can act
// while a run waits for the cloud.
class HeldAnswer {
 public:
  explicit HeldAnswer(FakeResponse response) : response_(std::move(response)) {}
  // Serves one request per object: a second call would throw, because a promise can be set just
  // once and hands out its future just once. Tests that expect more than one request must route
  // the later ones elsewhere.
  FakeResponse operator()(const FakeRequest&) {
    arrived_.set_value();
    release_.get_future().wait();
    return response_;
  }
  // Blocks without a time limit until the handler has been entered. From then on the run is known
  // to be waiting for its answer.
  void wait_arrived() { arrived_future_.wait(); }
  // The promise keeps the signal, so a release that comes before the handler reaches its wait is
  // not lost.
  void release() { release_.set_value(); }

 private:
  FakeResponse response_;
  std::promise<void> arrived_;
  // Members are initialised in the order they are declared, so this one must stay below arrived_,
  // whose future it takes.
  std::future<void> arrived_future_ = arrived_.get_future();
  std::promise<void> release_;
};

// One row of the jobs table as the tests compare it; error is empty when the column is NULL.
struct JobRow {
  std::string id, status, stage;
  std::optional<std::string> error;
  std::int64_t progress = 0;
};

class AnalyzeImages : public ::testing::Test {
 protected:
  // Declared before the fake, which is built from app.cloud() and is destroyed first.
  TempApp app;
  FakeKerboAi ai{app.cloud()};

  void SetUp() override {
    // The listing is written straight to the table with a fixed id that the helpers below rely on.
    // Its Brand value is what the first test looks for in the prompt, and the subquery needs at
    // least one template to exist.
    MUST(db::pool_execute(*app.state().db,
                          "INSERT INTO listings (id, template_id, status, title, description, price, condition,"
                          " item_specifics_json, created_at, updated_at) VALUES ('L1', (SELECT id FROM templates"
                          " LIMIT 1), 'draft', 'Old title', '', 0.0, '', '{\"Brand\":\"Acme\"}', 't0', 't0')"));
    Json paths = Json::array();
    // Two shades give two photos that differ in both file name and content.
    for (std::uint8_t shade : {20, 200}) {
      const auto path = app.root() / ("photo-" + std::to_string(shade) + ".jpg");
      testing::write_image(path, testing::solid_image(64, 48, {shade, 90, 30}));
      paths.push_back(path.string());
    }
    // The photos go in through the real import command, so the analysis finds them the way it
    // would in use.
    MUST(app.invoke("import_photos_to_listing", Json{{"listingId", "L1"}, {"paths", paths}}));
    // Upload signing is answered without a script from here on; a test that needs signing to fail
    // scripts that route itself.
    ai.sign_automatically();
  }

  // Runs the command through the dispatch and blocks until it ends, which is why tests that act
  // during a run call it from another thread.
  Result<Json> analyze() { return app.invoke("analyze_images", Json{{"listingId", "L1"}}); }

  // The query has no ORDER BY, so row positions mean nothing when there are several jobs. Tests
  // index the result after checking that there is exactly one row, and otherwise search it or
  // count it.
  std::vector<JobRow> kerboai_jobs() {
    std::vector<JobRow> out;
    auto rows = MUST(db::pool_query(*app.state().db,
                                    "SELECT id, status, stage, error, progress FROM jobs WHERE job_type = 'kerboai'"));
    for (const auto& row : rows) {
      out.push_back({row.get_text(0), row.get_text(1), row.get_text(2), row.opt_text(3), row.get_int(4)});
    }
    return out;
  }

  // Needs the L1 row to exist, since the row is dereferenced directly. An empty result means the
  // column is NULL, so no answer was stored.
  std::optional<std::string> stored_analysis_text() {
    auto row = MUST(db::pool_query_one(*app.state().db, "SELECT ai_raw_json FROM listings WHERE id = 'L1'"));
    return row->opt_text(0);
  }

  bool has_source_result() {
    return MUST(sources::pipeline::load_source_result_state(*app.state().db, "L1", SourceId::kerboai)).has_value();
  }

  // The job:progress payloads of one job, in emit order.
  std::vector<Json> job_events(const std::string& job_id) {
    std::vector<Json> out;
    for (const auto& event : app.app().events()) {
      // The object check has to come first, because value() throws on a payload of any other type.
      // The default "" keeps events without a job_id out.
      if (event.name == "job:progress" && event.payload.is_object() && event.payload.value("job_id", "") == job_id) out.push_back(event.payload);
    }
    return out;
  }
};

TEST_F(AnalyzeImages, StoresTheAnswerOnTheListingAndAsItsKerboAiSourceResult) {
  Json answer = FakeKerboAi::analysis("Blue vase");
  // Color is new to the listing, while Brand repeats the value it already has.
  answer["data"]["item_specifics"] = Json{{"Brand", "Acme"}, {"Color", "Blue"}};
  // Title is the one field given a score, which is what puts it first among the stored candidates
  // checked below.
  answer["data"]["confidence"] = Json{{"title", 0.9}};
  ai.script("/analyze", FakeKerboAi::json_answer(answer));

  auto result = analyze();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE((*result)["success"].get<bool>());
  EXPECT_EQ((*result)["data"]["title"], "Blue vase");
  EXPECT_EQ((*result)["data"]["lot_mode_effective"], "auto");

  // Two photos shrunk and uploaded, the analysis asked once with base names only.
  EXPECT_EQ(ai.uploads().size(), 2U);
  const auto analyses = ai.requests("/analyze");
  ASSERT_EQ(analyses.size(), 1U);
  // The request wraps what was asked in "payload"; the same object is compared with the stored
  // request further down.
  const Json sent = Json::parse(analyses[0].body)["payload"];
  ASSERT_EQ(sent["image_paths"].size(), 2U);
  // No slash may appear, so the local folders of the photos do not leave the machine.
  for (const auto& path : sent["image_paths"]) EXPECT_EQ(path.get<std::string>().find('/'), std::string::npos);
  EXPECT_NE(sent["template"]["ai_prompt"].get<std::string>().find("Brand"), std::string::npos)
      << "the listing's own item specifics are asked for";

  const auto stored = stored_analysis_text();
  ASSERT_TRUE(stored);
  // The listing stores a wrapper with the request beside the response, so an answer can be traced
  // to what was asked.
  const Json wrapper = Json::parse(*stored);
  EXPECT_EQ(wrapper["request"], sent);
  EXPECT_EQ(wrapper["response"]["data"]["title"], "Blue vase");

  const auto state = MUST(sources::pipeline::load_source_result_state(*app.state().db, "L1", SourceId::kerboai));
  ASSERT_TRUE(state);
  EXPECT_EQ(state->status, "success");
  EXPECT_EQ(state->snapshot["summary"]["data"]["title"], "Blue vase");
  EXPECT_EQ(state->snapshot["candidates"][0]["id"], "title") << "the scored title leads";

  const auto jobs = kerboai_jobs();
  ASSERT_EQ(jobs.size(), 1U);
  EXPECT_EQ(jobs[0].status, "done");
  EXPECT_EQ(jobs[0].progress, 100);
  // The timings differ from run to run, so the stage is matched by its prefix and by the file
  // count, which is fixed at 2.
  EXPECT_TRUE(jobs[0].stage.starts_with("done:prep_ms=")) << jobs[0].stage;
  EXPECT_NE(jobs[0].stage.find(":files=2"), std::string::npos) << jobs[0].stage;

  // Stages in their order; "preparing" counts once per photo.
  std::vector<std::string> stages;
  for (const auto& event : job_events(jobs[0].id)) stages.push_back(event["stage"]);
  // Gives the position of the first stage with this prefix, or -1 if there is none. In the
  // comparisons below a missing stage on the right-hand side therefore fails, as nothing in the
  // list has a position under -1.
  auto index_of = [&](std::string_view prefix) {
    auto it = std::find_if(stages.begin(), stages.end(), [&](const std::string& s) { return s.starts_with(prefix); });
    return it == stages.end() ? -1 : static_cast<int>(it - stages.begin());
  };
  EXPECT_EQ(index_of("preparing:done=2:total=2") >= 0, true);
  EXPECT_LT(index_of("preparing:done=1"), index_of("uploading:"));
  EXPECT_LT(index_of("uploading:"), index_of("analyzing:"));
  EXPECT_LT(index_of("analyzing:"), index_of("saving:prep_ms="));
  // Saving reports twice, first with the preparation measures and then with its own elapsed time
  // starting at 0, so the two are told apart by longer prefixes.
  EXPECT_LT(index_of("saving:prep_ms="), index_of("saving:elapsed_ms=0"));
  EXPECT_LT(index_of("saving:elapsed_ms=0"), index_of("done:"));

  // Reads the event list anew on each call, so it serves for a direct check and also for polling
  // an event that arrives after the command has returned.
  auto announced = [&](std::string_view name) {
    for (const auto& event : app.app().events()) {
      if (event.name == name && event.payload.is_object() && event.payload.value("listing_id", "") == "L1") {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(announced("listings:changed"));
  // Announced once the listing's provenance is refreshed, in the background.
  EXPECT_TRUE(testing::spin_until([&] { return announced("source-results:changed"); }));
}

TEST_F(AnalyzeImages, ASecondRunIsAnsweredByTheCloudsCacheWithoutUploading) {
  ai.script("/analyze", FakeKerboAi::json_answer(FakeKerboAi::analysis("Lamp")));
  // The first run goes through signing, upload and analysis, since the cache answer is scripted
  // only afterwards.
  ASSERT_TRUE(analyze());
  // Forgets the first run's requests, so that the empty lists below speak for the second run
  // alone.
  app.cloud().clear_requests();

  ai.script("/cache-check", FakeKerboAi::cached_answer(FakeKerboAi::analysis("Lamp again")));
  auto again = analyze();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)["data"]["title"], "Lamp again");
  EXPECT_EQ((*again)["cached"], true);
  EXPECT_TRUE(ai.uploads().empty());
  EXPECT_TRUE(ai.requests("/uploads/sign").empty());
  EXPECT_TRUE(ai.requests("/analyze").empty());
  // A cached answer is stored like a fresh one and replaces "Lamp" on the listing.
  EXPECT_EQ(Json::parse(*stored_analysis_text())["response"]["data"]["title"], "Lamp again");
  const auto jobs = kerboai_jobs();
  // The first job had already ended, so the second run opens a new row. A run that starts while
  // another is active shares its row instead.
  ASSERT_EQ(jobs.size(), 2U) << "each finished run has its own job";
}

struct ErrorCase {
  int status;
  const char* body;
  const char* message;
};

// An error answer costs nothing and stores nothing: the listing keeps what it
// had and the job says why.
TEST_F(AnalyzeImages, ErrorAnswersEndTheRunWithTheirSentenceAndStoreNothing) {
  // The status alone does not decide the sentence. Of the two 429 answers, the one with the usage
  // limit code tells the user about the limit, and the one without a code is reported as general
  // trouble.
  const ErrorCase cases[] = {
      {401, "{}", "Your account connection expired. Connect again in Settings, then retry KerboAI."},
      {402, "{}", "You don't have enough KerboAI credits for this run. Add credits, then try again."},
      {429, R"({"code":"ERR_USAGE_LIMIT_REACHED"})", "You've reached your KerboAI limit for now. Try again later."},
      {429, "{}", "KerboAI is having trouble right now. You weren't charged. Try again in a few minutes."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    ai.script("/analyze", FakeResponse{c.status, c.body});
    auto result = analyze();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.message);
    // The cases share one listing and each of them fails, so it must still be without an answer
    // after the last one.
    EXPECT_FALSE(stored_analysis_text());
    EXPECT_FALSE(has_source_result());
    // Each case leaves its own ended job behind, so the row is found by its message and not by its
    // position.
    bool found = false;
    for (const auto& job : kerboai_jobs()) {
      // A job without an error compares unequal to the text, so no separate check for an empty
      // value is needed.
      if (job.error == c.message) {
        found = true;
        EXPECT_EQ(job.status, "error");
        EXPECT_EQ(job.stage, "cloud_error");
        // Progress is 100 for a run that failed too: it tells that the job has ended, not that it
        // went well.
        EXPECT_EQ(job.progress, 100);
      }
    }
    EXPECT_TRUE(found);
  }
}

// A huge error answer reaches the job row, its events and the page only as a
// short quote.
TEST_F(AnalyzeImages, AHugeErrorAnswerIsQuotedCutShortEverywhere) {
  // Signing comes before upload and analysis, so the run ends here. The body is 2 MiB of one
  // letter, far above what may be quoted.
  ai.script("/uploads/sign", FakeResponse{500, std::string(2 * 1024 * 1024, 'z'), "text/plain"});
  // The quote is the first 2000 characters followed by a single ellipsis, after the sentence that
  // names the failed step.
  const std::string message = "Failed to sign uploads: " + std::string(2000, 'z') + "\u2026";
  auto result = analyze();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), message);
  const auto jobs = kerboai_jobs();
  ASSERT_EQ(jobs.size(), 1U);
  EXPECT_EQ(jobs[0].error, message);
  const auto events = job_events(jobs[0].id);
  ASSERT_FALSE(events.empty());
  // The last event of the job must carry the same shortened text as the row and the returned
  // error.
  EXPECT_EQ(events.back()["error"], message);
}

TEST_F(AnalyzeImages, FailsBeforeAnyJobForAMissingListingAndEndsTheJobForAListingWithoutPhotos) {
  // An unknown id is refused before a job row is written, so there is nothing for the user to see
  // in the job list.
  auto missing = app.invoke("analyze_images", Json{{"listingId", "nope"}});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(kerboai_jobs().empty());

  // This listing exists but gets no photos. The run therefore goes far enough to open a job, which
  // it must then end itself.
  MUST(db::pool_execute(*app.state().db,
                        "INSERT INTO listings (id, template_id, status, title, description, price, condition,"
                        " item_specifics_json, created_at, updated_at) VALUES ('L2', (SELECT id FROM templates"
                        " LIMIT 1), 'draft', 'Bare', '', 0.0, '', '{}', 't0', 't0')"));
  auto bare = app.invoke("analyze_images", Json{{"listingId", "L2"}});
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error(), "Listing has no photos to analyze.");
  const auto jobs = kerboai_jobs();
  ASSERT_EQ(jobs.size(), 1U);
  EXPECT_EQ(jobs[0].status, "error");
  // The stage names the reason in a fixed form, while the returned error holds the sentence for
  // the user.
  EXPECT_EQ(jobs[0].stage, "missing_photos");
}

// The request itself is never interrupted (the user may already be paying for
// it), but its answer is dropped: nothing of it is stored.
TEST_F(AnalyzeImages, ACancelDuringTheRequestStoresNothing) {
  // HeldAnswer cannot be copied because of its promises. The shared pointer lets the handler and
  // the test work on the same object and keeps it alive for both.
  auto held = std::make_shared<HeldAnswer>(FakeKerboAi::json_answer(FakeKerboAi::analysis("Too late")));
  app.cloud().on("POST", ai.path("/analyze"), [held](const FakeRequest& r) { return (*held)(r); });

  // The async policy starts the run on its own thread. With a deferred start nothing would run
  // before get(), and the wait below would never end.
  auto run = std::async(std::launch::async, [this] { return analyze(); });
  // Once the request has arrived the job row exists and the run is blocked, so the row can be read
  // and canceled without a race.
  held->wait_arrived();
  const auto jobs = kerboai_jobs();
  ASSERT_EQ(jobs.size(), 1U);
  ASSERT_TRUE(app.invoke("cancel_job", Json{{"jobId", jobs[0].id}}));
  // Released only after the cancel has returned; the other way round the run could finish before
  // it is canceled.
  held->release();

  auto result = run.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Canceled by user");
  EXPECT_FALSE(stored_analysis_text());
  EXPECT_FALSE(has_source_result());
  const auto after = kerboai_jobs();
  // The canceled run keeps its single row and its end state; the late answer does not turn it to
  // done.
  ASSERT_EQ(after.size(), 1U);
  EXPECT_EQ(after[0].status, "canceled");
  EXPECT_EQ(after[0].stage, "canceled");
}

// A listing deleted while the cloud works on it takes nothing of the answer:
// no source result, event or announcement for it, and the run and its job end
// in error rather than "done".
TEST_F(AnalyzeImages, AListingDeletedDuringTheRequestStoresNothingAndEndsInError) {
  auto held = std::make_shared<HeldAnswer>(FakeKerboAi::json_answer(FakeKerboAi::analysis("Orphan")));
  app.cloud().on("POST", ai.path("/analyze"), [held](const FakeRequest& r) { return (*held)(r); });

  auto run = std::async(std::launch::async, [this] { return analyze(); });
  held->wait_arrived();
  // The listing disappears while the run is blocked in its request, so the run can notice it only
  // when it comes to save the answer.
  ASSERT_TRUE(app.invoke("delete_listing", Json{{"id", "L1"}}));
  // Counted after the deletion has returned, so the events that the deletion itself sends are left
  // out of the check at the end.
  const std::size_t events_before_release = app.app().events().size();
  held->release();

  auto result = run.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Listing not found. Refresh the list.");
  EXPECT_FALSE(has_source_result());
  // COUNT gives a row even when nothing matches, so the result can be read directly.
  auto source_events = MUST(db::pool_query_one(
      *app.state().db, "SELECT COUNT(*) FROM listing_source_events WHERE listing_id = 'L1'"));
  EXPECT_EQ(source_events->get_int(0), 0);
  const auto jobs = kerboai_jobs();
  // The job row outlives its listing, which is what lets the run report how it ended.
  ASSERT_EQ(jobs.size(), 1U);
  EXPECT_EQ(jobs[0].status, "error");
  // The failure is placed in the save step: the cloud did answer, but there was no listing left to
  // take it.
  EXPECT_EQ(jobs[0].stage, "save_failed");
  EXPECT_EQ(jobs[0].error, "Listing not found. Refresh the list.");
  const auto events = app.app().events();
  // Looks just at events sent after the release, none of which may tell the page that this listing
  // or its sources changed.
  for (std::size_t i = events_before_release; i < events.size(); ++i) {
    EXPECT_NE(events[i].name, "source-results:changed");
    EXPECT_NE(events[i].name, "listings:changed");
  }
}

// The later run takes over the lane and the job row: the earlier one writes
// nothing, answers with what is stored, and never turns the row back.
TEST_F(AnalyzeImages, ALaterRunSupersedesAnEarlierOneAndKeepsTheJobRow) {
  auto held = std::make_shared<HeldAnswer>(FakeKerboAi::json_answer(FakeKerboAi::analysis("First")));
  // Counts requests across both runs. It is atomic because the handler can be entered from
  // different threads.
  auto calls = std::make_shared<std::atomic<int>>(0);
  app.cloud().on("POST", ai.path("/analyze"), [held, calls](const FakeRequest& r) {
    // The first request is held and later ones are answered at once. The second must not reach the
    // held handler, which can serve a single call.
    if (calls->fetch_add(1) == 0) return (*held)(r);
    return FakeKerboAi::json_answer(FakeKerboAi::analysis("Second"));
  });

  auto first = std::async(std::launch::async, [this] { return analyze(); });
  held->wait_arrived();
  // Runs to its end on the test's own thread while the first run is still blocked, so the order of
  // the two is fixed.
  auto second = analyze();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ((*second)["data"]["title"], "Second");
  const auto jobs = kerboai_jobs();
  ASSERT_EQ(jobs.size(), 1U) << "the later run continues the active job";
  EXPECT_EQ(jobs[0].status, "done");
  // Taken after the second run has ended and before the first is let go, so one more event from
  // the first run would change the count.
  const std::size_t events_before_release = job_events(jobs[0].id).size();

  held->release();
  auto earlier = first.get();
  // Being superseded is no error for the caller. Its own answer "First" is dropped, and it returns
  // what the later run stored.
  ASSERT_TRUE(earlier) << earlier.error();
  EXPECT_EQ((*earlier)["data"]["title"], "Second") << "the superseded run answers with the stored result";
  EXPECT_EQ(Json::parse(*stored_analysis_text())["response"]["data"]["title"], "Second");

  const auto after = kerboai_jobs();
  ASSERT_EQ(after.size(), 1U);
  EXPECT_EQ(after[0].status, "done");
  EXPECT_TRUE(after[0].stage.starts_with("done:"));
  EXPECT_EQ(job_events(jobs[0].id).size(), events_before_release) << "the earlier run no longer writes the row";
}

// An answer that says it failed was still paid for: it is stored and
// finalised, the job ends in error with its first note, and the page gets it.
TEST_F(AnalyzeImages, AnUnsuccessfulAnswerIsStoredAndEndsTheJobInError) {
  // The inner braces make notes an array with one entry.
  ai.script("/analyze", FakeKerboAi::json_answer(Json{{"success", false}, {"notes", {"Too blurry"}}}));
  auto result = analyze();
  // The command itself succeeds; the failure is told by the success field of the answer it
  // returns.
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE((*result)["success"].get<bool>());
  ASSERT_TRUE(stored_analysis_text());
  EXPECT_TRUE(has_source_result());
  const auto jobs = kerboai_jobs();
  ASSERT_EQ(jobs.size(), 1U);
  EXPECT_EQ(jobs[0].status, "error");
  EXPECT_EQ(jobs[0].stage, "kerboai_failed");
  // The expected text is taken from the returned answer, so the job and the page are held to the
  // same first note.
  const std::string first_note = (*result)["notes"][0];
  EXPECT_EQ(jobs[0].error, first_note);
}

// With multi-item detection on for this listing, the schema asks for lot items
// and the answer's raw list comes back cleaned and consolidated.
TEST_F(AnalyzeImages, MultiItemDetectionShapesTheSchemaAndConsolidatesTheLot) {
  // Detection is switched on under a key that holds the listing's id, while the maximum and the
  // lot mode are general settings. The maximum is written with spaces around it and must still be
  // read as 2. The listing has made no choice of its own, so the default mode "lot" applies.
  MUST(db::pool_execute(*app.state().db,
                        "INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES "
                        "('listing_automation:L1:kerboai_multi_item_detection', 'true', 't0'), "
                        "('kerboai_multi_item_max_items', ' 2 ', 't0'), ('kerboai_lot_mode_default', 'lot', 't0')"));
  Json answer = FakeKerboAi::analysis("A lot");
  // Four items come in. Dropping the blank one leaves mug, plate and jug, and the maximum of 2
  // then cuts the jug. Applied the other way round, the maximum would keep the mug and the blank,
  // and one item would remain.
  answer["data"]["lot_items_found"] = Json::array(
      {Json{{"title", "Red mug"}}, Json{{"title", "  "}}, Json{{"title", "Blue plate"}}, Json{{"title", "Green jug"}}});
  ai.script("/analyze", FakeKerboAi::json_answer(answer));

  auto result = analyze();
  ASSERT_TRUE(result) << result.error();
  const Json sent = Json::parse(ai.requests("/analyze").at(0).body)["payload"];
  // The schema sent to the cloud must ask for lot items as a list.
  EXPECT_TRUE(sent["template"]["ai_schema"]["lot_items"].is_array());
  const Json& data = (*result)["data"];
  EXPECT_EQ(data["lot_mode_effective"], "lot");
  ASSERT_EQ(data["lot_items_found"].size(), 2U) << "blank items dropped, then the maximum applied";
  EXPECT_EQ(data["lot_items_found"][1]["title"], "Blue plate");
  EXPECT_EQ(data["lot_items"].size(), 2U);
  // Compares the stored list with the returned one in canonical form, which shows that the
  // consolidated list was saved and not the raw one.
  EXPECT_EQ(common::canonical_json_string(Json::parse(*stored_analysis_text())["response"]["data"]["lot_items"]),
            common::canonical_json_string(data["lot_items"]));
}

TEST(AnalyzeImagesAccess, WithoutACloudTokenTheRunEndsAskingToConnect) {
  // Builds its own app instead of using the fixture, because the missing token has to be set when
  // the app is created.
  TempApp app(TempApp::Options{.cloud_token = std::nullopt});
  MUST(db::pool_execute(*app.state().db,
                        "INSERT INTO listings (id, template_id, status, title, description, price, condition,"
                        " item_specifics_json, created_at, updated_at) VALUES ('L1', (SELECT id FROM templates"
                        " LIMIT 1), 'draft', 'T', '', 0.0, '', '{}', 't0', 't0')"));
  const auto path = app.root() / "one.jpg";
  testing::write_image(path, testing::solid_image(16, 16, {1, 2, 3}));
  // With a photo in place, missing photos cannot be the reason the run fails.
  MUST(app.invoke("import_photos_to_listing", Json{{"listingId", "L1"}, {"paths", {path.string()}}}));

  auto result = app.invoke("analyze_images", Json{{"listingId", "L1"}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Connect Kerbonix usage in Settings → Integrations.");
  auto row = MUST(db::pool_query_one(*app.state().db, "SELECT status, stage FROM jobs WHERE job_type = 'kerboai'"));
  // The job is opened before the token is missed, so the user finds the reason in the job list as
  // well.
  ASSERT_TRUE(row);
  EXPECT_EQ(row->get_text(0), "error");
  EXPECT_EQ(row->get_text(1), "cloud_auth_missing");
  // Nothing at all may be sent without a token, not even the cache check.
  EXPECT_TRUE(app.cloud().requests().empty());
}

}  // namespace
}  // namespace kerbonix::analysis
