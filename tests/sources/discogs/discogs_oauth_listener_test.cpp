#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.hpp"
#include "sources/discogs/discogs_oauth_listener.hpp"
#include "support/fake_discogs.hpp"
#include "support/recording_app_handle.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::testing {
namespace discogs_oauth_listener_test_detail {

using asio::ip::tcp;
using namespace std::chrono_literals;

// The token T1 and state S1 in this URL are what the gate compares callbacks with; T2, T9 and S2
// in the tests stand for foreign ones.
constexpr const char* kAuthorizeUrl = "https://discogs.example/oauth/authorize?oauth_token=T1&state=S1";
constexpr const char* kReceived = "Discogs authorization received. You can close this window.";
constexpr const char* kFailed = "Discogs authorization failed. You can close this window.";
constexpr const char* kWaiting = "Waiting for Discogs authorization. You can close this window.";

// Binding port 0 lets the system choose a free port. The acceptor closes on return, which frees
// the number for the listener under test.
int free_loopback_port() {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

// Sends the bytes on a new connection and reads the answer until the listener
// closes it.
std::string round_trip(int port, const std::string& bytes) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)));
  asio::write(socket, asio::buffer(bytes));
  std::string answer;
  asio::error_code ec;
  // Reads until the connection ends. The end arrives as an error in ec, which is ignored on
  // purpose, so the bytes received so far are the result, possibly none.
  asio::read(socket, asio::dynamic_buffer(answer), ec);
  return answer;
}

// The target is pasted in unescaped, so tests can send malformed ones.
std::string get(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

discogs::DiscogsLoopbackRedirect redirect_at(int port, std::string path = "/oauth/discogs") {
  return discogs::DiscogsLoopbackRedirect{"http://127.0.0.1:" + std::to_string(port) + path, "127.0.0.1", port,
                                          path};
}

struct Started {
  int port = 0;
  std::shared_ptr<discogs::DiscogsCallbackGate> gate;
};

// A failed start is recorded as a test failure and leaves the gate null. Default times apply
// unless a test passes its own.
Started start(RecordingAppHandle& app, discogs::DiscogsListenerTimes times = {}) {
  const int port = free_loopback_port();
  auto gate = discogs::start_discogs_oauth_listener(app, redirect_at(port), times);
  EXPECT_TRUE(gate) << gate.error();
  return Started{port, gate ? *gate : nullptr};
}

std::vector<RecordedEvent> oauth_events(const RecordingAppHandle& app) { return app.events_named("discogs:oauth"); }

// The right callback, which ends a listener that is still waiting.
void finish(RecordingAppHandle& app, int port) {
  // Needs a gate already opened with token T1, or with a URL that has no token, and no earlier
  // event, since it waits for the first. The verifier "last" identifies the event as coming from
  // this callback.
  EXPECT_EQ(round_trip(port, get("/oauth/discogs?oauth_token=T1&oauth_verifier=last")),
            discogs::write_loopback_http_response(200, kReceived));
  ASSERT_TRUE(app.wait_for_events_named("discogs:oauth", 1));
  EXPECT_EQ(oauth_events(app).back().payload.at("verifier"), "last");
}

TEST(DiscogsOauthListener, AnswersEachRequestAndReportsOnlyAUsableCallback) {
  struct Case {
    std::string request;
    int status;
    std::string body;
    std::optional<std::string> event;  // the payload reported, when one is
  };
  // Rules in the table: a verifier wins over an error, and + decodes to a space. Of error and
  // error_description, the later one in the query is reported. A failure passes by matching
  // oauth_token, by state for error, or by denied itself being the token; denied=abc with state=S1
  // is refused. A blank verifier gets the waiting page. The path must match exactly, so a trailing
  // slash is a 404. The invalid byte \xff becomes U+FFFD in the event.
  const Case cases[] = {
      {get("/oauth/discogs?oauth_token=T1&oauth_verifier=V1"), 200, kReceived,
       R"({"success":true,"verifier":"V1","oauth_token":"T1","error":null})"},
      {get("/oauth/discogs?oauth_token=T1&oauth_verifier=a+b&error=x"), 200, kReceived,
       R"({"success":true,"verifier":"a b","oauth_token":"T1","error":null})"},
      {get("/oauth/discogs?oauth_token=T2&oauth_verifier=V1"), 400, "Bad request.", std::nullopt},
      {get("/oauth/discogs?oauth_verifier=V1"), 400, "Bad request.", std::nullopt},
      {get("/oauth/discogs?denied=abc&oauth_token=T1"), 200, kFailed,
       R"({"success":false,"verifier":null,"oauth_token":null,"error":"abc"})"},
      {get("/oauth/discogs?error=access_denied&error_description=User%20cancelled&oauth_token=T1"), 200, kFailed,
       R"({"success":false,"verifier":null,"oauth_token":null,"error":"User cancelled"})"},
      {get("/oauth/discogs?error_description=User%20cancelled&error=access_denied&state=S1"), 200, kFailed,
       R"({"success":false,"verifier":null,"oauth_token":null,"error":"access_denied"})"},
      {get("/oauth/discogs?denied=T1"), 200, kFailed,
       R"({"success":false,"verifier":null,"oauth_token":null,"error":"T1"})"},
      // A failure that names neither this sign-in's token nor its state is
      // some other page's: the sign-in waits on.
      {get("/oauth/discogs?error=access_denied"), 400, "Bad request.", std::nullopt},
      {get("/oauth/discogs?denied=abc"), 400, "Bad request.", std::nullopt},
      {get("/oauth/discogs?error=access_denied&oauth_token=T2"), 400, "Bad request.", std::nullopt},
      {get("/oauth/discogs?error=access_denied&state=S2"), 400, "Bad request.", std::nullopt},
      {get("/oauth/discogs?denied=abc&state=S1"), 400, "Bad request.", std::nullopt},
      {get("/oauth/discogs?oauth_verifier=%20%20"), 200, kWaiting, std::nullopt},
      {get("/oauth/discogs/?oauth_token=T1&oauth_verifier=V1"), 404, "Not found.", std::nullopt},
      {get("/favicon.ico"), 404, "Not found.", std::nullopt},
      {"GET\r\n\r\n", 404, "Not found.", std::nullopt},
      {get(":99999"), 400, "Bad request.", std::nullopt},
      {"GET /oauth/discogs?oauth_token=T1&oauth_verifier=\xff HTTP/1.1\r\n\r\n", 200, kReceived,
       R"({"success":true,"verifier":"\ufffd","oauth_token":"T1","error":null})"},
  };
  for (const auto& c : cases) {
    // A new handle and listener per case, because an accepted callback ends the listener.
    RecordingAppHandle app;
    const auto listener = start(app);
    listener.gate->authorize_url_answered(kAuthorizeUrl);
    EXPECT_EQ(round_trip(listener.port, c.request), discogs::write_loopback_http_response(c.status, c.body))
        << c.request;
    if (c.event) {
      ASSERT_TRUE(app.wait_for_events_named("discogs:oauth", 1)) << c.request;
      EXPECT_EQ(oauth_events(app)[0].payload, Json::parse(*c.event)) << c.request;
    } else {
      // Completing the sign-in after a refused request proves that the listener survived it.
      finish(app, listener.port);
    }
    // Leaves time for a stray second event to show up. The count of 1 holds on both branches:
    // either the case's own event, or the one from finish().
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(oauth_events(app).size(), 1u) << c.request;
  }
}

TEST(DiscogsOauthListener, AVerifierBeforeTheAuthorizeUrlIsAnsweredIsRefused) {
  RecordingAppHandle app;
  const auto listener = start(app);
  // The token is the right one, but the gate has not been told the URL yet, so there is nothing to
  // check it against and the callback is refused without ending the sign-in.
  EXPECT_EQ(round_trip(listener.port, get("/oauth/discogs?oauth_token=T1&oauth_verifier=V1")),
            discogs::write_loopback_http_response(400, "Bad request."));
  EXPECT_TRUE(oauth_events(app).empty());
  listener.gate->authorize_url_answered("https://discogs.example/authorize");  // no token in it: any will do
  EXPECT_EQ(round_trip(listener.port, get("/oauth/discogs?oauth_token=other&oauth_verifier=V2")),
            discogs::write_loopback_http_response(200, kReceived));
  ASSERT_TRUE(app.wait_for_events_named("discogs:oauth", 1));
  EXPECT_EQ(oauth_events(app)[0].payload.at("oauth_token"), "other");
}

TEST(DiscogsOauthListener, AFailureBeforeTheAuthorizeUrlIsAnsweredIsRefusedAndOneWithoutTokenOrStateIsTaken) {
  RecordingAppHandle app;
  const auto listener = start(app);
  // Failures are held to the same order as verifiers: even one with the right token is refused
  // before the gate opens.
  EXPECT_EQ(round_trip(listener.port, get("/oauth/discogs?error=access_denied&oauth_token=T1")),
            discogs::write_loopback_http_response(400, "Bad request."));
  EXPECT_TRUE(oauth_events(app).empty());
  // An authorize URL naming neither leaves nothing to check a failure by.
  listener.gate->authorize_url_answered("https://discogs.example/authorize");
  EXPECT_EQ(round_trip(listener.port, get("/oauth/discogs?error=access_denied")),
            discogs::write_loopback_http_response(200, kFailed));
  ASSERT_TRUE(app.wait_for_events_named("discogs:oauth", 1));
  EXPECT_EQ(oauth_events(app)[0].payload.at("error"), "access_denied");
}

// A silent connection waits beside the others: with a read limit longer than
// the test, the callback behind any number of them is still answered.
TEST(DiscogsOauthListener, SilentConnectionsHoldUpNoCallback) {
  RecordingAppHandle app;
  // The first time limits the whole wait for a callback, the second the reading of one connection.
  // With both at 180 s, no silent connection can be dropped during the test.
  const auto listener = start(app, discogs::DiscogsListenerTimes{180'000ms, 180'000ms});
  listener.gate->authorize_url_answered(kAuthorizeUrl);
  asio::io_context io;
  const tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(listener.port));
  // The vector keeps the sockets open until the test ends, so all 20 are still connected when the
  // real callback arrives. It is declared after io, which has to outlive them.
  std::vector<tcp::socket> silent;
  for (int i = 0; i < 20; ++i) {
    silent.emplace_back(io);
    silent.back().connect(at);
  }
  finish(app, listener.port);
  EXPECT_EQ(oauth_events(app).size(), 1u);
}

TEST(DiscogsOauthListener, SilentAndResetConnectionsAreDroppedAndListeningGoesOn) {
  RecordingAppHandle app;
  // A read limit of 100 ms makes the listener drop a silent connection quickly, while the wait for
  // the callback stays long.
  const auto listener = start(app, discogs::DiscogsListenerTimes{180'000ms, 100ms});
  listener.gate->authorize_url_answered(kAuthorizeUrl);
  asio::io_context io;
  const tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(listener.port));
  {
    tcp::socket silent(io);
    silent.connect(at);
    std::string answer;
    asio::error_code ec;
    asio::read(silent, asio::dynamic_buffer(answer), ec);  // the listener gives up on it
    EXPECT_EQ(answer, "");
  }
  {
    tcp::socket reset(io);
    reset.connect(at);
    // Lingering for zero seconds makes close() reset the connection instead of ending it in the
    // orderly way.
    reset.set_option(asio::socket_base::linger(true, 0));
    reset.close();
  }
  {
    tcp::socket closed(io);
    closed.connect(at);
    // Ends the sending side without a byte sent, so the listener meets an end of input where a
    // request should be.
    closed.shutdown(tcp::socket::shutdown_send);
  }
  EXPECT_TRUE(oauth_events(app).empty());
  finish(app, listener.port);
  EXPECT_EQ(oauth_events(app).size(), 1u);
}

TEST(DiscogsOauthListener, TimesOutOnTheProgramClockWithOneEvent) {
  std::atomic<std::int64_t> moved_ms{0};
  // Replaces the steady clock alone, by real time plus moved_ms, so the test can jump ahead while
  // real time still runs. The block below destroys the app handle before the override is removed.
  set_clock_override({nullptr,
                      [&moved_ms] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(moved_ms.load()); },
                      nullptr});
  {
    RecordingAppHandle app;
    const auto listener = start(app);
    // A request for another path must neither end the wait nor produce an event.
    EXPECT_EQ(round_trip(listener.port, get("/elsewhere")), discogs::write_loopback_http_response(404, "Not found."));
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(oauth_events(app).empty());
    // Jumps past the default limit, so the timeout comes without waiting 180 s in real time.
    moved_ms = 180'001;
    ASSERT_TRUE(app.wait_for_events_named("discogs:oauth", 1));
    EXPECT_EQ(oauth_events(app)[0].payload,
              Json::parse(R"({"success":false,"verifier":null,"oauth_token":null,"error":"Timed out waiting for Discogs authorization."})"));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(oauth_events(app).size(), 1u);
  }
  set_clock_override({});
}

TEST(DiscogsOauthListener, WritesTheExactResponseBytesAndHoldsItsPortAlone) {
  // Content-Length has to match the body's bytes: 58 for the received page, 12 for "Bad request.".
  // The failed page is two shorter, as "failed." has 7 characters and "received." has 9.
  EXPECT_EQ(discogs::write_loopback_http_response(200, kReceived),
            std::string("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 58\r\n"
                        "Connection: close\r\n\r\n") +
                kReceived);
  EXPECT_EQ(discogs::write_loopback_http_response(404, "Not found."),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 10\r\n"
            "Connection: close\r\n\r\nNot found.");
  EXPECT_EQ(discogs::write_loopback_http_response(400, "Bad request."),
            "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 12\r\n"
            "Connection: close\r\n\r\nBad request.");
  EXPECT_EQ(std::string(kFailed).size(), 56u);

  RecordingAppHandle app;
  const auto first = start(app);
  auto second = discogs::start_discogs_oauth_listener(app, redirect_at(first.port));
  ASSERT_FALSE(second);
  // Comparing rfind from position 0 with 0 tests for a prefix; the rest of the message is left
  // open.
  EXPECT_EQ(second.error().message.rfind("Unable to bind Discogs loopback listener: ", 0), 0u) << second.error().message;
  first.gate->authorize_url_answered(kAuthorizeUrl);
  // The refused second start must not disturb the first listener, which still gets its callback.
  finish(app, first.port);
}

// The first sign-in's answered connection leaves the port in TIME_WAIT; the
// next sign-in on it still listens and gets its callback.
TEST(DiscogsOauthListener, TwoSignInsInARowOnOnePortBothListen) {
  // Chosen once, outside the loop, because both rounds have to use the same port.
  const int port = free_loopback_port();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    RecordingAppHandle app;
    auto gate = discogs::start_discogs_oauth_listener(app, redirect_at(port));
    ASSERT_TRUE(gate) << gate.error();
    (*gate)->authorize_url_answered(kAuthorizeUrl);
    finish(app, port);
  }
}

TEST(DiscogsRequestToken, StartsTheListenerOnTheRedirectAndChecksTheCallbackToken) {
  kerbonix::testing::TempApp app;
  kerbonix::testing::FakeDiscogs discogs{app.cloud()};
  const int port = free_loopback_port();
  // Spaces around the address and the capital host are cleaned up before use: the callback_url
  // sent below is trimmed and says localhost.
  app.put_setting("discogs_loopback_redirect_url", " http://LOCALHOST:" + std::to_string(port) + "/cb ");
  // Set so that the check below can show that starting a sign-in removes the setting altogether
  // and announces the change once.
  app.put_setting("discogs_connected", "true");
  discogs.on_start(FakeDiscogs::start_answer(kAuthorizeUrl));
  auto answer = app.invoke("discogs_request_token", Json::object());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->dump(), std::string(R"({"authorize_url":")") + kAuthorizeUrl + R"(","manual_verifier_required":false})");
  ASSERT_EQ(discogs.start_requests().size(), 1u);
  EXPECT_EQ(discogs.start_requests()[0].body, R"({"callback_url":"http://localhost:)" + std::to_string(port) + R"(/cb"})");
  EXPECT_EQ(app.setting("discogs_connected"), std::nullopt);
  EXPECT_EQ(app.app().events_named("settings:changed").size(), 1u);

  // No gate is touched in this test: the command itself passes on the authorize URL, so T9 is
  // already refused here and T1 accepted.
  EXPECT_EQ(round_trip(port, get("/cb?oauth_token=T9&oauth_verifier=V")),
            discogs::write_loopback_http_response(400, "Bad request."));
  EXPECT_EQ(round_trip(port, get("/cb?oauth_token=T1&oauth_verifier=V")),
            discogs::write_loopback_http_response(200, kReceived));
  ASSERT_TRUE(app.app().wait_for_events_named("discogs:oauth", 1));
  EXPECT_EQ(app.app().events_named("discogs:oauth")[0].payload.at("verifier"), "V");

  // A second sign-in right after gets its callback too, and a failure from
  // another page leaves it waiting for its own.
  auto again = app.invoke("discogs_request_token", Json::object());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->at("manual_verifier_required"), false);
  EXPECT_EQ(round_trip(port, get("/cb?error=access_denied")), discogs::write_loopback_http_response(400, "Bad request."));
  EXPECT_EQ(round_trip(port, get("/cb?oauth_token=T1&oauth_verifier=W")),
            discogs::write_loopback_http_response(200, kReceived));
  // Both sign-ins report to the same app handle, so the events add up and the second one is at
  // index 1.
  ASSERT_TRUE(app.app().wait_for_events_named("discogs:oauth", 2));
  EXPECT_EQ(app.app().events_named("discogs:oauth")[1].payload.at("verifier"), "W");

  // Without a usable redirect the sign-in starts without a callback.
  app.put_setting("discogs_loopback_redirect_url", "https://127.0.0.1:9/cb");
  auto manual = app.invoke("discogs_request_token", Json::object());
  ASSERT_TRUE(manual) << manual.error();
  EXPECT_EQ(manual->at("manual_verifier_required"), true);
  EXPECT_EQ(discogs.start_requests().back().body, "{}");

  // An authorize URL of nothing but spaces counts as missing, even in a 200 answer.
  discogs.on_start(FakeResponse{200, R"({"authorize_url":"  "})"});
  auto missing = app.invoke("discogs_request_token", Json::object());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Discogs authorize URL missing.");
}

}  // namespace discogs_oauth_listener_test_detail
}  // namespace kerbonix::testing
