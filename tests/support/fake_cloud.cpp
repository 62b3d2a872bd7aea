/*
 * Runs an HTTP server on its own thread and sends the methods it registers through one handler.
 * Each request is copied into a FakeRequest, recorded, matched by method and path, and answered by
 * the scripted handler, the fallback or a 404. Routes, fallback and recordings share one mutex,
 * because tests script and inspect them while server threads are answering. A condition variable
 * wakes tests that wait for arrivals.
 */
#include "support/fake_cloud.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace kerbonix::testing {

namespace {

// Folds only A to Z, so the result does not depend on the locale. HTTP header names are
// case-insensitive, which is why header() compares this way.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> FakeRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return v;
  }
  return std::nullopt;
}

std::optional<std::string> FakeRequest::param(std::string_view name) const {
  auto it = params.find(std::string(name));
  if (it == params.end()) return std::nullopt;
  return it->second;
}

FakeResponse echo_request(const FakeRequest& request) {
  nlohmann::json headers = nlohmann::json::object();
  // A header sent more than once ends up with its last value here, because the names become object
  // keys.
  for (const auto& [k, v] : request.headers) headers[k] = v;
  nlohmann::json echo{{"method", request.method}, {"path", request.path}, {"headers", headers}, {"body", request.body}};
  return FakeResponse{200, echo.dump()};
}

struct FakeCloud::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  std::map<std::pair<std::string, std::string>, FakeHandler> routes;
  FakeHandler fallback;
  std::vector<FakeRequest> recorded;

  void handle(const httplib::Request& req, httplib::Response& res) {
    FakeRequest request;
    request.method = req.method;
    request.path = req.path;
    if (auto q = req.target.find('?'); q != std::string::npos) request.query = req.target.substr(q + 1);
    for (const auto& [k, v] : req.headers) {
      // Bookkeeping headers that the server library adds itself.
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
      request.headers.emplace_back(k, v);
    }
    // emplace keeps the first value of a repeated parameter: "a=1&a=2" gives "1" here, while the
    // raw query still shows both.
    for (const auto& [k, v] : req.params) request.params.emplace(k, v);
    request.body = req.body;
    for (const auto& [name, file] : req.files) {
      request.parts.push_back(FakeFormPart{file.name, file.filename, file.content_type, file.content});
    }

    // The handler is copied under the lock and called after it is released. It can therefore
    // block, or call back into the FakeCloud, without stalling other requests or deadlocking, and
    // a script replaced meanwhile does not affect this request.
    FakeHandler handler;
    {
      std::lock_guard lock(mutex);
      // Recorded before the handler runs, so a test can see a request whose answer is still being
      // held back.
      recorded.push_back(request);
      auto it = routes.find({request.method, request.path});
      if (it != routes.end()) {
        handler = it->second;
      } else {
        handler = fallback;
      }
    }
    arrived.notify_all();

    FakeResponse response;
    // An empty function tests false, so the 404 applies when no route matches and no fallback is
    // set.
    if (handler) {
      response = handler(request);
    } else {
      response.status = 404;
      response.body = R"({"error":"no route scripted"})";
    }
    res.status = response.status;
    for (const auto& [k, v] : response.headers) res.set_header(k, v);
    res.set_content(response.body, response.content_type);
  }
};

FakeCloud::FakeCloud() : impl_(std::make_unique<Impl>()) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); };
  impl_->server.Get(".*", handler);
  impl_->server.Post(".*", handler);
  impl_->server.Put(".*", handler);
  impl_->server.Patch(".*", handler);
  impl_->server.Delete(".*", handler);
  impl_->server.Options(".*", handler);
  // One request per connection: an idle kept-alive connection would hold a server
  // thread, and stop() would wait for it to time out.
  impl_->server.set_keep_alive_max_count(1);
  // Binding comes before the thread starts, so the port is known, and a failure can be thrown, on
  // the constructing thread.
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("the fake cloud could not bind a port on 127.0.0.1");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // Requests sent before the accept loop runs would still queue on the bound
  // socket; waiting keeps stop() from racing a loop that has not started.
  while (!impl_->server.is_running()) std::this_thread::yield();
}

FakeCloud::~FakeCloud() {
  impl_->server.stop();
  // stop() ends the accept loop so that join() can return. The thread uses the server inside Impl,
  // so it must finish before Impl is destroyed.
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeCloud::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

int FakeCloud::port() const { return impl_->port; }

void FakeCloud::on(std::string method, std::string path, FakeResponse response) {
  on(std::move(method), std::move(path), FakeHandler([response](const FakeRequest&) { return response; }));
}

void FakeCloud::on(std::string method, std::string path, FakeHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[{std::move(method), std::move(path)}] = std::move(handler);
}

void FakeCloud::on_any(FakeHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->fallback = std::move(handler);
}

std::vector<FakeRequest> FakeCloud::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

std::vector<FakeRequest> FakeCloud::requests_to(std::string_view method, std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<FakeRequest> out;
  for (const auto& r : impl_->recorded) {
    // Both comparisons are exact and the method is case-sensitive. The path has no query, so
    // requests that differ only in their query all match.
    if (r.method == method && r.path == path) out.push_back(r);
  }
  return out;
}

std::size_t FakeCloud::request_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded.size();
}

bool FakeCloud::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  // The count runs from the last clear_requests(), not from construction: after a clear, waiting
  // for 1 needs a new arrival. If enough are already recorded it returns at once.
  return impl_->arrived.wait_for(lock, timeout, [&] { return impl_->recorded.size() >= count; });
}

void FakeCloud::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  // Only the recordings go; scripted routes and the fallback stay.
  impl_->recorded.clear();
}

}  // namespace kerbonix::testing
