/*
 * Follows a KerboAI request from its settings to its answer: deriving the base URL, loading the
 * access data, posting JSON, sorting the reply into an outcome and polling while another request
 * is running. The request tests use a fake cloud with replies scripted by path. The waiting tests
 * also create a recording clock, so they can check the delays and the time limit without really
 * waiting.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kerboai/error_messages.hpp"
#include "kerboai/kerboai_test_support.hpp"
#include "kerboai/transport.hpp"
#include "services/cloud_endpoints.hpp"
#include "support/fake_kerboai.hpp"

namespace kerbonix::kerboai {
namespace {

using namespace std::chrono_literals;
using kerbonix::testing::FakeCloud;
using kerbonix::testing::FakeKerboAi;
using kerbonix::testing::FakeResponse;
using kerbonix::testing::KerboAiSettings;
using kerbonix::testing::ScriptedAnswer;
using kerbonix::testing::SleepRecordingClock;

// Surrounding blanks and trailing slashes go first, and then a last segment spelled exactly
// "billing" becomes "kerboai". Input made only of slashes ends up empty.
TEST(DeriveKerboAiBaseUrl, RewritesOnlyAnExactBillingSegment) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {" https://c.example/billing/ ", "https://c.example/kerboai"},
      {"https://c.example/api", "https://c.example/api"},
      {"https://c.example/Billing", "https://c.example/Billing"},
      {"/billing", "/kerboai"},
      {"///", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(derive_kerboai_base_url(c.in), c.out) << c.in;
}

TEST(LoadKerboAiAccess, PicksTheBaseInOrderAndNeedsAToken) {
  const std::string built_in = derive_kerboai_base_url(services::kBuiltInBillingBaseUrl);
  // Shows that the rewriting took effect on the built-in address; otherwise the built-in case
  // below could pass with an address that has no KerboAI segment.
  ASSERT_TRUE(built_in.ends_with("/kerboai"));
  // The order is the KerboAI base, the API base, the billing base, then the built-in one. The
  // KerboAI base is trimmed of blanks but keeps its trailing slash, and only the billing bases are
  // rewritten. A billing base of "/" derives to nothing and gives no access instead of falling
  // back to the built-in address.
  struct Case {
    std::vector<std::pair<std::string, std::string>> settings;
    std::optional<std::string> base;  // absent: no access
    bool connect_message = false;
  } cases[] = {
      {{{"cloud_kerboai_base_url", "  https://k.example/ai/ "},
        {"cloud_api_base_url", "https://api.example"},
        {"cloud_app_token", "t"}},
       "https://k.example/ai/"},
      {{{"cloud_api_base_url", "https://api.example/v1"}, {"cloud_app_token", "t"}}, "https://api.example/v1"},
      {{{"cloud_billing_base_url", "https://b.example/billing"}, {"cloud_app_token", "t"}},
       "https://b.example/kerboai"},
      {{{"cloud_app_token", "t"}}, built_in},
      {{{"cloud_billing_base_url", "/"}, {"cloud_app_token", "t"}}, std::nullopt},
      {{{"cloud_kerboai_base_url", "https://k.example"}, {"cloud_app_token", "   "}}, std::nullopt, true},
      {{{"cloud_kerboai_base_url", "https://k.example"}}, std::nullopt, true},
  };
  for (const auto& c : cases) {
    // Fresh settings for each case, so a key set by an earlier one cannot decide the base.
    KerboAiSettings settings;
    for (const auto& [k, v] : c.settings) settings.set(k, v);
    auto access = load_kerboai_access(settings.db.pool());
    if (c.connect_message) {
      ASSERT_FALSE(access);
      EXPECT_EQ(access.error(), kConnectUsageMessage);
      continue;
    }
    // Loading can succeed without giving access: the outer result reports errors such as a missing
    // token, the inner optional whether a base was found.
    ASSERT_TRUE(access) << access.error();
    EXPECT_EQ(access->has_value(), c.base.has_value());
    if (*access && c.base) {
      EXPECT_EQ((*access)->base_url, *c.base);
      EXPECT_EQ((*access)->token, "t");
    }
  }
}

class SendAiRequestTest : public ::testing::Test {
 protected:
  FakeCloud cloud;
  // Built on cloud, which must therefore be declared first, since members are initialised in
  // declaration order.
  FakeKerboAi ai{cloud};

  AiRequest request() const {
    // The doubled slash at the end of the base and the one that starts the path must be joined
    // into a single slash for the scripted path to match.
    return AiRequest{"KerboAI cache check",        ai.base_url() + "//", "/cache-check", "tok", nullptr,
                     Json{{"idempotencyKey", "k"}}};
  }
};

TEST_F(SendAiRequestTest, ClassifiesAnswers) {
  const std::string hit = R"({"success":true,"data":{"title":"Vase"},"cached":false})";
  // Running wins over cached, and so does failed. Cached without a response is a miss, as are 404
  // and 500 whatever their body says. Any other reply that cannot be parsed, or has null where a
  // flag belongs, is an error; 201 is read like 200.
  struct Case {
    int status;
    std::string body;
    std::size_t outcome;  // index in AiRequestOutcome
  } cases[] = {
      {200, R"({"cached":true,"response":)" + hit + "}", 0},
      {200, R"({"running":true,"cached":true,"response":)" + hit + "}", 1},
      {200, R"({"failed":true})", 2},
      {200, R"({"failed":true,"cached":true})", 2},
      {200, R"({"cached":true})", 3},
      {200, R"({})", 3},
      {404, R"({"cached":true,"response":)" + hit + "}", 3},
      {500, "oops", 3},
      {201, "not json", 4},
      {200, R"({"cached":null})", 4},
  };
  for (const auto& c : cases) {
    ai.script("/cache-check", FakeResponse{c.status, c.body});
    auto outcome = send_ai_request(request());
    EXPECT_EQ(outcome.index(), c.outcome) << c.status << " " << c.body;
  }
}

TEST_F(SendAiRequestTest, PostsJsonWithTokenAndIdentityToOneJoinedPath) {
  ai.script("/cache-check", FakeResponse{200, "{}"});
  (void)send_ai_request(request());
  auto sent = ai.requests("/cache-check");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(sent[0].header("X-Kerbonix-Version"), KERBONIX_VERSION);
  EXPECT_EQ(sent[0].header("X-Kerbonix-Client"), "desktop");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_EQ(Json::parse(sent[0].body), (Json{{"idempotencyKey", "k"}}));
}

TEST_F(SendAiRequestTest, TransportFailuresBecomeErrorsWordedByLabel) {
  AiRequest unreachable = request();
  // A loopback port where no server is expected, so the connection fails without leaving the
  // machine.
  unreachable.base_url = "http://127.0.0.1:1";
  auto outcome = send_ai_request(unreachable);
  ASSERT_EQ(outcome.index(), 4u);
  EXPECT_FALSE(std::get<AiOutcomeError>(outcome).message.empty());

  // Only a timeout is reworded, with the label in front and the library's milliseconds left out.
  // The kind survives, so callers can still tell a timeout, and other errors keep their own text.
  const Error late = describe_ai_transport_error("KerboAI cache check",
                                                 Error(ErrorKind::timed_out, "Operation timed out after 45000 ms"));
  EXPECT_EQ(late, "KerboAI cache check timed out. Check your connection and try again.");
  EXPECT_EQ(late.kind, ErrorKind::timed_out);
  EXPECT_EQ(describe_ai_transport_error("KerboAI cache check", Error(ErrorKind::remote, "Could not connect")),
            "Could not connect");
}

TEST_F(SendAiRequestTest, RefusesAPlainHttpCloudOffLoopback) {
  AiRequest remote = request();
  // Over plain http the bearer token would cross the network unencrypted, so the outcome is an
  // error and not a miss.
  remote.base_url = "http://cloud.example";
  auto outcome = send_ai_request(remote);
  ASSERT_EQ(outcome.index(), 4u);
  EXPECT_THAT(std::get<AiOutcomeError>(outcome).message, ::testing::HasSubstr("not secure"));
}

TEST_F(SendAiRequestTest, ActiveWaitBacksOffThroughErrorsUntilAnAnswer) {
  SleepRecordingClock clock;
  const Json answer = FakeKerboAi::analysis("Vase");
  // Four checks with three waits between them. Unreadable replies do not end the wait; they
  // lengthen the delay just as a running reply does.
  ai.script("/cache-check", {ScriptedAnswer{FakeResponse{200, "garbled"}}, ScriptedAnswer{FakeResponse{200, "garbled"}},
                             ScriptedAnswer{FakeResponse{200, R"({"running":true})"}},
                             ScriptedAnswer{FakeKerboAi::cached_answer(answer)}});
  auto waited = send_ai_request_with_active_wait(request());
  ASSERT_TRUE(waited) << waited.error();
  ASSERT_TRUE(*waited);
  EXPECT_EQ((*waited)->cached, true);
  EXPECT_EQ((*waited)->data->title, "Vase");
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{100ms, 200ms, 400ms}));
}

TEST_F(SendAiRequestTest, ActiveWaitDelaysCapAt800AndEndsOnFailedOrMiss) {
  SleepRecordingClock clock;
  // Six running replies and then a failed one make seven checks and six waits. The delay doubles
  // from 100 ms and stays at 800 ms once it gets there.
  std::vector<ScriptedAnswer> running(6, ScriptedAnswer{FakeResponse{200, R"({"running":true})"}});
  running.push_back(ScriptedAnswer{FakeResponse{200, R"({"failed":true})"}});
  ai.script("/cache-check", running);
  auto waited = send_ai_request_with_active_wait(request());
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), kKerboAiTroubleMessage);
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{100ms, 200ms, 400ms, 800ms, 800ms, 800ms}));

  // A failed reply that carries a response is handed back as an answer and marked cached, although
  // the reply itself does not say so. Without a response, as above, it becomes an error.
  ai.script("/cache-check", FakeResponse{200, R"({"failed":true,"response":{"success":false}})"});
  auto failed_with_answer = send_ai_request_with_active_wait(request());
  ASSERT_TRUE(failed_with_answer && *failed_with_answer);
  EXPECT_EQ((*failed_with_answer)->cached, true);

  // A miss is a successful result with no answer in it, so the caller can tell it from trouble.
  ai.script("/cache-check", FakeResponse{404, "{}"});
  auto miss = send_ai_request_with_active_wait(request());
  ASSERT_TRUE(miss);
  EXPECT_FALSE(*miss);
}

TEST_F(SendAiRequestTest, ActiveWaitGivesUpAfter420SecondsNamingTheLastError) {
  SleepRecordingClock clock;
  // Every check costs a minute of the program clock, so the limit comes after a few tries.
  cloud.on("POST", "/cache-check", [&](const kerbonix::testing::FakeRequest&) {
    // Seven such steps use up the 420 seconds.
    clock.advance(60s);
    return FakeResponse{200, R"({"running":true})"};
  });
  AiRequest wait = request();
  // The label opens the timeout message, so it is changed here to show where the wording comes
  // from.
  wait.label = "KerboAI analysis";
  auto only_running = send_ai_request_with_active_wait(wait);
  ASSERT_FALSE(only_running);
  EXPECT_EQ(only_running.error(), "KerboAI analysis timed out while waiting for the active request.");
  EXPECT_EQ(only_running.error().kind, ErrorKind::timed_out);

  int calls = 0;
  cloud.on("POST", "/cache-check", [&](const kerbonix::testing::FakeRequest&) {
    clock.advance(60s);
    // Only the first check fails. The running replies after it must not erase that error, because
    // the final message still quotes it.
    return ++calls == 1 ? FakeResponse{200, "garbled"} : FakeResponse{200, R"({"running":true})"};
  });
  auto after_error = send_ai_request_with_active_wait(wait);
  ASSERT_FALSE(after_error);
  EXPECT_EQ(after_error.error().kind, ErrorKind::timed_out);
  EXPECT_THAT(after_error.error().message, ::testing::StartsWith("KerboAI analysis timed out while waiting for the active "
                                                         "request. Last status check failed: "));
}

}  // namespace
}  // namespace kerbonix::kerboai
