#include "app/faces/bridge/bridge_server.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "app/invoke_args.hpp"
#include "core/memory.hpp"
#include "platform/assets.hpp"

// The bridge handles its connections itself on Asio rather than through
// cpp-httplib: httplib gives every connection a pool thread from accept to
// close, reads headers with a per-read time-out only (a byte every few seconds
// holds a thread for ever), queues without bound and can't look at a
// connection before its headers are in. Here a waiting connection costs a
// socket and a timer, never a thread.

namespace kerbonix::faces::bridge {

using namespace platform;
using asio::ip::tcp;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kTokenBytes = 32;
// A page that stops reading its event stream is dropped (it reconnects by
// itself) rather than letting its queue grow without bound.
constexpr std::size_t kMaxQueuedEvents = 4096;
constexpr auto kEventKeepAliveInterval = std::chrono::seconds(15);
// Cookies are not kept apart by port, so other local servers' cookies come along.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;
// After an answer that ends the connection, what the client still sends is
// read and dropped for a moment, so it sees the answer rather than a reset.
constexpr auto kLingerTimeout = std::chrono::seconds(2);
constexpr std::size_t kMaxLingerBytes = 1024 * 1024;
// Accepting fails while the process is out of descriptors: try again shortly
// instead of spinning.
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(100);
// Once a stop has given the commands their time, what is still being written
// or lingering gets this much longer before its connection closes.
constexpr auto kLastAnswersTimeout = std::chrono::seconds(2);

constexpr std::string_view kDefaultHeaders =
    "X-Content-Type-Options: nosniff\r\n"
    "Content-Security-Policy: default-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'; "
    "form-action 'self'\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "X-Frame-Options: DENY\r\n";

constexpr std::string_view kRefusedMessage =
    "Kerbonix refused the request: open the address it printed, with its token.";
constexpr std::string_view kNotHttpMessage = "The request is not valid HTTP.";
// The answer of a command still running when a stop ended serving.
constexpr std::string_view kStoppedBeforeFinishedMessage =
    "Kerbonix stopped before {} finished. What it left is taken up at the next start: start Kerbonix again and "
    "check what the command did before you call it again.";

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool token_matches(std::string_view presented, std::string_view expected) {
  // The length is no secret (always 64); the digits are compared in constant time.
  return presented.size() == expected.size() &&
         CRYPTO_memcmp(presented.data(), expected.data(), expected.size()) == 0;
}

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json answer(bool ok, Json value) {
  Json out = Json::object();
  out["ok"] = ok;
  out[ok ? "value" : "error"] = std::move(value);
  return out;
}

// The same envelope around an answer the command wrote as text, which goes in
// as it came.
std::string answer_body(bool ok, app::CommandAnswer value) {
  const std::string* text = value.raw_text();
  if (!text) return dump(answer(ok, Json(std::move(value))));
  std::string body = ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
  body.reserve(body.size() + text->size() + 1);
  body += *text;
  body += '}';
  return body;
}

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX escapes become their byte (a malformed escape stays as written); in a
// query, '+' is a space.
std::string percent_decode(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
      i += 2;
    } else if (s[i] == '+' && plus_is_space) {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

struct Request {
  std::string method;
  std::string path;  // percent-decoded, without the query
  std::string query;
  bool http_1_0 = false;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::size_t count(std::string_view name) const {
    std::size_t n = 0;
    for (const auto& [key, value] : headers) n += equal_ignoring_ascii_case(key, name) ? 1 : 0;
    return n;
  }

  // The first value of the header, or "".
  std::string_view header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (equal_ignoring_ascii_case(key, name)) return value;
    }
    return {};
  }

  // The first value of the query parameter, or "".
  std::string param(std::string_view name) const {
    std::string_view rest = query;
    while (!rest.empty()) {
      auto end = rest.find('&');
      std::string_view pair = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      auto eq = pair.find('=');
      if (percent_decode(pair.substr(0, eq), true) == name) {
        return eq == std::string_view::npos ? std::string{} : percent_decode(pair.substr(eq + 1), true);
      }
    }
    return {};
  }

  std::string_view cookie(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (!equal_ignoring_ascii_case(key, "Cookie")) continue;
      std::string_view rest = value;
      while (!rest.empty()) {
        auto end = rest.find(';');
        std::string_view pair = trim_spaces(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        auto eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
      }
    }
    return {};
  }

  bool asks_to_close() const {
    if (http_1_0) return true;
    for (const auto& [key, value] : headers) {
      if (!equal_ignoring_ascii_case(key, "Connection")) continue;
      std::string_view rest = value;
      while (!rest.empty()) {
        auto end = rest.find(',');
        if (equal_ignoring_ascii_case(trim_spaces(rest.substr(0, end)), "close")) return true;
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      }
    }
    return false;
  }
};

// The request line and header fields (without the blank line that ends them);
// none when they are not well-formed HTTP/1.x.
std::optional<Request> parse_head(std::string_view head) {
  Request req;
  const std::size_t line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  const auto first_space = line.find(' ');
  const auto second_space = line.find(' ', first_space == std::string_view::npos ? line.size() : first_space + 1);
  if (second_space == std::string_view::npos) return std::nullopt;
  const std::string_view method = line.substr(0, first_space);
  const std::string_view target = line.substr(first_space + 1, second_space - first_space - 1);
  const std::string_view version = line.substr(second_space + 1);
  if (!is_token(method)) return std::nullopt;
  if (version == "HTTP/1.0") {
    req.http_1_0 = true;
  } else if (version != "HTTP/1.1") {
    return std::nullopt;
  }
  if (target.empty() || target.front() != '/') return std::nullopt;
  for (char c : target) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
  }
  req.method = method;
  const auto question = target.find('?');
  req.path = percent_decode(target.substr(0, question), false);
  if (question != std::string_view::npos) req.query = target.substr(question + 1);

  for (std::size_t at = line_end; at != std::string_view::npos;) {
    const std::size_t start = at + 2;
    const std::size_t end = head.find("\r\n", start);
    const std::string_view field = head.substr(start, end == std::string_view::npos ? end : end - start);
    at = end;
    // A name with spaces around it or a folded line is refused rather than guessed at.
    const auto colon = field.find(':');
    if (colon == std::string_view::npos || !is_token(field.substr(0, colon))) return std::nullopt;
    const std::string_view value = trim_spaces(field.substr(colon + 1));
    for (char c : value) {
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return std::nullopt;
    }
    req.headers.emplace_back(field.substr(0, colon), value);
  }
  return req;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

struct Refusal {
  int status;
  std::string message;
};

enum class Phase {
  Waiting,    // for the next request's headers
  Body,       // for the request body
  Handling,   // a command runs; nothing is read meanwhile
  Writing,    // the answer
  Streaming,  // events, until the page goes away
  Closing,    // the answer ended the connection; what the client still sends is dropped
  Closed,
};

// The list a connection is on while it may be closed to make room.
enum class Roster { None, Waiting, Idle };

struct Connection {
  explicit Connection(tcp::socket s) : socket(std::move(s)), timer(socket.get_executor()) {}

  tcp::socket socket;
  // One deadline at a time: the phase says what it bounds.
  asio::steady_timer timer;
  std::array<char, 16 * 1024> chunk;
  std::string received;  // read but not yet used
  Request request;
  std::size_t body_size = 0;
  // Counts requests, so an answer that arrives late can't go to a later request.
  std::uint64_t serial = 0;
  Phase phase = Phase::Waiting;
  // Has sent a request that passed the checks.
  bool trusted = false;
  bool close_after_answer = false;
  Roster roster = Roster::None;
  std::list<std::shared_ptr<Connection>>::iterator place;
  std::string out_head;
  std::string out_body;
  std::size_t lingered = 0;
  // Event stream.
  std::string stream_head;
  std::deque<std::string> events;
  std::string event_out;
  bool event_write_pending = false;
};

using ConnectionPtr = std::shared_ptr<Connection>;

// The part that command tasks and publishers on other threads reach: it
// outlives the server for a task still running, and takes nothing more once
// the server has shut down.
struct Hub {
  asio::io_context io;
  std::mutex mutex;
  bool open = true;

  template <class F>
  void post(F&& f) {
    std::lock_guard lock(mutex);
    if (open) asio::post(io, std::forward<F>(f));
  }

  void close() {
    std::lock_guard lock(mutex);
    open = false;
  }
};

}  // namespace

std::string random_token() {
  unsigned char bytes[kTokenBytes];
  if (RAND_bytes(bytes, sizeof bytes) != 1) fatal("the random number generator failed");
  std::string hex;
  for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
  return hex;
}

enum class RunState { NotStarted, Running, Ended };

// Everything below runs on the one thread in run(); publish(), the two steps of a
// stop and the answers' hand-over post to it from other threads.
struct BridgeServer::Impl {
  Impl(CommandStarter start, BridgeLimits bounds)
      : start_command(std::move(start)), limits(bounds), acceptor(hub->io), accept_pause(hub->io) {}

  // A command's answer on its way back from the task that ran it. A command
  // that drops its responder without answering still gets an answer.
  struct PendingAnswer {
    Impl* impl;
    std::shared_ptr<Hub> hub;
    std::weak_ptr<Connection> connection;
    std::uint64_t serial;
    std::string name;
    std::atomic<bool> answered = false;

    ~PendingAnswer() { deliver(dump(answer(false, name + " ended without an answer"))); }

    void deliver(std::string body) {
      if (answered.exchange(true)) return;
      hub->post([impl = impl, connection = connection, serial = serial, body = std::move(body)]() mutable {
        if (auto c = connection.lock()) impl->answer_command(c, serial, std::move(body));
      });
    }
  };

  CommandStarter start_command;
  const BridgeLimits limits;
  const std::shared_ptr<Hub> hub = std::make_shared<Hub>();
  tcp::acceptor acceptor;
  asio::steady_timer accept_pause;
  // Set by stop_on_signals().
  std::unique_ptr<asio::signal_set> stop_signals;
  // Keeps run() going while a stop waits for the answers of the commands it
  // took: a connection whose command runs has nothing of its own pending.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> answers_owed;
  // Set when the stop's last step came: no connection stays open past it.
  std::optional<Clock::time_point> last_moment;
  const std::string token = random_token();
  // The page cookie's value. Cookies are not kept apart by port, so every
  // server on 127.0.0.1 that the browser visits receives it: it opens the
  // page's own files and nothing else.
  const std::string page_key = random_token();
  int port = 0;

  std::set<ConnectionPtr> connections;
  std::list<ConnectionPtr> waiting;  // oldest first
  std::list<ConnectionPtr> idle;     // oldest first
  std::vector<ConnectionPtr> streams;
  std::atomic<std::size_t> stream_count = 0;
  bool shut = false;

  std::mutex state_mutex;
  std::condition_variable state_cv;
  bool stopping = false;
  RunState run_state = RunState::NotStarted;

  std::string cookie_name() const { return fmt::format("kerbonix_page_{}", port); }

  bool host_allowed(std::string_view host) const {
    return equal_ignoring_ascii_case(host, fmt::format("127.0.0.1:{}", port)) ||
           equal_ignoring_ascii_case(host, fmt::format("localhost:{}", port));
  }

  bool origin_allowed(std::string_view origin) const {
    return equal_ignoring_ascii_case(origin, fmt::format("http://127.0.0.1:{}", port)) ||
           equal_ignoring_ascii_case(origin, fmt::format("http://localhost:{}", port));
  }

  // Command calls carry the token in a header, which another site can't make a
  // browser send; page loads and the event stream carry it in the query, and
  // the page's own files may carry the page cookie instead.
  bool token_presented(const Request& req) const {
    if (req.path.starts_with("/invoke/")) {
      return req.count(kTokenHeader) == 1 && token_matches(req.header(kTokenHeader), token);
    }
    if (token_matches(req.param("token"), token)) return true;
    return req.path != "/events" && token_matches(req.cookie(cookie_name()), page_key);
  }

  std::optional<Refusal> check(const Request& req) const {
    // A second Host could name the bridge while the first names another site, or the other way round.
    if (req.count("Host") != 1) return Refusal{400, "The request must name exactly one host."};
    if (!host_allowed(req.header("Host"))) return Refusal{403, std::string(kRefusedMessage)};
    if (req.count("Origin") > 1) return Refusal{400, "The request must name at most one origin."};
    if (req.count("Origin") == 1 && !origin_allowed(req.header("Origin"))) {
      return Refusal{403, std::string(kRefusedMessage)};
    }
    if (!token_presented(req)) return Refusal{403, std::string(kRefusedMessage)};
    return std::nullopt;
  }

  std::optional<Refusal> frame_body(Connection& c) const {
    const Request& req = c.request;
    if (req.count("Transfer-Encoding") > 0) return Refusal{411, "The request body must be sent with its length."};
    c.body_size = 0;
    if (req.count("Content-Length") == 0) return std::nullopt;
    std::string_view text = req.header("Content-Length");
    std::size_t size = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
    if (req.count("Content-Length") > 1 || text.empty() || ec != std::errc{} || end != text.data() + text.size()) {
      return Refusal{400, std::string(kNotHttpMessage)};
    }
    if (size > kMaxBodyBytes) return Refusal{413, "The request body is too large."};
    c.body_size = size;
    return std::nullopt;
  }

  // --- connections ---

  void accept_next() {
    acceptor.async_accept([this](std::error_code ec, tcp::socket socket) {
      if (shut || ec == asio::error::operation_aborted) return;
      if (ec) {
        if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
            ec == asio::error::no_memory || ec.value() == ENFILE) {
          accept_pause.expires_after(kAcceptRetryPause);
          accept_pause.async_wait([this](std::error_code wait) {
            if (!wait && !shut) accept_next();
          });
          return;
        }
      } else {
        admit(std::move(socket));
      }
      accept_next();
    });
  }

  void admit(tcp::socket socket) {
    std::error_code ignored;
    // Answers are small and often leave in more than one write; without this
    // the last piece waits for the client's delayed ACK.
    socket.set_option(tcp::no_delay(true), ignored);
    if (connections.size() >= limits.max_connections && !make_room()) {
      socket.close(ignored);
      return;
    }
    // Nothing is known yet about who is calling: the oldest stranger goes, so a
    // crowd of slow or silent ones can't keep the page out.
    if (!waiting.empty() && waiting.size() >= limits.max_waiting_connections) close(waiting.front());
    if (limits.max_waiting_connections == 0) {
      socket.close(ignored);
      return;
    }
    auto c = std::make_shared<Connection>(std::move(socket));
    connections.insert(c);
    enlist(c, Roster::Waiting);
    arm(c, limits.header_timeout);
    read_more(c);
  }

  bool make_room() {
    if (!waiting.empty()) {
      close(waiting.front());
      return true;
    }
    if (!idle.empty()) {
      close(idle.front());
      return true;
    }
    return false;
  }

  void enlist(const ConnectionPtr& c, Roster roster) {
    delist(*c);
    auto& list = roster == Roster::Waiting ? waiting : idle;
    c->place = list.insert(list.end(), c);
    c->roster = roster;
    if (roster == Roster::Idle && idle.size() > limits.max_idle_connections) close(idle.front());
  }

  void delist(Connection& c) {
    if (c.roster == Roster::None) return;
    (c.roster == Roster::Waiting ? waiting : idle).erase(c.place);
    c.roster = Roster::None;
  }

  // By value: the caller's pointer may be the list entry that closing erases.
  void close(ConnectionPtr c) {
    if (c->phase == Phase::Closed) return;
    if (c->phase == Phase::Streaming) {
      std::erase(streams, c);
      stream_count = streams.size();
    }
    c->phase = Phase::Closed;
    delist(*c);
    connections.erase(c);
    std::error_code ignored;
    c->timer.cancel();
    c->socket.close(ignored);
  }

  void arm(const ConnectionPtr& c, std::chrono::milliseconds after) { arm_at(c, Clock::now() + after); }

  void arm_at(const ConnectionPtr& c, Clock::time_point when) {
    if (last_moment) when = std::min(when, *last_moment);
    c->timer.expires_at(when);
    if (when == Clock::time_point::max()) return;
    c->timer.async_wait([this, c](std::error_code ec) {
      // A wait that had already fired when the deadline moved still runs: the expiry tells.
      if (ec || c->phase == Phase::Closed || c->timer.expiry() > Clock::now()) return;
      on_deadline(c);
    });
  }

  void disarm(const ConnectionPtr& c) { arm_at(c, Clock::time_point::max()); }

  void on_deadline(const ConnectionPtr& c) {
    if (c->phase == Phase::Streaming && !c->event_write_pending) {
      c->events.emplace_back(": keep-alive\n\n");
      flush_events(c);
      return;
    }
    close(c);
  }

  void read_more(const ConnectionPtr& c) {
    c->socket.async_read_some(asio::buffer(c->chunk),
                              [this, c](std::error_code ec, std::size_t n) { on_read(c, ec, n); });
  }

  void on_read(const ConnectionPtr& c, std::error_code ec, std::size_t n) {
    if (c->phase == Phase::Closed) return;
    if (ec) {
      close(c);
      return;
    }
    switch (c->phase) {
      case Phase::Closing:
        c->lingered += n;
        if (c->lingered > kMaxLingerBytes) {
          close(c);
        } else {
          read_more(c);
        }
        return;
      case Phase::Streaming:
        // Read only to notice the page going away.
        read_more(c);
        return;
      case Phase::Waiting:
      case Phase::Body:
        c->received.append(c->chunk.data(), n);
        advance(c);
        return;
      default:
        return;
    }
  }

  // Takes the request as far as what has arrived allows.
  void advance(const ConnectionPtr& c) {
    if (c->phase == Phase::Waiting) {
      if (c->roster == Roster::Idle && !c->received.empty()) {
        delist(*c);
        arm(c, limits.header_timeout);
      }
      const auto end = c->received.find("\r\n\r\n");
      if (end == std::string::npos || end > kMaxHeaderBytes) {
        if (c->received.size() > kMaxHeaderBytes) {
          refuse(c, Refusal{431, "The request headers are too large."});
        } else {
          read_more(c);
        }
        return;
      }
      auto parsed = parse_head(std::string_view(c->received).substr(0, end));
      c->received.erase(0, end + 4);
      if (!parsed) return refuse(c, Refusal{400, std::string(kNotHttpMessage)});
      c->request = std::move(*parsed);
      ++c->serial;
      if (auto refusal = check(c->request)) return refuse(c, std::move(*refusal));
      if (auto refusal = frame_body(*c)) return refuse(c, std::move(*refusal));
      delist(*c);
      c->trusted = true;
      c->close_after_answer = c->request.asks_to_close();
      c->phase = Phase::Body;
      arm(c, limits.body_timeout);
    }
    if (c->phase == Phase::Body) {
      if (c->received.size() < c->body_size) {
        read_more(c);
        return;
      }
      c->request.body = c->received.substr(0, c->body_size);
      c->received.erase(0, c->body_size);
      handle(c);
    }
  }

  void await_request(const ConnectionPtr& c) {
    c->phase = Phase::Waiting;
    c->request = {};
    if (c->received.empty()) {
      enlist(c, c->trusted ? Roster::Idle : Roster::Waiting);
      if (c->phase == Phase::Closed) return;
      arm(c, limits.idle_timeout);
    } else {
      arm(c, limits.header_timeout);
    }
    advance(c);
  }

  void handle(const ConnectionPtr& c) {
    c->phase = Phase::Handling;
    disarm(c);
    try {
      route(c);
    } catch (const std::exception& e) {
      // Whatever went wrong is answered, never left as an empty failure.
      if (c->phase == Phase::Handling) {
        respond_error(c, 500, e.what());
      } else {
        close(c);
      }
    }
  }

  void route(const ConnectionPtr& c) {
    const Request& req = c->request;
    if (req.path.starts_with("/invoke/")) {
      if (req.method != "POST") return respond_error(c, 405, "Commands are called with POST.");
      return invoke(c);
    }
    if (req.path == "/events") {
      if (req.method != "GET") return respond_error(c, 405, "Events are read with GET.");
      return open_stream(c);
    }
    if (req.method == "GET" || req.method == "HEAD") return serve_asset(c);
    if (req.method == "POST") return respond_error(c, 404, fmt::format("Nothing is served at {}.", req.path));
    respond_error(c, 405, fmt::format("{} is not served here.", req.method));
  }

  // --- answers ---

  void respond(const ConnectionPtr& c, int status, std::string_view content_type, std::string_view extra_headers,
               std::string body, std::string_view fixed_body = {}) {
    c->out_body = std::move(body);
    std::string_view payload = fixed_body.data() ? fixed_body : std::string_view(c->out_body);
    c->out_head = fmt::format("HTTP/1.1 {} {}\r\n{}Content-Type: {}\r\nContent-Length: {}\r\n{}Connection: {}\r\n\r\n",
                              status, reason_phrase(status), kDefaultHeaders, content_type, payload.size(),
                              extra_headers, c->close_after_answer ? "close" : "keep-alive");
    if (c->request.method == "HEAD") payload = {};
    // Head and body in one write.
    std::array<asio::const_buffer, 2> buffers{asio::buffer(c->out_head), asio::buffer(payload.data(), payload.size())};
    c->phase = Phase::Writing;
    arm(c, limits.write_timeout);
    asio::async_write(c->socket, buffers, [this, c](std::error_code ec, std::size_t) {
      if (c->phase == Phase::Closed) return;
      release_large_buffers(*c);
      if (ec) return close(c);
      if (c->close_after_answer) return linger(c);
      await_request(c);
    });
  }

  // A connection that carried a large request or answer keeps no buffer of
  // that size while it waits for the next, and the memory goes back.
  static void release_large_buffers(Connection& c) {
    const bool large = c.out_body.size() + c.request.body.size() >= kLargeExchangeBytes ||
                       c.received.capacity() >= kLargeExchangeBytes;
    std::string().swap(c.out_body);
    if (!large) return;
    std::string().swap(c.request.body);
    c.received.shrink_to_fit();
    give_back_freed_memory();
  }

  void respond_json(const ConnectionPtr& c, int status, std::string body) {
    respond(c, status, "application/json", "Cache-Control: no-store\r\n", std::move(body));
  }

  // Errors answer in the shape of a failed command, so the page shows their message.
  void respond_error(const ConnectionPtr& c, int status, std::string_view message) {
    respond_json(c, status, dump(answer(false, Json(std::string(message)))));
  }

  // Answers and ends the connection, without reading the rest of the request.
  void refuse(const ConnectionPtr& c, Refusal refusal) {
    c->close_after_answer = true;
    respond_error(c, refusal.status, refusal.message);
  }

  void linger(const ConnectionPtr& c) {
    c->phase = Phase::Closing;
    std::error_code ignored;
    c->socket.shutdown(tcp::socket::shutdown_send, ignored);
    arm(c, std::chrono::duration_cast<std::chrono::milliseconds>(kLingerTimeout));
    read_more(c);
  }

  void invoke(const ConnectionPtr& c) {
    auto args = app::parse_invoke_args(c->request.body);
    if (!args) return respond_json(c, 400, dump(answer(false, args.error().message)));
    std::string name = command_name(*c);
    if (name.empty()) return respond_error(c, 404, "No command was named.");
    auto pending = std::make_shared<PendingAnswer>(this, hub, c, c->serial, name);
    bool started = false;
    try {
      started = start_command(name, std::move(*args), [pending](bool ok, app::CommandAnswer value) {
        pending->deliver(answer_body(ok, std::move(value)));
      });
    } catch (const std::exception& e) {
      return respond_error(c, 500, e.what());
    } catch (...) {
      return respond_error(c, 500, fmt::format("{} failed to start", name));
    }
    // An answer given already, or the one a dropped responder sends, finds the
    // request answered here and goes nowhere.
    if (!started) respond_json(c, 200, dump(answer(false, app::not_found_message(name))));
  }

  static std::string command_name(const Connection& c) {
    return c.request.path.substr(std::string_view("/invoke/").size());
  }

  void answer_command(const ConnectionPtr& c, std::uint64_t serial, std::string body) {
    if (c->phase != Phase::Handling || c->serial != serial) return;
    respond_json(c, 200, std::move(body));
  }

  void serve_asset(const ConnectionPtr& c) {
    const Request& req = c->request;
    const EmbeddedAsset& asset = find_asset(req.path);
    std::string extra = "Vary: Accept-Encoding\r\n";
    if (token_matches(req.param("token"), token)) {
      extra += fmt::format("Set-Cookie: {}={}; Path=/; HttpOnly; SameSite=Strict\r\n", cookie_name(), page_key);
    }
    if (req.header("Accept-Encoding").find("gzip") != std::string_view::npos) {
      extra += "Content-Encoding: gzip\r\n";
      respond(c, 200, asset.mime, extra, {},
              std::string_view(reinterpret_cast<const char*>(asset.gzip_data), asset.gzip_size));
    } else {
      respond(c, 200, asset.mime, extra, asset_bytes(asset));
    }
  }

  // --- event streams ---

  void open_stream(const ConnectionPtr& c) {
    if (streams.size() >= limits.max_event_streams) {
      c->close_after_answer = true;
      return respond_error(c, 503, "Too many pages are connected to Kerbonix: close one, then reload this page.");
    }
    c->phase = Phase::Streaming;
    streams.push_back(c);
    stream_count = streams.size();
    c->stream_head = fmt::format(
        "HTTP/1.1 200 OK\r\n{}Content-Type: text/event-stream\r\nCache-Control: no-store\r\n"
        "Transfer-Encoding: chunked\r\n\r\n",
        kDefaultHeaders);
    // Sent at once, so the page's EventSource opens before any event.
    c->events.emplace_back("retry: 2000\n: connected\n\n");
    flush_events(c);
    read_more(c);
  }

  void flush_events(const ConnectionPtr& c) {
    if (c->phase != Phase::Streaming || c->event_write_pending || c->events.empty()) return;
    std::string payload;
    for (auto& frame : c->events) payload += frame;
    c->events.clear();
    c->event_out = std::exchange(c->stream_head, {}) + fmt::format("{:x}\r\n", payload.size()) + payload + "\r\n";
    c->event_write_pending = true;
    arm(c, limits.write_timeout);
    asio::async_write(c->socket, asio::buffer(c->event_out), [this, c](std::error_code ec, std::size_t) {
      if (c->phase == Phase::Closed) return;
      c->event_write_pending = false;
      if (ec) return close(c);
      arm(c, std::chrono::duration_cast<std::chrono::milliseconds>(kEventKeepAliveInterval));
      flush_events(c);
    });
  }

  void deliver_event(const std::string& frame) {
    for (const auto& c : std::vector<ConnectionPtr>(streams)) {
      if (c->events.size() >= kMaxQueuedEvents) {
        close(c);
        continue;
      }
      c->events.push_back(frame);
      flush_events(c);
    }
  }

  // Hands SIGINT and SIGTERM back to their default action, which ends the
  // process: from the first one on, a second must not be swallowed.
  void release_stop_signals() {
    if (!stop_signals) return;
    std::error_code ignored;
    stop_signals->cancel(ignored);
    stop_signals->clear(ignored);
  }

  // --- stopping ---

  // A connection whose command runs, or whose answer is on its way, stays
  // open until the answer is written; every other one closes now.
  void stop_taking_requests() {
    if (shut) return;
    shut = true;
    std::error_code ignored;
    release_stop_signals();
    acceptor.close(ignored);
    accept_pause.cancel();
    answers_owed.emplace(hub->io.get_executor());
    for (const auto& c : std::vector<ConnectionPtr>(connections.begin(), connections.end())) {
      switch (c->phase) {
        case Phase::Handling:
        case Phase::Writing:
          c->close_after_answer = true;
          break;
        case Phase::Closing:
          // Answered already: it lingers so that the client reads the answer.
          break;
        default:
          close(c);
      }
    }
  }

  void finish_stopping() {
    stop_taking_requests();
    if (last_moment) return;
    last_moment = Clock::now() + kLastAnswersTimeout;
    // An answer that comes from now on has no connection to go to.
    hub->close();
    answers_owed.reset();
    for (const auto& c : std::vector<ConnectionPtr>(connections.begin(), connections.end())) {
      if (c->phase == Phase::Handling) {
        respond_error(c, 503, fmt::format(kStoppedBeforeFinishedMessage, command_name(*c)));
      } else {
        arm_at(c, c->timer.expiry());
      }
    }
  }
};

BridgeServer::BridgeServer(CommandStarter start_command, BridgeLimits limits)
    : impl_(std::make_unique<Impl>(std::move(start_command), limits)) {}

BridgeServer::~BridgeServer() {
  stop();
  {
    std::unique_lock lock(impl_->state_mutex);
    impl_->state_cv.wait(lock, [&] { return impl_->run_state != RunState::Running; });
  }
  // Runs what is left (the shut-down itself when run() never ran, and the
  // handlers of the closed connections), so nothing outlives the server.
  auto& io = impl_->hub->io;
  io.restart();
  io.run();
}

Result<int> BridgeServer::bind(int port) {
  std::error_code ec;
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  int bound = ec ? 0 : acceptor.local_endpoint(ec).port();
  if (ec || bound <= 0) {
    std::error_code ignored;
    acceptor.close(ignored);
    return fail(fmt::format("The bridge can't listen on 127.0.0.1:{}.", port));
  }
  impl_->port = bound;
  return bound;
}

Result<void> BridgeServer::run() {
  if (impl_->port == 0) return fail("The bridge is not bound to a port.");
  {
    std::lock_guard lock(impl_->state_mutex);
    if (impl_->stopping) return {};
    impl_->run_state = RunState::Running;
  }
  Result<void> outcome;
  try {
    impl_->accept_next();
    impl_->hub->io.run();
  } catch (const std::exception& e) {
    outcome = fail(fmt::format("The bridge stopped serving: {}", e.what()));
  }
  {
    std::lock_guard lock(impl_->state_mutex);
    impl_->run_state = RunState::Ended;
  }
  impl_->state_cv.notify_all();
  return outcome;
}

void BridgeServer::stop() {
  {
    std::lock_guard lock(impl_->state_mutex);
    impl_->stopping = true;
  }
  asio::post(impl_->hub->io, [impl = impl_.get()] { impl->finish_stopping(); });
}

void BridgeServer::stop_taking_requests() {
  {
    std::lock_guard lock(impl_->state_mutex);
    impl_->stopping = true;
  }
  asio::post(impl_->hub->io, [impl = impl_.get()] { impl->stop_taking_requests(); });
}

Result<void> BridgeServer::stop_on_signals(std::function<void()> on_stop) {
  Impl& impl = *impl_;
  auto signals = std::make_unique<asio::signal_set>(impl.hub->io);
  std::error_code ec;
  signals->add(SIGINT, ec);
  if (!ec) signals->add(SIGTERM, ec);
  if (ec) {
    std::error_code ignored;
    signals->clear(ignored);
    return fail(fmt::format("SIGINT and SIGTERM could not be taken over: {}", ec.message()));
  }
  impl.stop_signals = std::move(signals);
  // Asio's handler only notes the signal; this runs on the serving thread.
  impl.stop_signals->async_wait([impl = impl_.get(), on_stop = std::move(on_stop)](const std::error_code& ec, int) {
    if (ec) return;
    {
      std::lock_guard lock(impl->state_mutex);
      impl->stopping = true;
    }
    impl->stop_taking_requests();
    on_stop();
  });
  return {};
}

int BridgeServer::port() const { return impl_->port; }
const std::string& BridgeServer::token() const { return impl_->token; }
std::string BridgeServer::page_url() const {
  return fmt::format("http://127.0.0.1:{}/?token={}", impl_->port, impl_->token);
}

void BridgeServer::publish(std::string_view event, const Json& payload) {
  if (impl_->stream_count == 0) return;
  Json message = Json::object();
  message["event"] = std::string(event);
  message["payload"] = payload;
  std::string frame = "data: " + dump(message) + "\n\n";
  impl_->hub->post([impl = impl_.get(), frame = std::move(frame)] { impl->deliver_event(frame); });
}

}  // namespace kerbonix::faces::bridge
