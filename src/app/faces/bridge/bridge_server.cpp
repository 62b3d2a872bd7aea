#include "app/faces/bridge/bridge_server.hpp"

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "app/invoke_args.hpp"
#include "platform/assets.hpp"

namespace kerbonix::faces::bridge {

using namespace platform;

namespace {

constexpr std::size_t kTokenBytes = 32;
// A page that stops reading its event stream is dropped (it reconnects by
// itself) rather than letting its queue grow without bound.
constexpr std::size_t kMaxQueuedEvents = 4096;
constexpr auto kKeepAliveInterval = std::chrono::seconds(15);
// Event streams hold a thread each for as long as a page is open.
constexpr std::size_t kServerThreads = 32;

constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'; form-action 'self'";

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

std::string cookie_value(const httplib::Request& req, std::string_view name) {
  const std::string cookies = req.get_header_value("Cookie");
  std::string_view header = cookies;
  while (!header.empty()) {
    auto end = header.find(';');
    std::string_view pair = header.substr(0, end);
    header = end == std::string_view::npos ? std::string_view{} : header.substr(end + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
  }
  return {};
}

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json answer(bool ok, Json value) {
  Json out = Json::object();
  out["ok"] = ok;
  out[ok ? "value" : "error"] = std::move(value);
  return out;
}

}  // namespace

std::string random_token() {
  unsigned char bytes[kTokenBytes];
  if (RAND_bytes(bytes, sizeof bytes) != 1) fatal("the random number generator failed");
  std::string hex;
  for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
  return hex;
}

enum class RunState { NotStarted, Running, Ended };

struct EventClient {
  std::deque<std::string> queue;
  bool closed = false;
};

struct BridgeServer::Impl {
  CommandStarter start_command;
  httplib::Server server;
  const std::string token = random_token();
  int port = 0;

  std::mutex events_mutex;
  std::condition_variable events_cv;
  std::vector<std::shared_ptr<EventClient>> event_clients;
  bool stopping = false;
  RunState run_state = RunState::NotStarted;

  std::string cookie_name() const { return fmt::format("kerbonix_token_{}", port); }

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
  // the page's own files in the cookie set when the page was loaded.
  bool token_presented(const httplib::Request& req) const {
    if (req.path.starts_with("/invoke/")) {
      return token_matches(req.get_header_value(std::string(kTokenHeader).c_str()), token);
    }
    return token_matches(req.get_param_value("token"), token) || token_matches(cookie_value(req, cookie_name()), token);
  }

  httplib::Server::HandlerResponse authorize(const httplib::Request& req, httplib::Response& res) const {
    bool allowed = host_allowed(req.get_header_value("Host")) &&
                   (!req.has_header("Origin") || origin_allowed(req.get_header_value("Origin"))) &&
                   token_presented(req);
    if (allowed) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 403;
    res.set_header("Cache-Control", "no-store");
    res.set_content("Forbidden", "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  }

  void serve_asset(const httplib::Request& req, httplib::Response& res) const {
    const EmbeddedAsset& asset = find_asset(req.path);
    if (req.has_param("token")) {
      res.set_header("Set-Cookie", fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", cookie_name(), token));
    }
    res.set_header("Vary", "Accept-Encoding");
    if (req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos) {
      res.set_header("Content-Encoding", "gzip");
      // Through a provider of known length: httplib compresses plain bodies
      // itself and would compress the stored gzip a second time.
      res.set_content_provider(asset.gzip_size, asset.mime,
                               [&asset](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 return sink.write(reinterpret_cast<const char*>(asset.gzip_data) + offset, length);
                               });
    } else {
      res.set_content(asset_bytes(asset), asset.mime);
    }
  }

  void invoke(const httplib::Request& req, httplib::Response& res) const {
    res.set_header("Cache-Control", "no-store");
    auto args = app::parse_invoke_args(req.body);
    if (!args) {
      res.status = 400;
      res.set_content(dump(answer(false, args.error())), "application/json");
      return;
    }
    std::string name = req.matches[1];
    auto reply = std::make_shared<std::promise<std::pair<bool, Json>>>();
    auto replied = reply->get_future();
    bool started = start_command(name, std::move(*args), [reply](bool ok, Json value) {
      reply->set_value({ok, std::move(value)});
    });
    Json out;
    if (!started) {
      out = answer(false, app::not_found_message(name));
    } else {
      try {
        auto [ok, value] = replied.get();
        out = answer(ok, std::move(value));
      } catch (const std::future_error&) {
        out = answer(false, name + " ended without an answer");
      }
    }
    res.set_content(dump(out), "application/json");
  }

  void events(httplib::Response& res) {
    auto client = std::make_shared<EventClient>();
    {
      std::lock_guard lock(events_mutex);
      event_clients.push_back(client);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, client, first = true](std::size_t, httplib::DataSink& sink) mutable {
          std::string out;
          if (first) {
            // Sent at once, so the page's EventSource opens before any event.
            out = "retry: 2000\n: connected\n\n";
            first = false;
          } else {
            std::unique_lock lock(events_mutex);
            events_cv.wait_for(lock, kKeepAliveInterval,
                               [&] { return stopping || client->closed || !client->queue.empty(); });
            if (stopping || client->closed) {
              lock.unlock();
              sink.done();
              return true;
            }
            if (client->queue.empty()) out = ": keep-alive\n\n";
            for (auto& frame : client->queue) out += frame;
            client->queue.clear();
          }
          return sink.write(out.data(), out.size());
        },
        [this, client](bool) {
          std::lock_guard lock(events_mutex);
          std::erase(event_clients, client);
        });
  }
};

BridgeServer::BridgeServer(CommandStarter start_command) : impl_(std::make_unique<Impl>()) {
  impl_->start_command = std::move(start_command);
  auto& server = impl_->server;
  Impl* impl = impl_.get();
  server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  server.set_default_headers({
      {"X-Content-Type-Options", "nosniff"},
      {"Content-Security-Policy", kContentSecurityPolicy},
      {"Referrer-Policy", "no-referrer"},
      {"X-Frame-Options", "DENY"},
  });
  server.set_pre_routing_handler(
      [impl](const httplib::Request& req, httplib::Response& res) { return impl->authorize(req, res); });
  server.Post(R"(/invoke/(.+))",
              [impl](const httplib::Request& req, httplib::Response& res) { impl->invoke(req, res); });
  server.Get("/events", [impl](const httplib::Request&, httplib::Response& res) { impl->events(res); });
  server.Get(".*", [impl](const httplib::Request& req, httplib::Response& res) { impl->serve_asset(req, res); });
}

BridgeServer::~BridgeServer() { stop(); }

Result<int> BridgeServer::bind(int port) {
  int bound = port == 0 ? impl_->server.bind_to_any_port("127.0.0.1")
                        : (impl_->server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) return fail(fmt::format("The bridge can't listen on 127.0.0.1:{}.", port));
  impl_->port = bound;
  return bound;
}

Result<void> BridgeServer::run() {
  if (impl_->port == 0) return fail("The bridge is not bound to a port.");
  {
    std::lock_guard lock(impl_->events_mutex);
    if (impl_->stopping) return {};
    impl_->run_state = RunState::Running;
  }
  bool served = impl_->server.listen_after_bind();
  {
    std::lock_guard lock(impl_->events_mutex);
    impl_->run_state = RunState::Ended;
  }
  if (!served) return fail("The bridge stopped serving.");
  return {};
}

void BridgeServer::stop() {
  bool entered_run;
  {
    std::lock_guard lock(impl_->events_mutex);
    impl_->stopping = true;
    entered_run = impl_->run_state == RunState::Running;
  }
  impl_->events_cv.notify_all();
  // httplib ignores stop() until its accept loop has started, so a stop that
  // races with run() waits for that loop (or for run() to give up).
  while (entered_run && !impl_->server.is_running()) {
    {
      std::lock_guard lock(impl_->events_mutex);
      if (impl_->run_state == RunState::Ended) return;
    }
    std::this_thread::yield();
  }
  impl_->server.stop();
}

int BridgeServer::port() const { return impl_->port; }
const std::string& BridgeServer::token() const { return impl_->token; }
std::string BridgeServer::page_url() const {
  return fmt::format("http://127.0.0.1:{}/?token={}", impl_->port, impl_->token);
}

void BridgeServer::publish(std::string_view event, const Json& payload) {
  Json message = Json::object();
  message["event"] = std::string(event);
  message["payload"] = payload;
  std::string frame = "data: " + dump(message) + "\n\n";
  {
    std::lock_guard lock(impl_->events_mutex);
    for (auto& client : impl_->event_clients) {
      if (client->queue.size() >= kMaxQueuedEvents) {
        client->closed = true;
        continue;
      }
      client->queue.push_back(frame);
    }
  }
  impl_->events_cv.notify_all();
}

}  // namespace kerbonix::faces::bridge
