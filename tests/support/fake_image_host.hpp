#pragma once
// A web site that images are dropped from, on the fake cloud's server: scripts
// the answers a dropped web address can get (image bytes, a 404, a body over
// the size bound, bytes that are no image) and reads back the requests, so
// tests can check that nothing of the program's own identity went out.
// Downloads reach its 127.0.0.1 address only in test runs: a test that
// downloads from it sets KERBONIX_ENV=test (ScopedEnvironment) before it starts
// the app.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_cloud.hpp"

namespace kerbonix::testing {

class FakeImageHost {
 public:
  explicit FakeImageHost(FakeCloud& cloud, std::string prefix = "/images");

  // The full address of a route: base URL + prefix + route.
  std::string url(std::string_view route) const;

  // GET <route> answers 200 with the bytes and the content type.
  void serve_image(std::string_view route, std::string bytes, std::string content_type = "image/jpeg");
  // GET <route> answers 404 Not Found.
  void serve_not_found(std::string_view route);
  // GET <route> answers 200 with `size` bytes of filler: over any small bound.
  void serve_oversized(std::string_view route, std::size_t size);
  // GET <route> answers 200 with text that is no image.
  void serve_not_an_image(std::string_view route);
  // GET <route> answers 302 Found with the Location header.
  void serve_redirect(std::string_view route, std::string location);

  std::vector<FakeRequest> requests_to(std::string_view route) const;

 private:
  FakeCloud& cloud_;
  std::string prefix_;
};

}  // namespace kerbonix::testing
