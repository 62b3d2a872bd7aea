// The Trading request: where it goes, what it carries, and which answers are
// tried again, with the pauses taken on the program clock.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ebay/api/proxy_context.hpp"
#include "ebay/api/trading_request.hpp"
#include "ebay/api/ebay_proxy_fixture.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::api {
namespace {

using namespace std::chrono_literals;
using kerbonix::testing::FakeEbay;
using kerbonix::testing::FakeResponse;
using kerbonix::testing::RecordedSleep;
using kerbonix::testing::ScriptedAnswer;

// The line feed, the tab and the two-byte letter would show any trimming or re-encoding on the
// way, since the tests compare the received body byte for byte.
constexpr std::string_view kBody = "<?xml version=\"1.0\"?>\n<GetUserRequest>\t\xc3\xa9</GetUserRequest>";

// The empty class only gives the tests their suite name; the fake servers, the context and the
// recorded pauses come from the fixture.
class TradingRequest : public kerbonix::testing::EbayProxyFixture {};

// The empty second member is the delay before the answer, which one test below sets to 1500ms.
ScriptedAnswer answer(int status, std::string body) { return ScriptedAnswer{FakeResponse{status, std::move(body)}, {}}; }

// The shared client reads no answer past its bound; a Trading call past it
// fails with the client's sentence instead of holding it all in memory.
TEST_F(TradingRequest, AnAnswerPastTheSharedClientsBoundFailsTheCall) {
  // The limit is read from the client itself, so one byte more is past it whatever its value is.
  const std::size_t bound = services::shared_http_client()->options().max_body_bytes;
  ebay.script_trading("GetUser", FakeResponse{200, std::string(bound + 1, ' '), "text/xml"});
  auto reply = send_ebay_trading_request(services::shared_http_client(), context(false), "GetUser", 0, kBody);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message,
            "The answer is larger than the " + std::to_string(bound) + " bytes allowed; the transfer was stopped.");
  EXPECT_EQ(cloud.requests().size(), 1u) << "not sent again";
}

// The document must arrive unchanged and the reply must be the body alone. The rows vary the call
// name, the site and the sandbox flag, the values that the headers depend on.
TEST_F(TradingRequest, PostsTheDocumentWithTheTradingAndUsageHeaders) {
  // The usage detail uses the trimmed call name, or "request" if nothing is left. A no-break space
  // is blank for that purpose, yet it is sent as it stands in the call name header. The site id is
  // not checked, so -1 goes out as "-1".
  struct Case {
    std::string call_name;
    std::string scripted_as;  // what the fake sees once the header's outer blanks are gone
    std::int64_t site_id;
    bool sandbox;
    std::string site_header;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"GetUser", "GetUser", 0, true, "0", "ebay.user.trading.GetUser"},
      {" GetUser ", "GetUser", 100, false, "100", "ebay.user.trading.GetUser"},
      {"", "", -1, true, "-1", "ebay.user.trading.request"},
      {"\xc2\xa0", "\xc2\xa0", 3, false, "3", "ebay.user.trading.request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("call name '" + c.call_name + "'");
    // Without this the count of one request below would include those of earlier rows.
    cloud.clear_requests();
    ebay.script_trading(c.scripted_as, FakeEbay::trading_answer("GetUser"));
    auto ctx = context(c.sandbox);
    // The extra slashes must vanish from the joined address; otherwise the path compared below
    // would hold a run of them.
    ctx.integrations_base_url += "///";

    auto reply = send_ebay_trading_request(services::shared_http_client(), ctx, c.call_name, c.site_id, kBody);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, FakeEbay::trading_answer("GetUser").body);

    auto sent = cloud.requests();
    ASSERT_EQ(sent.size(), 1u);
    const auto& r = sent[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/integrations/ebay/user/ws/api.dll");
    EXPECT_EQ(r.body, kBody);
    EXPECT_EQ(r.header("Authorization"), "Bearer tok-123");
    EXPECT_EQ(r.header("X-Kerbonix-Version"), KERBONIX_VERSION);
    EXPECT_EQ(r.header("X-Kerbonix-Client"), "desktop");
    // The test server's reader drops a field whose value is empty.
    EXPECT_EQ(r.header("X-EBAY-API-CALL-NAME").value_or(""), c.scripted_as);
    EXPECT_EQ(r.header("X-EBAY-API-SITEID"), c.site_header);
    EXPECT_EQ(r.header("X-EBAY-API-COMPATIBILITY-LEVEL"), "967");
    EXPECT_EQ(r.header("X-EBAY-API-REQUEST-ENCODING"), "XML");
    EXPECT_EQ(r.header("X-EBAY-API-RESPONSE-ENCODING"), "XML");
    EXPECT_EQ(r.header("X-Usage-Action"), "ebay.user.request");
    EXPECT_EQ(r.header("X-Usage-Action-Detail"), c.detail);
    EXPECT_EQ(r.header("X-EBAY-Sandbox"), c.sandbox ? "true" : "false");
    EXPECT_EQ(r.header("Content-Type"), "text/xml");
  }
}

// Status 429 and any 5xx are tried again; other failures end the call at once. The pauses are 2s
// after the first attempt and 4s after the second, with none after the third because nothing
// follows it.
TEST_F(TradingRequest, RetriesOnlyOverloadAnswersAtMostThreeTimes) {
  // A RecordedSleep pairs the pause with the number of requests made before it, so {4s, 2} also
  // shows where the pause fell. Exactly one of `reply` and `message` is set in each row.
  struct Case {
    std::string name;
    std::vector<ScriptedAnswer> answers;
    std::size_t attempts;
    std::vector<RecordedSleep> sleeps;
    std::optional<std::string> reply;    // success
    std::optional<std::string> message;  // failure
  };
  // An Ack of Failure arrives with status 200 and is returned as a reply. This layer judges the
  // HTTP status alone and leaves the document to its reader.
  const std::string failure_ack = FakeEbay::trading_answer("GetUser", "Failure").body;
  // After three overload answers the message quotes the last one, "three". A 201 counts as
  // success, and a refusal after a retry, such as 460, is reported at once.
  const std::vector<Case> cases = {
      {"503 then 200", {answer(503, "busy"), answer(200, "<ok/>")}, 2, {{2s, 1}}, "<ok/>", std::nullopt},
      {"429 three times",
       {answer(429, "one"), answer(429, "two"), answer(429, "three")},
       3,
       {{2s, 1}, {4s, 2}},
       std::nullopt,
       "Trading API GetUser failed (429 Too Many Requests): three"},
      {"5xx of any kind", {answer(500, "a"), answer(599, "b"), answer(201, "<made/>")}, 3, {{2s, 1}, {4s, 2}},
       "<made/>", std::nullopt},
      {"400 at once", {answer(400, "bad"), answer(200, "<never/>")}, 1, {}, std::nullopt,
       "Trading API GetUser failed (400 Bad Request): bad"},
      {"404 at once", {answer(404, "")}, 1, {}, std::nullopt, "Trading API GetUser failed (404 Not Found): "},
      {"a code without a phrase after a retry",
       {answer(502, "gw"), answer(460, "odd")},
       2,
       {{2s, 1}},
       std::nullopt,
       "Trading API GetUser failed (460 <unknown status code>): odd"},
      {"Ack Failure is a success", {answer(200, failure_ack)}, 1, {}, failure_ack, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ebay.script_trading("GetUser", c.answers);
    // Pauses and requests add up over the rows, so each row works with the difference from these
    // two marks.
    const auto sleeps_before = sleeps().size();
    const std::size_t before = cloud.request_count();

    auto reply = send_ebay_trading_request(services::shared_http_client(), context(), "GetUser", 0, kBody);

    EXPECT_EQ(cloud.request_count() - before, c.attempts);
    std::vector<RecordedSleep> taken = sleeps();
    // The pauses of earlier rows go first. The request counts left are then made relative: after 2
    // earlier requests, a pause recorded at 3 becomes 1.
    taken.erase(taken.begin(), taken.begin() + static_cast<long>(sleeps_before));
    for (auto& s : taken) s.requests_before -= before;
    EXPECT_EQ(taken, c.sleeps);
    if (c.reply) {
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ(*reply, *c.reply);
    } else {
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error(), *c.message);
      // A refusal by status is of the remote kind whether or not it was tried again first.
      EXPECT_TRUE(reply.error().is(ErrorKind::remote));
    }
    // Every attempt is the same request built afresh.
    for (const auto& r : ebay.trading_requests("GetUser")) EXPECT_EQ(r.body, kBody);
  }
}

// The limit applies to the quoted body and not to the prefix, so the call name and the status stay
// readable. The extra 8 bytes leave room for the mark at the cut.
TEST_F(TradingRequest, AQuotedReplyIsCutToTheMessageLimit) {
  ebay.script_trading("AddItem", FakeResponse{400, std::string(10'000, 'x')});
  auto reply = send_ebay_trading_request(services::shared_http_client(), context(), "AddItem", 0, kBody);
  ASSERT_FALSE(reply);
  const std::string prefix = "Trading API AddItem failed (400 Bad Request): ";
  EXPECT_EQ(reply.error().message.substr(0, prefix.size()), prefix);
  EXPECT_LT(reply.error().message.size(), prefix.size() + services::kQuotedReplyMaxChars + 8);
}

// A timeout is not tried again, unlike an overload answer: eBay may have carried out the call, and
// sending it twice could do the work twice.
TEST_F(TradingRequest, ATransportFailureEndsTheCallWithoutAnotherAttempt) {
  // A client that gives up long before the fake answers the second attempt.
  auto client = services::HttpClient::create({.connect_timeout = 2000ms, .timeout = 250ms});
  ASSERT_TRUE(client) << client.error();
  // The first answer causes one retry, the second comes 1500ms after a request that waits 250ms,
  // and the third must stay unused. Hence two requests and a single pause.
  ebay.script_trading("GetUser", {answer(500, "down"), ScriptedAnswer{FakeResponse{200, "<late/>"}, 1500ms},
                                  answer(200, "<never/>")});

  auto reply = send_ebay_trading_request(*client, context(), "GetUser", 0, kBody);

  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().is(ErrorKind::timed_out)) << reply.error();
  EXPECT_EQ(ebay.trading_requests().size(), 2u);
  EXPECT_EQ(sleeps(), (std::vector<RecordedSleep>{{2s, 1}}));
}

// The kind is invalid_input and not a network error, so the base address was refused before
// anything was sent with the token.
TEST_F(TradingRequest, TheTokenNeverGoesToAPlainHttpHostElsewhere) {
  EbayProxyContext ctx{"http://example.com/integrations", kToken, true};
  auto reply = send_ebay_trading_request(services::shared_http_client(), ctx, "GetUser", 0, kBody);
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().is(ErrorKind::invalid_input)) << reply.error();
  EXPECT_EQ(cloud.request_count(), 0u);
}

}  // namespace
}  // namespace kerbonix::ebay::api
