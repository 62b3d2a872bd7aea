#include "sources/discogs/discogs_oauth_listener.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

#include <array>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "common/url_text.hpp"
#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"
#include "services/http_client.hpp"

namespace kerbonix::discogs {

namespace {

using asio::ip::tcp;

// How often the listener looks for a connection or bytes; its time limits are
// read on the program clock between looks.
constexpr std::chrono::milliseconds kPollInterval{10};
constexpr std::size_t kRequestBufferBytes = 8192;
// Connections that may wait for their request at once.
constexpr std::size_t kMaxWaitingConnections = 16;

constexpr std::string_view kReceivedPage = "Discogs authorization received. You can close this window.";
constexpr std::string_view kFailedPage = "Discogs authorization failed. You can close this window.";
constexpr std::string_view kWaitingPage = "Waiting for Discogs authorization. You can close this window.";
constexpr std::string_view kBadRequestPage = "Bad request.";
constexpr std::string_view kNotFoundPage = "Not found.";

// The last non-blank value of `name` in a query, as the callback's reader
// takes it.
std::optional<std::string> query_value(std::string_view query, std::string_view name) {
  std::optional<std::string> found;
  for (const auto& [key, value] : common::form_url_decode_pairs(query)) {
    const std::string_view v = trim_unicode_whitespace(value);
    if (key == name && !v.empty()) found = std::string(v);
  }
  return found;
}

class CallbackGate final : public DiscogsCallbackGate {
 public:
  void authorize_url_answered(std::string_view authorize_url) override {
    auto parts = services::parse_absolute_url(authorize_url);
    std::lock_guard lock(mutex_);
    answered_ = true;
    expected_token_ = parts ? query_value(parts->query, "oauth_token") : std::nullopt;
    expected_state_ = parts ? query_value(parts->query, "state") : std::nullopt;
  }
  // Whether a verifier that came with this token may be reported.
  bool accepts(const std::optional<std::string>& token) const {
    std::lock_guard lock(mutex_);
    if (!answered_) return false;
    if (!expected_token_) return true;
    return token == expected_token_;
  }
  // Whether a failure may end the sign-in: it names this sign-in's token (as
  // `oauth_token` or as the `denied` value), or, for an `error`, the state the
  // authorize URL named. Any local page can send the browser here, so a
  // failure that names neither is not this sign-in's.
  bool accepts_failure(std::string_view query) const {
    std::lock_guard lock(mutex_);
    if (!answered_) return false;
    if (!expected_token_ && !expected_state_) return true;
    if (expected_token_) {
      if (query_value(query, "oauth_token") == expected_token_ || query_value(query, "denied") == expected_token_) {
        return true;
      }
    }
    return expected_state_ && query_value(query, "error") && query_value(query, "state") == expected_state_;
  }

 private:
  mutable std::mutex mutex_;
  bool answered_ = false;
  std::optional<std::string> expected_token_;
  std::optional<std::string> expected_state_;
};

struct Listener {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::string expected_path;
  DiscogsListenerTimes times;
  std::shared_ptr<CallbackGate> gate = std::make_shared<CallbackGate>();
};

bool would_block(const asio::error_code& ec) {
  return ec == asio::error::would_block || ec == asio::error::try_again;
}

// An accepted connection waiting for its one read, until `until`.
struct Pending {
  tcp::socket socket;
  SteadyTime until;
};

enum class ReadState { waiting, answered, dropped };

void close_connection(tcp::socket& socket) {
  asio::error_code ec;
  socket.shutdown(tcp::socket::shutdown_both, ec);
  socket.close(ec);
}

struct Answer {
  int status = 200;
  std::string_view body;
  std::optional<services::DiscogsOauthCallbackPayload> payload;  // to report
};

Answer answer_request(const Listener& listener, std::string_view bytes) {
  const std::string text = lossy_utf8_text(bytes);
  std::string_view line = text;
  if (auto lf = line.find('\n'); lf != std::string_view::npos) line = line.substr(0, lf);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t i = 0;
  while (i < line.size() && is_space(line[i])) ++i;
  while (i < line.size() && !is_space(line[i])) ++i;
  while (i < line.size() && is_space(line[i])) ++i;
  std::size_t end = i;
  while (end < line.size() && !is_space(line[end])) ++end;
  const std::string target = end > i ? std::string(line.substr(i, end - i)) : std::string("/");

  const auto parts = services::parse_absolute_url("http://localhost" + target);
  if (!parts) return Answer{400, kBadRequestPage, std::nullopt};
  if (parts->path != listener.expected_path) return Answer{404, kNotFoundPage, std::nullopt};
  auto payload = read_discogs_oauth_callback_query(parts->query);
  if (!payload) return Answer{200, kWaitingPage, std::nullopt};
  if (payload->success) {
    if (!listener.gate->accepts(payload->oauth_token)) return Answer{400, kBadRequestPage, std::nullopt};
    return Answer{200, kReceivedPage, std::move(payload)};
  }
  if (!listener.gate->accepts_failure(parts->query)) return Answer{400, kBadRequestPage, std::nullopt};
  return Answer{200, kFailedPage, std::move(payload)};
}

// One non-blocking read of a waiting connection; a request read is answered
// and the connection closed.
ReadState serve(const Listener& listener, Pending& connection, SteadyTime now,
                std::optional<services::DiscogsOauthCallbackPayload>& outcome) {
  std::array<char, kRequestBufferBytes> buffer{};
  asio::error_code ec;
  const std::size_t n = connection.socket.read_some(asio::buffer(buffer), ec);
  if (ec || n == 0) {
    if (would_block(ec) && now < connection.until) return ReadState::waiting;
    close_connection(connection.socket);  // silent too long, closed, reset or failed
    return ReadState::dropped;
  }
  Answer answer = answer_request(listener, std::string_view(buffer.data(), n));
  connection.socket.non_blocking(false, ec);
  const std::string response = write_loopback_http_response(answer.status, answer.body);
  asio::write(connection.socket, asio::buffer(response), ec);  // a browser that went away changes nothing
  close_connection(connection.socket);
  if (answer.payload) outcome = std::move(answer.payload);
  return ReadState::answered;
}

// Connections are served side by side: one that stays silent holds up no
// other, and when too many wait the oldest makes room for the newest.
void run_listener(const std::shared_ptr<Listener>& listener, platform::AppHandle& app) {
  const SteadyTime deadline = now_steady() + listener->times.deadline;
  std::vector<Pending> pending;
  std::optional<services::DiscogsOauthCallbackPayload> outcome;
  while (!outcome) {
    const SteadyTime now = now_steady();
    if (now >= deadline) {
      outcome = services::DiscogsOauthCallbackPayload{false, std::nullopt, std::nullopt, std::string(kDiscogsOauthTimedOut)};
      break;
    }
    bool progressed = false;
    // A bounded number each round, so a flood of connections can't keep the
    // waiting ones from being read.
    for (std::size_t accepted = 0; accepted < kMaxWaitingConnections; ++accepted) {
      tcp::socket socket(listener->io);
      asio::error_code ec;
      listener->acceptor.accept(socket, ec);
      if (would_block(ec)) break;
      if (ec) {
        outcome = services::DiscogsOauthCallbackPayload{
            false, std::nullopt, std::nullopt, "The Discogs sign-in listener stopped: " + ec.message() + "."};
        break;
      }
      progressed = true;
      socket.non_blocking(true, ec);
      if (ec) continue;
      if (pending.size() >= kMaxWaitingConnections) {
        close_connection(pending.front().socket);
        pending.erase(pending.begin());
      }
      pending.push_back(Pending{std::move(socket), now + listener->times.read_timeout});
    }
    for (std::size_t i = 0; i < pending.size() && !outcome;) {
      if (serve(*listener, pending[i], now, outcome) == ReadState::waiting) {
        ++i;
        continue;
      }
      progressed = true;
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (!progressed && !outcome) std::this_thread::sleep_for(kPollInterval);
  }
  for (Pending& connection : pending) close_connection(connection.socket);
  asio::error_code ignored;
  listener->acceptor.close(ignored);
  (void)services::emit_discogs_oauth(app, *outcome);
}

}  // namespace

std::optional<std::string> loopback_bind_host(std::string_view host) {
  if (host == "localhost" || host == "127.0.0.1") return std::string("127.0.0.1");
  return std::nullopt;
}

std::optional<services::DiscogsOauthCallbackPayload> read_discogs_oauth_callback_query(std::string_view query) {
  std::optional<std::string> verifier;
  std::optional<std::string> token;
  std::optional<std::string> error;
  for (const auto& [key, value] : common::form_url_decode_pairs(query)) {
    const std::string_view v = trim_unicode_whitespace(value);
    if (v.empty()) continue;
    if (key == "oauth_verifier") {
      verifier = std::string(v);
    } else if (key == "oauth_token") {
      token = std::string(v);
    } else if (key == "error" || key == "denied" || key == "error_description") {
      error = std::string(v);
    }
  }
  if (verifier) return services::DiscogsOauthCallbackPayload{true, std::move(verifier), std::move(token), std::nullopt};
  if (error) return services::DiscogsOauthCallbackPayload{false, std::nullopt, std::nullopt, std::move(error)};
  return std::nullopt;
}

std::string write_loopback_http_response(int status, std::string_view body) {
  const std::string_view reason = status == 404 ? "Not Found" : status == 400 ? "Bad Request" : "OK";
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason);
  out += "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
  out += std::to_string(body.size());
  out += "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

Result<std::shared_ptr<DiscogsCallbackGate>> start_discogs_oauth_listener(platform::AppHandle& app,
                                                                          const DiscogsLoopbackRedirect& redirect,
                                                                          DiscogsListenerTimes times) {
  const auto host = loopback_bind_host(redirect.host);
  if (!host) return fail(ErrorKind::invalid_input, "Discogs loopback redirect must use localhost or 127.0.0.1.");
  if (redirect.port <= 0) return fail(ErrorKind::invalid_input, "Discogs loopback redirect must include an explicit port.");
  auto listener = std::make_shared<Listener>();
  listener->expected_path = redirect.path.empty() ? "/" : redirect.path;
  listener->times = times;
  const auto bind_failure = [](const asio::error_code& ec) {
    return fail(ErrorKind::remote, "Unable to bind Discogs loopback listener: " + ec.message());
  };
  asio::error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address_v4(*host), static_cast<unsigned short>(redirect.port));
  listener->acceptor.open(endpoint.protocol(), ec);
  if (ec) return bind_failure(ec);
  // The last sign-in's connections may still sit in TIME_WAIT on this port;
  // without this every sign-in for the next minute would find it taken. A
  // second socket listening on the port is still refused: on Linux the
  // option never lets two bind while one listens.
  listener->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (ec) return bind_failure(ec);
  listener->acceptor.bind(endpoint, ec);
  if (ec) return bind_failure(ec);
  listener->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return bind_failure(ec);
  listener->acceptor.non_blocking(true, ec);
  if (ec) return bind_failure(ec);
  std::shared_ptr<DiscogsCallbackGate> gate = listener->gate;
  app.runtime().spawn([listener, &app] { run_listener(listener, app); });
  return gate;
}

}  // namespace kerbonix::discogs
