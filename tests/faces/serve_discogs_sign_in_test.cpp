// The Discogs sign-in through the served page, as a browser would drive it: the
// page asks for the sign-in, the browser comes back to the loopback listener,
// and the page learns the verifier from the event stream. A callback that
// carries another request token, or a failure that names no token, is refused
// and announces nothing; a second sign-in right after the first listens on the
// same port and gets its own callback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include <httplib.h>

#include "core/json.hpp"
#include "faces/program_fixture.hpp"
#include "support/fake_cloud.hpp"
#include "support/fake_discogs.hpp"

namespace kerbonix {
namespace serve_discogs_sign_in_test_detail {

namespace fs = std::filesystem;
using kerbonix::testing::FakeCloud;
using kerbonix::testing::FakeDiscogs;

// A loopback port nobody listens on right now.
int unused_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  socklen_t len = sizeof(addr);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);
  return ntohs(addr.sin_port);
}

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

class ServeDiscogsSignIn : public kerbonix::testing::ProgramFixture {
 protected:
  ServeDiscogsSignIn() : ProgramFixture("kerbonix-serve-discogs") {}

  FakeCloud cloud_;
  FakeDiscogs discogs_{cloud_};
};

TEST_F(ServeDiscogsSignIn, EachOfTwoSignInsInARowGetsOnlyItsOwnCallback) {
  const int callback_port = unused_loopback_port();
  const std::string redirect = "http://127.0.0.1:" + std::to_string(callback_port) + "/oauth/discogs";
  start_data_folder_at(discogs_.integrations_base_url(), "('discogs_loopback_redirect_url', '" + redirect + "', 'now')");
  discogs_.on_start(FakeDiscogs::start_answer("https://www.discogs.com/oauth/authorize?oauth_token=tok-right"));

  std::string line;
  const pid_t pid = start_reading_first_line({"serve", "--port", "0"}, line);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(.*http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}))")))
      << line << "\n" << stderr_text();
  const int bridge_port = std::stoi(m[1]);
  const std::string token = m[2].str();

  // The page's event stream, read on its own thread until the test is done.
  std::mutex events_mutex;
  std::string events;
  std::atomic<bool> done{false};
  std::atomic<bool> streaming{false};
  std::thread reader([&] {
    httplib::Client stream("127.0.0.1", bridge_port);
    stream.set_read_timeout(std::chrono::seconds(30));
    stream.Get(("/events?token=" + token).c_str(), [&](const char* data, std::size_t size) {
      streaming = true;
      std::lock_guard lock(events_mutex);
      events.append(data, size);
      return !done.load();
    });
  });
  // Whatever the test's end, the program stops and the reader thread ends.
  struct Finish {
    std::function<void()> run;
    ~Finish() { run(); }
  } finish{[&] {
    done = true;
    stop(pid);
    reader.join();
  }};
  auto events_text = [&] {
    std::lock_guard lock(events_mutex);
    return events;
  };

  // The stream opens with a comment before any event is sent.
  const auto connected_by = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!streaming.load() && std::chrono::steady_clock::now() < connected_by) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(streaming.load()) << stderr_text();

  httplib::Client bridge("127.0.0.1", bridge_port);
  const auto asked =
      bridge.Post("/invoke/discogs_request_token", {{"X-Kerbonix-Token", token}}, "{}", "application/json");
  ASSERT_TRUE(asked);
  const Json answer = Json::parse(asked->body, nullptr, false);
  ASSERT_EQ(answer.value("ok", false), true) << asked->body;
  EXPECT_EQ(answer["value"].value("authorize_url", ""), "https://www.discogs.com/oauth/authorize?oauth_token=tok-right");
  ASSERT_EQ(discogs_.start_requests().size(), 1u);
  EXPECT_NE(discogs_.start_requests()[0].body.find(redirect), std::string::npos) << discogs_.start_requests()[0].body;

  httplib::Client browser("127.0.0.1", callback_port);
  const auto wrong = browser.Get("/oauth/discogs?oauth_token=tok-other&oauth_verifier=forged");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 400);
  EXPECT_EQ(wrong->body, "Bad request.");

  const auto right = browser.Get("/oauth/discogs?oauth_token=tok-right&oauth_verifier=ver-42");
  ASSERT_TRUE(right);
  EXPECT_EQ(right->status, 200);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (count_of(events_text(), "discogs:oauth") == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The listener is done after the success: the port no longer answers.
  httplib::Client late("127.0.0.1", callback_port);
  late.set_connection_timeout(std::chrono::seconds(2));
  EXPECT_FALSE(late.Get("/oauth/discogs?oauth_token=tok-right&oauth_verifier=again"));

  const std::string seen = events_text();
  EXPECT_EQ(count_of(seen, "discogs:oauth"), 1u) << seen;
  EXPECT_NE(seen.find(R"("verifier":"ver-42")"), std::string::npos) << seen;
  EXPECT_NE(seen.find(R"("success":true)"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("forged"), std::string::npos) << seen;

  // The first sign-in's answered callbacks leave the port in TIME_WAIT; the
  // next sign-in still listens there and sends the callback URL.
  discogs_.on_start(FakeDiscogs::start_answer("https://www.discogs.com/oauth/authorize?oauth_token=tok-second"));
  const auto again =
      bridge.Post("/invoke/discogs_request_token", {{"X-Kerbonix-Token", token}}, "{}", "application/json");
  ASSERT_TRUE(again);
  const Json second = Json::parse(again->body, nullptr, false);
  ASSERT_EQ(second.value("ok", false), true) << again->body;
  EXPECT_EQ(second["value"].value("manual_verifier_required", true), false) << again->body;
  ASSERT_EQ(discogs_.start_requests().size(), 2u);
  EXPECT_NE(discogs_.start_requests()[1].body.find(redirect), std::string::npos) << discogs_.start_requests()[1].body;

  // Failures from some other page, naming no token or the first sign-in's,
  // are refused and the sign-in waits on for its own callback.
  for (const char* stray : {"/oauth/discogs?error=access_denied", "/oauth/discogs?denied=tok-right",
                            "/oauth/discogs?error=access_denied&oauth_token=tok-right"}) {
    const auto refused = browser.Get(stray);
    ASSERT_TRUE(refused) << stray;
    EXPECT_EQ(refused->status, 400) << stray;
    EXPECT_EQ(refused->body, "Bad request.") << stray;
  }
  const auto own = browser.Get("/oauth/discogs?oauth_token=tok-second&oauth_verifier=ver-43");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->status, 200);
  const auto second_by = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (count_of(events_text(), "discogs:oauth") < 2 && std::chrono::steady_clock::now() < second_by) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string both = events_text();
  EXPECT_EQ(count_of(both, "discogs:oauth"), 2u) << both;
  EXPECT_NE(both.find(R"("verifier":"ver-43")"), std::string::npos) << both;
  EXPECT_EQ(both.find(R"("success":false)"), std::string::npos) << both;
}

}  // namespace serve_discogs_sign_in_test_detail
}  // namespace kerbonix
