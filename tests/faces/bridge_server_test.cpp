/*
 * Runs a real BridgeServer on a loopback port inside the test process and checks what a browser
 * would meet: which requests are let in, how answers and errors are wrapped, how events stream and
 * how the server stops. The fixture gives the server a command handler that records or holds
 * calls, so a test can check that a refused request reached no command as well as its status.
 * Plain requests go through httplib; Wire speaks raw TCP where framing, duplicate headers or the
 * moment of closing matter. Server threads and the test thread share the recorded calls under one
 * mutex.
 */
#include <arpa/inet.h>
#include <dirent.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "platform/assets.hpp"
#include "app/faces/bridge/bridge_server.hpp"

namespace kerbonix::faces::bridge {
namespace {

using namespace platform;
using namespace std::chrono_literals;

// A header's value in a response head, the name matched ignoring case.
std::optional<std::string> header_in(std::string_view head, std::string_view name) {
  // The first line break ends the status line, so the search begins with the first header.
  std::size_t at = head.find("\r\n");
  while (at != std::string_view::npos && at + 2 < head.size()) {
    std::size_t end = head.find("\r\n", at + 2);
    std::string_view line = head.substr(at + 2, end == std::string_view::npos ? end : end - at - 2);
    auto colon = line.find(':');
    // The lengths are compared first, so a name that is a mere prefix of the header does not
    // match, and strncasecmp stays inside the line.
    if (colon == name.size() && strncasecmp(line.data(), name.data(), name.size()) == 0) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      // The first match wins; a repeated header is not noticed here.
      return std::string(value);
    }
    at = end;
  }
  return std::nullopt;
}

// One TCP connection driven by hand, for what httplib::Client hides: several
// requests on one connection, duplicate or missing headers, requests sent in
// part or not at all.
class Wire {
 public:
  struct Answer {
    int status = 0;
    std::string head;
    std::string body;
  };

  explicit Wire(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // Bounds every read, so a server that never answers fails the test instead of hanging it.
    timeval timeout{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Kept as a flag instead of asserted, because a test of the stopped server expects that
    // connecting may fail.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Wire() { ::close(fd_); }
  Wire(const Wire&) = delete;
  Wire& operator=(const Wire&) = delete;

  bool connected() const { return connected_; }

  // The client's port tells this connection from the others on the server's port; server_end_of()
  // searches by it.
  int local_port() const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
  }

  // False once the server has closed the connection.
  bool send(std::string_view data) {
    while (!data.empty()) {
      // The kernel may take just part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
      // closed connection into an error instead of a SIGPIPE that would end the test process.
      ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // The status line and headers of the next answer.
  std::optional<Answer> receive_head() {
    std::size_t end;
    // Looks in the buffer before reading, since an earlier read may already have brought in this
    // answer.
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return std::nullopt;
    }
    Answer answer;
    // Keeps the line break of the last header, so that header_in() sees complete lines, while the
    // erase below also drops the blank line and leaves the buffer at the body.
    answer.head = buffer_.substr(0, end + 2);
    buffer_.erase(0, end + 4);
    // "HTTP/1.1 200" has 12 characters and its status starts at offset 9; a shorter head has no
    // full status to read.
    if (answer.head.size() < 12) return std::nullopt;
    answer.status = std::atoi(answer.head.c_str() + 9);
    return answer;
  }

  // The next answer, whose body is framed by Content-Length.
  std::optional<Answer> receive() {
    auto answer = receive_head();
    if (!answer) return std::nullopt;
    auto length = header_in(answer->head, "Content-Length");
    // Without a Content-Length the body is taken as empty, so event streams are read with
    // receive_head() instead.
    std::size_t size = length ? std::stoul(*length) : 0;
    while (buffer_.size() < size) {
      if (!fill()) return std::nullopt;
    }
    answer->body = buffer_.substr(0, size);
    // Bytes past the body belong to the next answer and stay for the next call.
    buffer_.erase(0, size);
    return answer;
  }

  // Whether the server closes the connection within `within`, reading past anything it sends.
  bool closed_by_server(std::chrono::milliseconds within) {
    auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Covers a time-out as well as an interrupted poll; the loop condition decides whether time
      // is left.
      if (::poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) continue;
      char chunk[4096];
      // What is read here is thrown away and does not reach the buffer, so an answer that matters
      // must be received before this is called.
      ssize_t got = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
      // Zero bytes is an orderly close; an error such as a reset counts as closed too. The
      // would-block errors merely mean that there was nothing to read.
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
    }
    return false;
  }

 private:
  bool fill() {
    char chunk[4096];
    // Waits up to the 10 s set in the constructor; a close, an error and a time-out all give
    // false.
    ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  int fd_;
  bool connected_ = false;
  // Bytes received but not yet handed out as part of an answer.
  std::string buffer_;
};

// The socket this process holds for the server end of the connection from `client_port`.
int server_end_of(int server_port, int client_port) {
  // The server runs in a thread of the test process, so both ends of a connection are among this
  // process's descriptors.
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  int found = -1;
  while (dirent* entry = ::readdir(dir)) {
    // The entries "." and ".." turn into 0 and are skipped along with standard input; the
    // descriptor of the listing itself is skipped too.
    int fd = std::atoi(entry->d_name);
    if (fd <= 0 || fd == ::dirfd(dir)) continue;
    sockaddr_in local{}, peer{};
    socklen_t local_len = sizeof local, peer_len = sizeof peer;
    // Fails for descriptors that are not sockets, such as open files.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0 || local.sin_family != AF_INET) {
      continue;
    }
    // A listening socket has no peer and drops out here.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) continue;
    // The client's own end carries the same two ports the other way round, so both have to match
    // in this direction.
    if (ntohs(local.sin_port) == server_port && ntohs(peer.sin_port) == client_port) found = fd;
  }
  ::closedir(dir);
  return found;
}

// A bridge on a free port whose commands are recorded instead of run: "echo"
// answers with its arguments, "echo_text" with them written as text with a
// space each side (which only a pass-through keeps), "refuse" fails with a
// message, "hold" answers only once the test lets it go (release_held()),
// "explode" throws while starting, and any other name is unknown.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler's result says whether the name is known: false makes the server answer that the
    // command was not found. True means the call was taken, even if its answer comes later through
    // respond.
    server_ = std::make_unique<BridgeServer>([this](std::string name, app::CommandArgs args, app::Responder respond) {
      if (name == "explode") throw std::runtime_error("The disk is on fire.");
      if (name == "hold") {
        std::lock_guard lock(mutex_);
        // Keeps the responder beyond the handler's return; the call stays open until
        // release_held() uses it.
        held_.push_back(std::move(respond));
        held_changed_.notify_all();
        return true;
      }
      // Unknown names return before the recording below, and "hold" and "explode" have left
      // already, so calls() lists the echo and refuse commands alone.
      if (name != "echo" && name != "echo_text" && name != "refuse") return false;
      {
        // The lock ends before respond is called, so the answer is not made while the mutex is
        // held.
        std::lock_guard lock(mutex_);
        calls_.push_back(name);
      }
      if (name == "echo") {
        respond(true, args.to_json());
      } else if (name == "echo_text") {
        respond(true, services::RawJsonText{" " + services::answer_text(args.to_json()) + " "});
      } else {
        respond(false, Json("Listing not found."));
      }
      return true;
    }, limits_);
    // Port 0 lets the system choose a free one. Binding comes before the serving thread starts, so
    // port_ is set before any test uses it.
    auto port = server_->bind(0);
    ASSERT_TRUE(port) << port.error();
    port_ = *port;
    // run() keeps its thread for as long as the server serves, so it gets one of its own.
    serving_ = std::thread([this] { (void)server_->run(); });
  }

  void TearDown() override {
    // Ends run(), without which the join would wait for good. One test has called stop() by then,
    // so a second call must be harmless.
    server_->stop();
    serving_.join();
  }

  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // Whether `n` calls of "hold" are running.
  bool holding(std::size_t n) {
    std::unique_lock lock(mutex_);
    // Gives false if the calls have not arrived within 10 s. A test waits on this before it stops
    // the server, so that the stop meets a running command.
    return held_changed_.wait_for(lock, 10s, [&] { return held_.size() >= n; });
  }

  // Answers every held call with {"released":true}, from the command's own thread as a command would.
  void release_held() {
    std::vector<app::Responder> held;
    {
      std::lock_guard lock(mutex_);
      // Takes the responders out under the lock and answers after it is released. Calling this
      // with nothing held does nothing.
      held.swap(held_);
    }
    for (auto& respond : held) respond(true, Json{{"released", true}});
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  httplib::Headers invoke_headers() const { return {{"X-Kerbonix-Token", server_->token()}}; }

  // A command call as a browser on this machine sends it, keeping the connection open.
  std::string call_text(std::string_view command, std::string_view body) const {
    // Content-Length counts the bytes of the body. No Connection header is sent, so under HTTP/1.1
    // the connection stays open for the next call.
    return fmt::format(
        "POST /invoke/{} HTTP/1.1\r\nHost: {}\r\nX-Kerbonix-Token: {}\r\nContent-Type: application/json\r\n"
        "Content-Length: {}\r\n\r\n{}",
        command, host(), server_->token(), body.size(), body);
  }

  std::string events_text() const {
    // The token goes in the query because a browser's EventSource cannot set headers of its own.
    return fmt::format("GET /events?token={} HTTP/1.1\r\nHost: {}\r\nAccept: text/event-stream\r\n\r\n",
                       server_->token(), host());
  }

  // An authorised call on a connection of its own: answered within `bound`?
  ::testing::AssertionResult answers_a_call_within(std::chrono::seconds bound) const {
    auto started = std::chrono::steady_clock::now();
    httplib::Client client("127.0.0.1", port_);
    // Twice the 5 s bound the tests use, so an answer that is merely late is reported with its
    // time and not as missing.
    client.set_connection_timeout(10s);
    client.set_read_timeout(10s);
    auto res = client.Post("/invoke/echo", invoke_headers(), R"({"ping":1})", "application/json");
    auto took = std::chrono::steady_clock::now() - started;
    if (!res) return ::testing::AssertionFailure() << "the call got no answer: " << httplib::to_string(res.error());
    if (res->status != 200 || res->body != R"({"ok":true,"value":{"ping":1}})") {
      return ::testing::AssertionFailure() << "the call was answered " << res->status << " " << res->body;
    }
    // The time includes opening the connection, which is where a server busy with other
    // connections would show its delay.
    if (took > bound) {
      return ::testing::AssertionFailure()
             << "the call took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }
    return ::testing::AssertionSuccess();
  }

  // Handed to the server in SetUp, so a derived fixture has to change the limits in its
  // constructor.
  BridgeLimits limits_;
  std::unique_ptr<BridgeServer> server_;
  int port_ = 0;
  std::thread serving_;
  // Guards calls_ and held_, which server threads fill while the test thread reads them.
  std::mutex mutex_;
  std::condition_variable held_changed_;
  std::vector<std::string> calls_;
  std::vector<app::Responder> held_;
};

TEST_F(BridgeTest, PrintsAnAddressWithAFreshLongToken) {
  EXPECT_EQ(server_->page_url(), "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + server_->token());
  // 64 hex digits stand for 32 bytes.
  EXPECT_EQ(server_->token().size(), 64u);
  EXPECT_EQ(server_->token().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(random_token(), random_token());
}

TEST_F(BridgeTest, RefusesCommandCallsWithoutTheRightTokenHostAndOrigin) {
  std::string token = server_->token();
  std::string wrong = token;
  // Changes the last digit alone, so length and the first 63 digits are right and only a full
  // comparison refuses it.
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  std::string port = std::to_string(port_);
  struct Case {
    const char* what;
    std::string path;
    httplib::Headers headers;
  } cases[] = {
      {"no token", "/invoke/echo", {}},
      {"wrong token", "/invoke/echo", {{"X-Kerbonix-Token", wrong}}},
      {"token cut short", "/invoke/echo", {{"X-Kerbonix-Token", token.substr(0, 32)}}},
      {"token in the query only", "/invoke/echo?token=" + token, {}},
      {"foreign host", "/invoke/echo", {{"X-Kerbonix-Token", token}, {"Host", "evil.example:" + port}}},
      {"our host on another port", "/invoke/echo", {{"X-Kerbonix-Token", token}, {"Host", "127.0.0.1:1"}}},
      {"foreign origin", "/invoke/echo", {{"X-Kerbonix-Token", token}, {"Origin", "http://evil.example"}}},
      {"origin on another port", "/invoke/echo", {{"X-Kerbonix-Token", token}, {"Origin", "http://127.0.0.1:1"}}},
      {"opaque origin", "/invoke/echo", {{"X-Kerbonix-Token", token}, {"Origin", "null"}}},
      {"https origin", "/invoke/echo", {{"X-Kerbonix-Token", token}, {"Origin", "https://127.0.0.1:" + port}}},
  };
  httplib::Client client("127.0.0.1", port_);
  for (const auto& c : cases) {
    auto res = client.Post(c.path.c_str(), c.headers, "{}", "application/json");
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, 403) << c.what;
  }
  // The status does not prove it: a command could have run before the refusal was sent.
  EXPECT_TRUE(calls().empty()) << "a refused call reached a command";

  // Both names of the loopback address count as the page's own origin, given the right port.
  for (const char* origin : {"http://127.0.0.1:", "http://localhost:"}) {
    auto headers = invoke_headers();
    headers.emplace("Origin", origin + port);
    auto res = client.Post("/invoke/echo", headers, "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << origin;
  }
  auto by_name = invoke_headers();
  by_name.emplace("Host", "localhost:" + port);
  auto res = client.Post("/invoke/echo", by_name, "{}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // Two accepted origins and one accepted Host make three.
  EXPECT_EQ(calls().size(), 3u);
}

TEST_F(BridgeTest, AnswersCommandCallsAsOkValueOrError) {
  httplib::Client client("127.0.0.1", port_);
  // A null answer leaves the body unchecked. An empty body counts as no arguments and becomes {}.
  // A command that fails or is unknown still answers 200 with ok false, while a body that cannot
  // be used as arguments gives 400.
  struct Case {
    const char* path;
    const char* body;
    int status;
    const char* answer;
  } cases[] = {
      {"/invoke/echo", R"({"listingId":"a1","photoIds":[1,2]})", 200,
       R"({"ok":true,"value":{"listingId":"a1","photoIds":[1,2]}})"},
      {"/invoke/echo", "", 200, R"({"ok":true,"value":{}})"},
      {"/invoke/refuse", "{}", 200, R"({"ok":false,"error":"Listing not found."})"},
      {"/invoke/List_jobs", "{}", 200, R"({"ok":false,"error":"Command List_jobs not found"})"},
      {"/invoke/echo", "{not json", 400, nullptr},
      {"/invoke/echo", "[1,2]", 400, R"({"ok":false,"error":"The arguments must be a JSON object."})"},
  };
  for (const auto& c : cases) {
    auto res = client.Post(c.path, invoke_headers(), c.body, "application/json");
    ASSERT_TRUE(res) << c.path << " " << c.body;
    EXPECT_EQ(res->status, c.status) << c.path << " " << c.body;
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    if (c.answer) {
      EXPECT_EQ(res->body, c.answer) << c.path << " " << c.body;
    }
  }
  // The two bad bodies never reached the command.
  EXPECT_EQ(calls(), (std::vector<std::string>{"echo", "echo", "refuse"}));
}

// Bodies that once crashed the server (nesting that commands copy level by
// level), ended the call with an empty 500 (a number past the double range) or
// were read only up to a NUL byte: each is refused with a message instead.
TEST_F(BridgeTest, ArgumentsThatCannotBeReadSafelyAreRefusedWithAMessage) {
  httplib::Client client("127.0.0.1", port_);
  constexpr std::size_t kDepth = 100'000;
  // The columns can be counted. The text up to the first bracket is 7 characters and its object is
  // level 1, so the 128th bracket opens level 129 at column 7 + 128 = 135. In the second body the
  // last digit of 1e400 is column 10. In the third the object ends at column 13 and the NUL is
  // column 14.
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {R"({"key":)" + std::string(kDepth, '[') + std::string(kDepth, ']') + R"(,"value":"x"})",
       "The arguments nest arrays and objects more than 128 levels deep (at line 1 column 135). Send them with at "
       "most 128 levels of nesting."},
      {R"({"x":1e400})",
       "The arguments hold a number too large to use (at line 1 column 10). Send numbers between -1.7e308 and "
       "1.7e308."},
      {std::string(R"({"query":"x"})") + '\0' + R"(,"listingId":"other"})",
       "The arguments have more text after the JSON object (at line 1 column 14). Send exactly one JSON object and "
       "nothing after it."},
  };
  for (const auto& c : cases) {
    auto res = client.Post("/invoke/echo", invoke_headers(), c.body, "application/json");
    ASSERT_TRUE(res) << c.error;
    EXPECT_EQ(res->status, 400) << c.error;
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(res->body, R"({"ok":false,"error":")" + c.error + R"("})");
  }
  EXPECT_TRUE(calls().empty()) << "a refused body reached a command";
}

TEST_F(BridgeTest, AnAnswerWrittenAsTextGoesIntoTheEnvelopeAsItCame) {
  httplib::Client client("127.0.0.1", port_);
  std::string large;
  // Each round adds 8 bytes of UTF-8, 800,000 in all, with characters of two and four bytes and
  // two that JSON must escape.
  for (int i = 0; i < 100'000; ++i) large += "é🎸\"\\";
  for (const Json& args : {Json{{"listingId", "a1"}, {"photoIds", {1, 2}}}, Json::object(), Json{{"large", large}}}) {
    // Written by the same function the fixture's echo_text uses, so the expected bytes are known
    // exactly.
    const std::string body = services::answer_text(args);
    auto as_value = client.Post("/invoke/echo", invoke_headers(), body, "application/json");
    auto as_text = client.Post("/invoke/echo_text", invoke_headers(), body, "application/json");
    ASSERT_TRUE(as_value && as_text);
    EXPECT_EQ(as_text->status, 200);
    EXPECT_EQ(as_text->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(as_value->body, R"({"ok":true,"value":)" + body + "}");
    // The space on each side survives only if the text is copied into the envelope; parsing and
    // writing it again would drop them.
    EXPECT_EQ(as_text->body, R"({"ok":true,"value": )" + body + " }");
  }
}

TEST_F(BridgeTest, ThePageNeedsTheTokenAndHandsItOnAsACookie) {
  httplib::Client client("127.0.0.1", port_);
  EXPECT_EQ(client.Get("/")->status, 403);
  EXPECT_EQ(client.Get("/?token=0123")->status, 403);
  // The page's files are closed as well, not just the page.
  EXPECT_EQ(client.Get("/bridge.js")->status, 403);

  auto page = client.Get(("/?token=" + server_->token()).c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  std::string cookie = page->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos);

  // The page's own files come with the cookie the page load set.
  std::string pair = cookie.substr(0, cookie.find(';'));
  // Another cookie stands in front, so the server has to find its own among several.
  auto script = client.Get("/bridge.js", {{"Cookie", "other=1; " + pair}});
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  EXPECT_EQ(script->body, asset_bytes(find_asset("/bridge.js")));
  // The last character becomes x, which is no hex digit, while the length stays the same.
  auto forged = client.Get("/bridge.js", {{"Cookie", pair.substr(0, pair.size() - 1) + "x"}});
  EXPECT_EQ(forged->status, 403);
}

TEST_F(BridgeTest, ThePageCookieOpensThePageFilesOnlyAndIsNotTheToken) {
  // Cookies are not kept apart by port: any other server on 127.0.0.1 that the
  // browser visits receives this one, so it must not be worth a command.
  httplib::Client client("127.0.0.1", port_);
  auto page = client.Get(("/?token=" + server_->token()).c_str());
  ASSERT_TRUE(page);
  std::string cookie = page->get_header_value("Set-Cookie");
  std::string pair = cookie.substr(0, cookie.find(';'));
  std::string value = pair.substr(pair.find('=') + 1);
  ASSERT_EQ(value.size(), 64u) << cookie;
  // Searches the whole header, attributes included, for the token.
  EXPECT_EQ(cookie.find(server_->token()), std::string::npos) << cookie;

  // Shows that the cookie is good, so the refusals below are due to what is asked for and not to a
  // broken cookie.
  EXPECT_EQ(client.Get("/style.css", {{"Cookie", pair}})->status, 200);
  struct Case {
    const char* what;
    const char* method;
    std::string path;
    httplib::Headers headers;
  } cases[] = {
      {"a command with the cookie", "POST", "/invoke/echo", {{"Cookie", pair}}},
      {"a command with the cookie's value as the token", "POST", "/invoke/echo",
       {{"Cookie", pair}, {"X-Kerbonix-Token", value}}},
      {"the event stream with the cookie", "GET", "/events", {{"Cookie", pair}}},
      {"the event stream with the cookie's value as the token", "GET", "/events?token=" + value, {}},
  };
  for (const auto& c : cases) {
    auto res = std::string(c.method) == "POST" ? client.Post(c.path.c_str(), c.headers, "{}", "application/json")
                                               : client.Get(c.path.c_str(), c.headers);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, 403) << c.what;
  }
  EXPECT_TRUE(calls().empty());
}

TEST_F(BridgeTest, UnknownPathsGetThePageCompressedOnlyWhenAccepted) {
  httplib::Client client("127.0.0.1", port_);
  // Leaves the body as it was sent; httplib would otherwise unpack it and the gzip bytes could not
  // be compared.
  client.set_decompress(false);
  const EmbeddedAsset& page = find_asset("/index.html");
  // No embedded file has this path. The server answers with index.html, so a page address can be
  // opened directly.
  std::string path = "/listings/42/photos?token=" + server_->token();

  auto plain = client.Get(path.c_str(), {{"Accept-Encoding", "identity"}});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 200);
  EXPECT_FALSE(plain->has_header("Content-Encoding"));
  EXPECT_EQ(plain->body, asset_bytes(page));
  EXPECT_EQ(plain->get_header_value("Content-Type"), page.mime);

  auto zipped = client.Get(path.c_str(), {{"Accept-Encoding", "gzip, deflate, br"}});
  ASSERT_TRUE(zipped);
  EXPECT_EQ(zipped->get_header_value("Content-Encoding"), "gzip");
  EXPECT_EQ(zipped->get_header_value_count("Content-Encoding"), 1u) << "compressed twice";
  // Equal to the stored gzip data byte for byte, so it is sent as embedded and not compressed
  // anew.
  EXPECT_EQ(zipped->body, std::string(reinterpret_cast<const char*>(page.gzip_data), page.gzip_size));
}

TEST_F(BridgeTest, StreamsPublishedEventsToConnectedPages) {
  std::mutex m;
  std::condition_variable cv;
  std::string received;
  bool connected = false;
  std::thread reader([&] {
    httplib::Client client("127.0.0.1", port_);
    client.Get(("/events?token=" + server_->token()).c_str(), [&](const char* data, std::size_t size) {
      std::lock_guard lock(m);
      received.append(data, size);
      // Set by the first bytes to arrive, so the server has to send something when a stream opens,
      // before any event. Publishing earlier could miss a page that is not connected yet.
      connected = true;
      cv.notify_all();
      // Returning false makes httplib end the request, which ends the thread once the event has
      // arrived.
      return received.find("\"listings:changed\"") == std::string::npos;
    });
  });
  {
    std::unique_lock lock(m);
    // Not an ASSERT: leaving the test before the join would destroy a running thread and end the
    // process.
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return connected; }));
  }
  Json payload = Json::object();
  payload["listing_id"] = "a1";
  server_->publish("listings:changed", payload);
  reader.join();
  // The blank line at the end belongs to the event-stream format: it tells the browser that the
  // event is complete.
  EXPECT_NE(received.find("data: {\"event\":\"listings:changed\",\"payload\":{\"listing_id\":\"a1\"}}\n\n"),
            std::string::npos)
      << received;

  httplib::Client client("127.0.0.1", port_);
  EXPECT_EQ(client.Get("/events")->status, 403);
}

TEST_F(BridgeTest, ManyCallsShareOneConnectionAndLeaveWithoutWaiting) {
  Wire wire(port_);
  ASSERT_TRUE(wire.connected());
  for (int i = 0; i < 20; ++i) {
    // The doubled braces are fmt's way of writing one, so call 3 sends {"n":3}.
    ASSERT_TRUE(wire.send(call_text("echo", fmt::format(R"({{"n":{}}})", i)))) << "call " << i;
    auto answer = wire.receive();
    ASSERT_TRUE(answer) << "the connection ended after " << i << " calls";
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, fmt::format(R"({{"ok":true,"value":{{"n":{}}}}})", i));
  }
  // Without TCP_NODELAY a small answer can wait for the client's delayed ACK.
  int server_end = server_end_of(port_, wire.local_port());
  ASSERT_GE(server_end, 0) << "the server's end of the connection was not found";
  int nodelay = 0;
  socklen_t size = sizeof nodelay;
  ASSERT_EQ(::getsockopt(server_end, IPPROTO_TCP, TCP_NODELAY, &nodelay, &size), 0);
  // Read from the server's own socket, because the option is set per end and cannot be seen from
  // the client.
  EXPECT_EQ(nodelay, 1);
  EXPECT_EQ(calls().size(), 20u);
}

TEST_F(BridgeTest, IdleAndSlowStrangersDoNotHoldUpAnAuthorisedCall) {
  constexpr int kStrangers = 200;
  for (bool dribbling : {false, true}) {
    SCOPED_TRACE(dribbling ? "strangers sending their headers a line at a time" : "strangers sending nothing");
    std::vector<std::unique_ptr<Wire>> strangers;
    for (int i = 0; i < kStrangers; ++i) {
      strangers.push_back(std::make_unique<Wire>(port_));
      ASSERT_TRUE(strangers.back()->connected());
      // The blank line that would end the headers is left out, so the request stays unfinished
      // however much follows.
      if (dribbling) strangers.back()->send("GET / HTTP/1.1\r\nHost: " + host() + "\r\n");
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::vector<std::thread> dribblers;
    if (dribbling) {
      for (int t = 0; t < 4; ++t) {
        dribblers.emplace_back([&, t] {
          std::unique_lock lock(m);
          while (!cv.wait_for(lock, 1s, [&] { return done; })) {
            // Four threads share the strangers: thread 1 takes 1, 5, 9 and so on, and sends each
            // one a line about once a second.
            for (int i = t; i < kStrangers; i += 4) strangers[i]->send("X-Slow: 1\r\n");
          }
        });
      }
    }
    // An EXPECT, so that the threads below are still told to finish and joined when the call is
    // too slow.
    EXPECT_TRUE(answers_a_call_within(5s));
    {
      std::lock_guard lock(m);
      done = true;
    }
    cv.notify_all();
    for (auto& t : dribblers) t.join();
  }
}

TEST_F(BridgeTest, EventStreamsHaveABoundedSetOfTheirOwn) {
  std::vector<std::unique_ptr<Wire>> streams;
  int refused = 0;
  for (int i = 0; i < 32; ++i) {
    auto wire = std::make_unique<Wire>(port_);
    ASSERT_TRUE(wire->send(events_text())) << i;
    auto head = wire->receive_head();
    ASSERT_TRUE(head) << "stream " << i << " got no answer";
    if (head->status == 200) {
      EXPECT_EQ(header_in(head->head, "Content-Type"), "text/event-stream");
      // Keeping the Wire keeps its place taken; a refused one closes at the end of its round.
      streams.push_back(std::move(wire));
      continue;
    }
    ++refused;
    EXPECT_EQ(head->status, 503) << head->head;
    EXPECT_EQ(header_in(head->head, "Content-Type"), "application/json");
  }
  EXPECT_EQ(streams.size(), kMaxEventStreams);
  // The loop has to ask for more streams than the limit for this to test a refusal.
  EXPECT_EQ(refused, 32 - static_cast<int>(kMaxEventStreams));
  // With the streams full, an ordinary call still gets through, so they do not use up its places.
  EXPECT_TRUE(answers_a_call_within(5s));

  // A page that goes away gives its place to the next one.
  ASSERT_FALSE(streams.empty());
  // Destroys the Wire, which closes its socket.
  streams.pop_back();
  bool reopened = false;
  // The server may notice the closed stream a little later, so the test keeps trying for up to 5
  // s.
  for (auto until = std::chrono::steady_clock::now() + 5s; !reopened && std::chrono::steady_clock::now() < until;) {
    Wire wire(port_);
    wire.send(events_text());
    auto head = wire.receive_head();
    reopened = head && head->status == 200;
    if (!reopened) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(reopened);
}

TEST_F(BridgeTest, RefusesARequestWithoutExactlyOneHost) {
  std::string ours = "Host: " + host() + "\r\n";
  std::string foreign = "Host: evil.example\r\n";
  // The token is right in these requests, so the number of Host headers is what decides. Even two
  // equal ones are refused, and with 400, not the 403 that a single foreign host gets.
  struct Case {
    const char* what;
    std::string hosts;
  } cases[] = {
      {"ours, then a foreign one", ours + foreign},
      {"a foreign one, then ours", foreign + ours},
      {"ours twice", ours + ours},
      {"none", ""},
  };
  for (const auto& c : cases) {
    Wire wire(port_);
    wire.send(fmt::format("POST /invoke/echo HTTP/1.1\r\n{}X-Kerbonix-Token: {}\r\nContent-Length: 2\r\n\r\n{{}}",
                          c.hosts, server_->token()));
    auto answer = wire.receive();
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(answer->status, 400) << c.what;
  }
  EXPECT_TRUE(calls().empty()) << "a refused call reached a command";
}

TEST_F(BridgeTest, EveryErrorIsJsonWithAMessage) {
  std::string token = "X-Kerbonix-Token: " + server_->token() + "\r\n";
  std::string ours = "Host: " + host() + "\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
    const char* message;  // when the exact words matter
  } cases[] = {
      {"a command that throws", "POST /invoke/explode HTTP/1.1\r\n" + ours + token + "Content-Length: 2\r\n\r\n{}",
       500, "The disk is on fire."},
      {"no token", "POST /invoke/echo HTTP/1.1\r\n" + ours + "Content-Length: 2\r\n\r\n{}", 403, nullptr},
      {"two hosts", "POST /invoke/echo HTTP/1.1\r\n" + ours + ours + token + "Content-Length: 2\r\n\r\n{}", 400,
       nullptr},
      {"no such route",
       "POST /nowhere?token=" + server_->token() + " HTTP/1.1\r\n" + ours + "Content-Length: 2\r\n\r\n{}", 404,
       nullptr},
      {"not HTTP", "HELLO\r\n\r\n", 400, nullptr},
  };
  for (const auto& c : cases) {
    // A connection for each case, as the server may close one after an error.
    Wire wire(port_);
    wire.send(c.request);
    auto answer = wire.receive();
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(answer->status, c.status) << c.what;
    EXPECT_EQ(header_in(answer->head, "Content-Type"), "application/json") << c.what;
    EXPECT_EQ(header_in(answer->head, "Cache-Control"), "no-store") << c.what;
    // With exceptions off, a body that is not JSON comes back as a discarded value and fails the
    // next check instead of throwing.
    auto body = Json::parse(answer->body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << c.what << ": " << answer->body;
    // The default is true, so an answer without "ok" fails as well.
    EXPECT_EQ(body.value("ok", true), false) << c.what;
    ASSERT_TRUE(body["error"].is_string()) << c.what << ": " << answer->body;
    EXPECT_FALSE(body["error"].get<std::string>().empty()) << c.what;
    if (c.message) {
      EXPECT_EQ(body["error"], c.message) << c.what;
    }
  }
}

// A bridge that stops takes nothing more but answers what it took: a caller
// that saw its connection close would call again, and an import would then
// add every photo twice.
TEST_F(BridgeTest, AStoppingBridgeAnswersTheCallsItTookAndClosesTheRest) {
  // Sets up connections in four states before the stop: an open event stream, an idle one whose
  // call was answered, one whose command is running, and one whose answer is still being sent.
  Wire stream(port_);
  ASSERT_TRUE(stream.send(events_text()));
  ASSERT_TRUE(stream.receive_head());
  Wire idle(port_);
  ASSERT_TRUE(idle.send(call_text("echo", "{}")));
  ASSERT_TRUE(idle.receive());
  Wire calling(port_);
  ASSERT_TRUE(calling.send(call_text("hold", "{}")));
  ASSERT_TRUE(holding(1));
  // An answer larger than the sockets hold, which a caller reads late.
  const std::string large = fmt::format(R"({{"text":"{}"}})", std::string(8 * 1024 * 1024, 'a'));
  Wire reading_late(port_);
  ASSERT_TRUE(reading_late.send(call_text("echo", large)));
  // Waits for two recorded calls, the idle connection's echo and this one; "hold" is not recorded.
  // Without the wait the stop could come before the large call was taken.
  for (auto give_up = std::chrono::steady_clock::now() + 10s;
       calls().size() < 2 && std::chrono::steady_clock::now() < give_up;) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(calls().size(), 2u) << "the large call never reached its command";

  server_->stop_taking_requests();
  // The page's event stream and the idle connection end; no one new gets in.
  EXPECT_TRUE(stream.closed_by_server(2s));
  EXPECT_TRUE(idle.closed_by_server(2s));
  Wire late(port_);
  // Any of the three steps may be the one that fails: the system can still complete a connection
  // that the server no longer serves.
  EXPECT_FALSE(late.connected() && late.send(call_text("echo", "{}")) && late.receive()) << "a call got in";

  auto whole = reading_late.receive();
  ASSERT_TRUE(whole) << "the answer on its way was cut";
  EXPECT_EQ(whole->body, R"({"ok":true,"value":)" + large + "}");
  EXPECT_TRUE(reading_late.closed_by_server(2s));

  // The call still running keeps its connection until its answer is written.
  EXPECT_FALSE(calling.closed_by_server(300ms));
  // The stop has begun, yet the answer given now must still reach its caller.
  release_held();
  auto answer = calling.receive();
  ASSERT_TRUE(answer) << "the running call was not answered";
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, R"({"ok":true,"value":{"released":true}})");
  // Tells the client not to send another call on this connection.
  EXPECT_EQ(header_in(answer->head, "Connection"), "close");
  EXPECT_TRUE(calling.closed_by_server(2s));
}

// A call still running when the stop's time is up is told so, in the shape
// of every error, rather than left with a closed connection.
TEST_F(BridgeTest, ACallTheStopCutsShortIsAnsweredThatKerbonixStopped) {
  Wire calling(port_);
  ASSERT_TRUE(calling.send(call_text("hold", "{}")));
  // Without this wait the stop could arrive before the command had been taken, which is a
  // different case.
  ASSERT_TRUE(holding(1));
  server_->stop();
  auto answer = calling.receive();
  ASSERT_TRUE(answer) << "the call was closed without an answer";
  // The status sets this apart from a command's own failure, which comes with 200.
  EXPECT_EQ(answer->status, 503);
  EXPECT_EQ(header_in(answer->head, "Content-Type"), "application/json");
  EXPECT_EQ(header_in(answer->head, "Connection"), "close");
  EXPECT_EQ(answer->body, R"({"ok":false,"error":"Kerbonix stopped before hold finished. What it left is taken up at )"
                          R"(the next start: start Kerbonix again and check what the command did before you call it )"
                          R"(again."})");
  EXPECT_TRUE(calling.closed_by_server(3s));
  // Its answer, when it comes, goes nowhere.
  release_held();
}

// The same bridge with limits small enough to reach in a test.
class TightBridgeTest : public BridgeTest {
 protected:
  // Set in the constructor because BridgeTest::SetUp, which runs after it, passes the limits to
  // the server.
  TightBridgeTest() {
    limits_.header_timeout = 300ms;
    limits_.body_timeout = 300ms;
    limits_.max_waiting_connections = 8;
  }
};

TEST_F(TightBridgeTest, ARequestThatDoesNotArriveInTimeEndsItsConnection) {
  // None of these requests is ever completed. The body case announces 1000 bytes but sends about
  // one every 50 ms, roughly 100 in the 5 s allowed, so it cannot finish by itself.
  struct Case {
    const char* what;
    std::string start;
    std::string trickle;
  } cases[] = {
      {"nothing sent", "", ""},
      {"headers a line at a time", "GET / HTTP/1.1\r\n", "X-Slow: 1\r\n"},
      {"a body a byte at a time",
       fmt::format("POST /invoke/echo HTTP/1.1\r\nHost: {}\r\nX-Kerbonix-Token: {}\r\nContent-Length: 1000\r\n\r\n{{",
                   host(), server_->token()),
       " "},
  };
  for (const auto& c : cases) {
    Wire wire(port_);
    wire.send(c.start);
    // Keeps sending well inside the time-out: only the deadline for the whole part can end it.
    bool closed = false;
    for (auto until = std::chrono::steady_clock::now() + 5s; !closed && std::chrono::steady_clock::now() < until;) {
      if (!c.trickle.empty()) wire.send(c.trickle);
      // Also paces the loop: while the connection is open, each round takes about 50 ms against a
      // time-out of 300 ms.
      closed = wire.closed_by_server(50ms);
    }
    EXPECT_TRUE(closed) << c.what;
  }
  EXPECT_TRUE(calls().empty());
}

TEST_F(TightBridgeTest, TheOldestStrangerMakesRoomAndThePageKeepsItsConnection) {
  // This connection is the oldest, but it has had an authorised call answered before the strangers
  // arrive.
  Wire page(port_);
  ASSERT_TRUE(page.send(call_text("echo", "{}")));
  ASSERT_TRUE(page.receive());

  std::vector<std::unique_ptr<Wire>> strangers;
  for (int i = 0; i < 12; ++i) strangers.push_back(std::make_unique<Wire>(port_));
  // Twelve strangers against a limit of 8 leave four too many, and the ones that came first have
  // to go.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(strangers[i]->closed_by_server(5s)) << "stranger " << i;
  // The four closed made room for the last four; the eight after them wait on.
  for (int i = 4; i < 12; ++i) EXPECT_FALSE(strangers[i]->closed_by_server(0ms)) << "stranger " << i;

  // The page is older than the strangers that were closed, so age alone does not decide who makes
  // room.
  ASSERT_TRUE(page.send(call_text("echo", R"({"again":true})")));
  auto again = page.receive();
  ASSERT_TRUE(again) << "the page's connection was closed to make room";
  EXPECT_EQ(again->body, R"({"ok":true,"value":{"again":true}})");
}

}  // namespace
}  // namespace kerbonix::faces::bridge
