#pragma once
// A stand-in for the maker's cloud: one HTTP server on 127.0.0.1 at a port of
// the system's choosing, running for the life of the object. Tests script its
// routes and assert on the requests it recorded. Thread-safe.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kerbonix::testing {

// One part of a multipart/form-data body, as the server read it.
struct FakeFormPart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string content;
};

struct FakeRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // raw, without the "?"
  std::map<std::string, std::string> params;  // the query, decoded
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // empty for a multipart form: its parts are in `parts`
  std::vector<FakeFormPart> parts;

  // The first header of that name (ASCII case ignored).
  std::optional<std::string> header(std::string_view name) const;
  // A decoded query parameter.
  std::optional<std::string> param(std::string_view name) const;
};

struct FakeResponse {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
};

using FakeHandler = std::function<FakeResponse(const FakeRequest&)>;

// 200 with {"method", "path", "headers": {name: value}, "body"} of the request:
// a catch-all route that shows a test what arrived.
FakeResponse echo_request(const FakeRequest& request);

class FakeCloud {
 public:
  FakeCloud();
  // Stops the server; handlers that are still running must have been released.
  ~FakeCloud();
  FakeCloud(const FakeCloud&) = delete;
  FakeCloud& operator=(const FakeCloud&) = delete;

  // "http://127.0.0.1:<port>"
  std::string base_url() const;
  int port() const;

  // Scripts the answer for a method and an exact path (no query). A later script
  // for the same route replaces the earlier one. Unscripted routes answer 404.
  void on(std::string method, std::string path, FakeResponse response);
  void on(std::string method, std::string path, FakeHandler handler);
  // Answers every request that no route matches (instead of the 404).
  void on_any(FakeHandler handler);

  std::vector<FakeRequest> requests() const;
  std::vector<FakeRequest> requests_to(std::string_view method, std::string_view path) const;
  std::size_t request_count() const;
  // Waits until at least `count` requests have arrived; false on time-out.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  void clear_requests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kerbonix::testing
