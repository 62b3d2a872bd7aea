/*
 * Runs whole analysis requests against a fake service whose answers are scripted by path, then
 * checks the result and the requests that arrived. A request asks the cache first, and a stored
 * answer ends it there. If the cache reports a run in progress it asks again; on a miss it uploads
 * the images and asks for the analysis. A conflict at that last step leads back to the cache, to
 * pick up the other run's answer.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "kerboai/analysis_request.hpp"
#include "kerboai/error_messages.hpp"
#include "kerboai/kerboai_test_support.hpp"
#include "support/fake_kerboai.hpp"

namespace kerbonix::kerboai {
namespace {

using kerbonix::testing::FakeCloud;
using kerbonix::testing::FakeKerboAi;
using kerbonix::testing::FakeResponse;
using kerbonix::testing::ScriptedAnswer;
using kerbonix::testing::SleepRecordingClock;
using kerbonix::testing::TempDir;

class AnalysisRequestTest : public ::testing::Test {
 protected:
  SleepRecordingClock clock;
  FakeCloud cloud;
  // Built from cloud, so it has to be declared after it: members are constructed in this order and
  // destroyed in reverse.
  FakeKerboAi ai{cloud};
  TempDir photos;
  TempDir cache_dir;

  // Gives a complete request for one listing and one image. With the default empty key, the
  // request computes its own from the listing id and the images.
  AnalysisExchange exchange(std::string key = "") {
    AnalysisExchange x;
    x.base_url = ai.base_url();
    x.token = "tok";
    x.listing_id = "L1";
    x.images = kerbonix::testing::write_images(photos, {"one"});
    x.payload = Json{{"template", Json{{"ai_prompt", "p"}}}};
    x.idempotency_key = std::move(key);
    x.cache_dir = cache_dir.path();
    return x;
  }
};

TEST_F(AnalysisRequestTest, CachedCheckAnswersWithoutUploadOrAnalysis) {
  Json stored = FakeKerboAi::analysis("Vase");
  // The stored answer says false, yet the result must say true: the flag is set because the answer
  // came from the cache, not copied from it.
  stored["cached"] = false;
  ai.script("/cache-check", FakeKerboAi::cached_answer(stored));
  auto answer = request_kerboai_analysis(exchange());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->cached, true);
  EXPECT_EQ(answer->data->title, "Vase");
  EXPECT_TRUE(ai.requests("/uploads/sign").empty());
  EXPECT_TRUE(ai.requests("/analyze").empty());
}

TEST_F(AnalysisRequestTest, MissUploadsThenAnalysesWithTheFlavoursBodies) {
  ai.sign_automatically();
  Json fresh = FakeKerboAi::analysis("Lamp");
  fresh["cached"] = false;
  // The two flavours differ in the path prefix and in the image hashes, which only the cloud
  // flavour sends, in both bodies.
  for (bool cloud_flavour : {false, true}) {
    cloud.clear_requests();
    const std::string prefix = cloud_flavour ? "/ai" : "";
    // A cache check that fails with 500 is treated as a miss, so trouble in the cache doesn't stop
    // the analysis.
    ai.script(prefix + "/cache-check", FakeResponse{500, "down"});
    ai.script(prefix + "/analyze", FakeKerboAi::json_answer(fresh));
    auto x = exchange();
    auto answer = cloud_flavour ? request_cloud_ai_analysis(x) : request_kerboai_analysis(x);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->cached, false);  // the analysis' own flag

    const Json check = Json::parse(ai.requests(prefix + "/cache-check").at(0).body);
    const Json body = Json::parse(ai.requests(prefix + "/analyze").at(0).body);
    // The check and the analysis must carry the same key, since the later check for another run's
    // answer looks it up by that key.
    const std::string key = compute_kerboai_idempotency_key("L1", x.images);
    EXPECT_EQ(check["idempotencyKey"], key);
    EXPECT_EQ(body["idempotencyKey"], key);
    EXPECT_EQ(body["payload"], x.payload);
    EXPECT_EQ(body["gcsUris"], Json::array({"gs://kerbonix-test/prepared:v1:key-one"}));
    EXPECT_EQ(body["clientUpload"]["files"], 1);
    std::vector<std::string> stats_keys;
    for (const auto& [name, value] : body["clientUpload"].items()) {
      stats_keys.push_back(name);
      EXPECT_TRUE(value.is_number_integer()) << name;
    }
    // Parsing sorts the object's keys, so the expected names are alphabetical even though the
    // record writes files first.
    EXPECT_EQ(stats_keys, (std::vector<std::string>{"cache_hits", "cache_misses", "cache_stale", "files", "sign_ms",
                                                    "total_ms", "upload_ms", "uploaded", "verify_ms"}));
    EXPECT_EQ(check.contains("imageHashes"), cloud_flavour);
    EXPECT_EQ(body.contains("imageHashes"), cloud_flavour);
    if (cloud_flavour) {
      EXPECT_EQ(check["imageHashes"], Json::array({"prepared:v1:key-one"}));
    }
  }
}

// A key that isn't blank goes out unchanged, with its surrounding spaces; trimming it would make
// it a different key.
TEST_F(AnalysisRequestTest, AKeyWithContentIsSentAsGiven) {
  ai.script("/cache-check", FakeKerboAi::cached_answer(FakeKerboAi::analysis("x")));
  ASSERT_TRUE(request_kerboai_analysis(exchange("  my-key ")));
  EXPECT_EQ(Json::parse(ai.requests("/cache-check").at(0).body)["idempotencyKey"], "  my-key ");
}

TEST_F(AnalysisRequestTest, RunningCheckWaitsThenAnalysesOnAMiss) {
  ai.sign_automatically();
  // The answers are used up in order: two say running, then the empty object, with all flags
  // false, counts as a miss. That makes three checks and a single analysis.
  ai.script("/cache-check",
            {ScriptedAnswer{FakeResponse{200, R"({"running":true})"}},
             ScriptedAnswer{FakeResponse{200, R"({"running":true})"}}, ScriptedAnswer{FakeResponse{200, "{}"}}});
  ai.script("/analyze", FakeKerboAi::json_answer(FakeKerboAi::analysis("Lamp")));
  auto answer = request_kerboai_analysis(exchange());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->data->title, "Lamp");
  EXPECT_EQ(ai.requests("/cache-check").size(), 3u);
  EXPECT_EQ(ai.requests("/analyze").size(), 1u);
}

// The first check misses, but the analysis answers 409 because the same work is already under way.
// Instead of failing, the request checks the cache again and returns the other run's result,
// marked as cached.
TEST_F(AnalysisRequestTest, ConflictWaitsForTheOtherRequest) {
  ai.sign_automatically();
  ai.script("/cache-check", {ScriptedAnswer{FakeResponse{404, "{}"}},
                             ScriptedAnswer{FakeKerboAi::cached_answer(FakeKerboAi::analysis("Other run"))}});
  ai.script("/analyze", FakeResponse{409, R"({"error":"Already analysing"})"});
  auto answer = request_kerboai_analysis(exchange());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->data->title, "Other run");
  EXPECT_EQ(answer->cached, true);

  // Only the cache script is replaced, so the analysis still answers 409. When the checks keep
  // missing, the error text of that 409 becomes the error of the call.
  ai.script("/cache-check", FakeResponse{404, "{}"});
  auto nothing = request_kerboai_analysis(exchange());
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(), "Already analysing");
}

// These statuses turn into fixed messages for the user. The service's own "db down" is not passed
// on, unlike the text of a 409.
TEST_F(AnalysisRequestTest, ErrorStatusesAndUnsuccessfulAnswers) {
  ai.sign_automatically();
  ai.script("/cache-check", FakeResponse{404, "{}"});
  struct Case {
    FakeResponse analyze;
    std::string message;
  } cases[] = {
      {FakeResponse{401, "{}"}, "Your account connection expired. Connect again in Settings, then retry KerboAI."},
      {FakeResponse{402, "{}"}, "You don't have enough KerboAI credits for this run. Add credits, then try again."},
      {FakeResponse{429, R"({"code":"ERR_USAGE_LIMIT_REACHED"})"},
       "You've reached your KerboAI limit for now. Try again later."},
      {FakeResponse{503, R"({"error":"db down"})"}, std::string(kKerboAiTroubleMessage)},
  };
  for (const auto& c : cases) {
    ai.script("/analyze", c.analyze);
    auto failed = request_kerboai_analysis(exchange());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), c.message);
  }
  // An answer with success false is still a result and not an error. The general trouble message
  // is put in front of the service's notes, so "Blurry" comes second.
  ai.script("/analyze", FakeResponse{200, R"({"success":false,"notes":["Blurry"]})"});
  auto noted = request_kerboai_analysis(exchange());
  ASSERT_TRUE(noted) << noted.error();
  EXPECT_EQ(noted->notes, (std::vector<std::string>{std::string(kKerboAiTroubleMessage), "Blurry"}));
  // Here the body itself doesn't decode, because success must be a boolean, and so the call fails.
  ai.script("/analyze", FakeResponse{200, R"({"success":"yes"})"});
  EXPECT_FALSE(request_kerboai_analysis(exchange()));
}

// A refused signing ends the call with the service's text after a fixed prefix, and the analysis
// is never requested.
TEST_F(AnalysisRequestTest, UploadFailureEndsTheAnalysisBeforeTheRequest) {
  ai.script("/cache-check", FakeResponse{404, "{}"});
  ai.script("/uploads/sign", FakeResponse{400, "bad files"});
  auto failed = request_kerboai_analysis(exchange());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed to sign uploads: bad files");
  EXPECT_TRUE(ai.requests("/analyze").empty());
}

}  // namespace
}  // namespace kerbonix::kerboai
