/*
 * Checks the debug rerun, which sends a caller's payload to KerboAI once more and stores the
 * answer in place of, or merged into, an earlier one. The mode picks one of two lanes: the primary
 * one posts to /analyze and writes ai_raw_json, the item specifics one posts to /ai/analyze and
 * writes ai_specifics_raw_json. The fixture starts with both columns filled, so a test can tell
 * kept, replaced and merged answers apart. Races are staged inside the fake cloud's handlers,
 * which change the listing or start other work while the rerun waits for its answer.
 */
#include "analysis/debug_rerun.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "analysis/followup_fixture.hpp"
#include "core/clock.hpp"
#include "kerboai/request_keys.hpp"
#include "source_coordinator/source_coordinator.hpp"

namespace kerbonix::analysis {
namespace {

using kerbonix::testing::FakeKerboAi;
using kerbonix::testing::FakeRequest;
using ::testing::HasSubstr;

TEST(DebugRerunMode, AcceptsItsWordsTrimmedInAnyCaseAndNothingElse) {
  struct Case {
    std::string text;
    std::optional<RerunMode> mode;
  };
  // Tabs and newlines are trimmed like spaces, but the inside of a word must match:
  // "ITEM_SPECIFICS" is accepted, while "item-specifics" and "kerbo ai" are not.
  const std::vector<Case> cases = {
      {"kerboai", RerunMode::kerboai},
      {" PRIMARY ", RerunMode::kerboai},
      {"Call1", RerunMode::kerboai},
      {"specifics", RerunMode::specifics},
      {"secondary", RerunMode::specifics},
      {"ITEM_SPECIFICS", RerunMode::specifics},
      {"call2", RerunMode::specifics},
      {"\tai\n", RerunMode::specifics},
      {"", std::nullopt},
      {"item-specifics", std::nullopt},
      {"call3", std::nullopt},
      {"kerbo ai", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rerun_mode(c.text), c.mode) << "'" << c.text << "'";
  // The time in milliseconds is appended to the digest, so repeating the same payload at another
  // millisecond gives a different key.
  EXPECT_EQ(debug_rerun_key("kerboai:debug-primary:L1:abc", 1765000000123),
            "kerboai:debug-primary:L1:abc:rerun:1765000000123");
}

// A fixed wall clock, so the rerun key can be checked exactly.
class FixedUtc {
 public:
  explicit FixedUtc(SystemTime at) {
    set_clock_override(ClockOverride{.utc = [at] { return at; }, .steady = {}, .sleep = {}});
  }
  // Puts back an empty override even when a failed ASSERT leaves the test early, so the fixed time
  // cannot reach later tests.
  ~FixedUtc() { set_clock_override(ClockOverride{}); }
};

class RerunAiDebugPayload : public kerbonix::testing::FollowupFixture {
 protected:
  // Milliseconds since the epoch, so the same digits appear at the end of the expected idempotency
  // key.
  const SystemTime request_time = SystemTime{} + std::chrono::milliseconds(1765000000123);

  void SetUp() override {
    // Has to run first, since it inserts the listing L1 that the photos and the update below refer
    // to.
    FollowupFixture::SetUp();
    add_photos(2);
    ai.sign_automatically();
    exec(
        R"(UPDATE listings SET ai_raw_json = '{"request":{"old":1},"response":{"success":true,"data":{"title":"Old"}}}',
            ai_specifics_raw_json = '{"request":{},"response":{"success":true,"data":{"item_specifics":{"Brand":"Acme"}}}}'
            WHERE id = 'L1')");
  }

  Result<Json> rerun(const std::string& mode, Json payload) {
    return invoke("rerun_ai_debug_payload", Json{{"listingId", "L1"}, {"mode", mode}, {"requestPayload", payload}});
  }
  // The image fields deliberately disagree with the listing's two photos, to show that the rerun
  // fills them in itself. The template and the extra field have to arrive unchanged.
  static Json caller_payload() {
    return Json{{"template", {{"ai_prompt", "Describe"}, {"name", "Dbg"}}},
                {"image_paths", {"/home/me/secret.jpg"}},
                {"images", Json::array()},
                {"extra", 7}};
  }
};

TEST_F(RerunAiDebugPayload, PrimaryModeReplacesThePrimaryAnalysisAndDropsTheItemSpecifics) {
  ai.script("/analyze", FakeKerboAi::json_answer(FakeKerboAi::analysis("New title")));
  // Held in an optional so that the real clock is back right after the call, before the waits for
  // events at the end of the test.
  std::optional<FixedUtc> clock;
  clock.emplace(request_time);
  auto answer = rerun(" Primary ", caller_payload());
  clock.reset();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["data"]["title"], "New title");
  EXPECT_TRUE(ai.requests("/ai/analyze").empty());

  const Json body = Json::parse(ai.requests("/analyze").at(0).body);
  const Json& sent = body["payload"];
  EXPECT_EQ(sent["extra"], 7);
  EXPECT_EQ(sent["template"], caller_payload()["template"]);
  // The caller's path is gone, and the listing's photos appear in order under their bare file
  // names.
  EXPECT_EQ(sent["image_paths"], Json::array({"L1-p0.jpg", "L1-p1.jpg"}));
  ASSERT_EQ(sent["images"].size(), 2u);
  EXPECT_EQ(sent["images"][1]["path"], "L1-p1.jpg");
  std::vector<kerboai::PreparedAnalysisImage> images;
  for (const auto& image : sent["images"]) images.push_back({image["path"], image["hash"]});
  // Recomputed from the payload that was sent, images included, so the test fails if the key is
  // derived from the caller's payload instead.
  const std::string digest = kerboai::compute_kerboai_request_digest("debug-primary", ListingId::trusted("L1"), images, sent);
  EXPECT_EQ(body["idempotencyKey"], digest + ":rerun:1765000000123");

  const Json stored = Json::parse(column("ai_raw_json"));
  EXPECT_EQ(stored["request"], sent);
  EXPECT_EQ(stored["response"]["data"]["title"], "New title");
  // column() gives "<null>" for SQL NULL, so the earlier item specifics were cleared, not kept
  // beside the new primary answer.
  EXPECT_EQ(column("ai_specifics_raw_json"), "<null>");
  EXPECT_EQ(column("updated_at"), format_timestamp_rfc3339(request_time));
  ASSERT_TRUE(app.app().wait_for_events_named("source-results:changed", 1));
  ASSERT_TRUE(app.app().wait_for_events_named("listings:changed", 1));
}

TEST_F(RerunAiDebugPayload, SpecificsModeMergesOverTheEarlierAnswerAndLeavesThePrimaryAlone) {
  const std::string primary_before = column("ai_raw_json");
  // The earlier answer holds Brand "Acme". Color is new and gets added, while the empty "brand"
  // neither erases the Acme value nor adds a second key, which leaves Brand and Color.
  ai.script("/ai/analyze", FakeKerboAi::json_answer(Json::parse(
                               R"({"success":false,"data":{"item_specifics":{"Color":"Blue","brand":""}}})")));
  auto answer = rerun("call2", caller_payload());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(ai.requests("/analyze").empty());
  EXPECT_EQ(ai.requests("/ai/analyze").size(), 1u);
  // An unsuccessful answer is stored like any other, merged over the earlier one.
  EXPECT_EQ((*answer)["success"], false);
  EXPECT_EQ((*answer)["data"]["item_specifics"], Json::parse(R"({"Brand":"Acme","Color":"Blue"})"));
  EXPECT_EQ(column("ai_raw_json"), primary_before);
  const Json stored = Json::parse(column("ai_specifics_raw_json"));
  EXPECT_FALSE(stored.contains("scope"));
  EXPECT_EQ(stored["response"]["data"]["item_specifics"], (*answer)["data"]["item_specifics"]);
  const Json body = Json::parse(ai.requests("/ai/analyze").at(0).body);
  // The clock is not fixed here, so only the stable parts of the key are compared.
  EXPECT_THAT(body["idempotencyKey"].get<std::string>(), HasSubstr("kerboai:debug-item-specifics:L1:"));
  EXPECT_THAT(body["idempotencyKey"].get<std::string>(), HasSubstr(":rerun:"));
}

TEST_F(RerunAiDebugPayload, RefusalsComeInTheirOrderBeforeAnyRequest) {
  exec(
      "INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json, "
      "created_at, updated_at) VALUES ('L2', 't1', 'draft', 'B', '', 0, '', '{}', 'x', 'x')");
  struct Case {
    std::string listing;
    std::string mode;
    Json payload;
    std::string message;
  };
  // Several cases are wrong in two ways, and the message shows which check comes first. An unknown
  // listing with a bad mode reports the mode, and L2 with an array payload reports the missing
  // photos, so the payload is checked last.
  const std::vector<Case> cases = {
      {"nope", "item-specifics", Json::object(), "Invalid mode. Use 'kerboai' or 'specifics'."},
      {"nope", "kerboai", Json::object(), "Listing not found. Refresh the list."},
      {"L2", "kerboai", Json::array(), "Listing has no photos to analyze."},
      {"L1", "specifics", Json::array(), "Request payload must be a JSON object."},
      {"L1", "kerboai", "text", "Request payload must be a JSON object."},
      {"L1", "kerboai", nullptr, "Request payload must be a JSON object."},
  };
  for (const auto& c : cases) {
    auto answer = invoke("rerun_ai_debug_payload",
                         Json{{"listingId", c.listing}, {"mode", c.mode}, {"requestPayload", c.payload}});
    ASSERT_FALSE(answer) << c.mode << " " << c.payload.dump();
    EXPECT_EQ(answer.error(), c.message);
  }
  // Counted over all cases together, so not one refusal reached the cloud.
  EXPECT_EQ(app.cloud().request_count(), 0u);
}

TEST_F(RerunAiDebugPayload, ARunTakenOverDuringTheRequestStoresNothingAndAnswersWhatIsStored) {
  const std::string primary_before = column("ai_raw_json");
  const std::string specifics_before = column("ai_specifics_raw_json");
  struct Case {
    std::string mode;
    std::string route;
    SourceMaterialLane lane;
  };
  // Both cases compare with the same copies taken above, so the first must leave both columns
  // untouched for the second to be meaningful.
  const std::vector<Case> cases = {{"kerboai", "/analyze", SourceMaterialLane::analysis()},
                                   {"specifics", "/ai/analyze", SourceMaterialLane::item_specifics()}};
  for (const auto& c : cases) {
    // A later run claims the lane while KerboAI is answering this one.
    app.cloud().on("POST", c.route, [this, lane = c.lane](const FakeRequest&) {
      (void)source_coordinator::begin_source_material_operation(*app.state().source_coordinator, ListingId::trusted("L1"),
                                                                SourceId::kerboai, lane);
      return FakeKerboAi::json_answer(FakeKerboAi::analysis("Late"));
    });
    auto answer = rerun(c.mode, caller_payload());
    ASSERT_TRUE(answer) << c.mode << ": " << answer.error();
    // The stored specifics answer has no title; operator[] then yields null, which differs from
    // "Late" as well.
    EXPECT_NE((*answer)["data"]["title"], "Late") << c.mode;
    EXPECT_EQ(column("ai_raw_json"), primary_before) << c.mode;
    EXPECT_EQ(column("ai_specifics_raw_json"), specifics_before) << c.mode;
  }
}

TEST_F(RerunAiDebugPayload, AListingDeletedDuringTheRequestFailsAndStoresNothingForIt) {
  const std::vector<std::pair<std::string, std::string>> cases = {{"kerboai", "/analyze"},
                                                                  {"specifics", "/ai/analyze"}};
  for (const auto& [mode, route] : cases) {
    SCOPED_TRACE(mode);
    if (column("id") == "<no row>") {  // deleted by the case before: back with its photos
      exec(
          "INSERT INTO listings (id, template_id, status, title, description, price, condition, "
          "item_specifics_json, created_at, updated_at) VALUES ('L1', 't1', 'draft', 'Blue Train', 'An LP', 0, "
          "'', '{}', 'x', 'x')");
      // Relies on the photo rows outliving the deleted listing. Without photos the rerun would be
      // refused before its request, with a different message than the one expected below.
      exec("UPDATE photos SET listing_id = 'L1' WHERE id LIKE 'L1-p%'");
    }
    app.cloud().on("POST", route, [this](const FakeRequest&) {
      // EXPECT rather than ASSERT, because ASSERT returns without a value and this handler must
      // return a response.
      EXPECT_TRUE(invoke("delete_listing", Json{{"id", "L1"}}));
      return FakeKerboAi::json_answer(FakeKerboAi::analysis("Orphan"));
    });
    auto answer = rerun(mode, caller_payload());
    ASSERT_FALSE(answer);
    // This is not the "Refresh the list." message of the check made before the request, so the
    // deletion was noticed after KerboAI had answered.
    EXPECT_EQ(answer.error(), "Listing not found.");
    // The two counts are added, so zero means that neither table kept a row for the listing.
    auto kept = MUST(db::pool_query_one(
        *app.state().db,
        "SELECT (SELECT COUNT(*) FROM listing_source_results WHERE listing_id = 'L1')"
        " + (SELECT COUNT(*) FROM listing_source_events WHERE listing_id = 'L1')"));
    EXPECT_EQ(kept->get_int(0), 0);
  }
}

TEST_F(RerunAiDebugPayload, AnAnalysisStartedDuringAPrimaryRerunWinsAndTheRerunAnswersWithIt) {
  // The analysis started inside the first handler posts to this same route while that handler is
  // still running. The counter gives 0 to the rerun's request and 1 to the analysis, which
  // therefore takes the other branch and does not start a further one.
  std::atomic<int> calls{0};
  // Stays empty if the handler never got to start the analysis, which the assertion below reports
  // apart from an analysis that failed.
  std::optional<Result<Json>> analysis;
  app.cloud().on("POST", "/analyze", [&](const FakeRequest&) {
    if (calls.fetch_add(1) == 0) {
      // The rerun's request: a real analysis of the listing starts and finishes meanwhile.
      analysis = app.invoke("analyze_images", Json{{"listingId", "L1"}});
      return FakeKerboAi::json_answer(FakeKerboAi::analysis("Rerun"));
    }
    return FakeKerboAi::json_answer(FakeKerboAi::analysis("Analysis"));
  });
  auto answer = rerun("kerboai", caller_payload());
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(analysis && *analysis) << (analysis ? analysis->error().message : "analysis never ran");
  EXPECT_EQ((**analysis)["data"]["title"], "Analysis");
  // The rerun received "Rerun" from KerboAI but returns the stored analysis, so the caller sees
  // what the listing really holds.
  EXPECT_EQ((*answer)["data"]["title"], "Analysis");
  EXPECT_EQ(Json::parse(column("ai_raw_json"))["response"]["data"]["title"], "Analysis");
}

TEST_F(RerunAiDebugPayload, SpecificsModeStoresNothingOverAPrimaryAnalysisThatChangedMeanwhile) {
  app.cloud().on("POST", "/ai/analyze", [this](const FakeRequest&) {
    // Only the primary answer changes and no lane is claimed, unlike in the takeover test, so this
    // change alone has to keep the late specifics from being stored.
    exec(R"(UPDATE listings SET ai_raw_json = '{"request":{},"response":{"success":true,"data":{"title":"Newer"}}}')"
         " WHERE id = 'L1'");
    return FakeKerboAi::json_answer(FakeKerboAi::analysis("Late"));
  });
  const std::string specifics_before = column("ai_specifics_raw_json");
  auto answer = rerun("specifics", caller_payload());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(column("ai_specifics_raw_json"), specifics_before);
  EXPECT_EQ((*answer)["data"]["item_specifics"], Json::parse(R"({"Brand":"Acme"})"));
}

}  // namespace
}  // namespace kerbonix::analysis
