/*
 * Registers fixed GET answers on a borrowed fake cloud, joining the same prefix to the route when
 * serving, building addresses and reading requests back, so callers pass the bare route
 * throughout.
 */
#include "support/fake_image_host.hpp"

namespace kerbonix::testing {

// Only a reference to the cloud is kept, so the cloud must outlive this object.
FakeImageHost::FakeImageHost(FakeCloud& cloud, std::string prefix) : cloud_(cloud), prefix_(std::move(prefix)) {}

// Plain joining adds no slash: "/images" and "/a.jpg" give "/images/a.jpg", but "a.jpg" would give
// "/imagesa.jpg".
std::string FakeImageHost::url(std::string_view route) const { return cloud_.base_url() + prefix_ + std::string(route); }

void FakeImageHost::serve_image(std::string_view route, std::string bytes, std::string content_type) {
  cloud_.on("GET", prefix_ + std::string(route), FakeResponse{200, std::move(bytes), std::move(content_type), {}});
}

void FakeImageHost::serve_not_found(std::string_view route) {
  cloud_.on("GET", prefix_ + std::string(route), FakeResponse{404, "no such image", "text/plain", {}});
}

void FakeImageHost::serve_oversized(std::string_view route, std::size_t size) {
  // The whole body is built in memory here, at registration, so `size` costs that many bytes at
  // once.
  cloud_.on("GET", prefix_ + std::string(route),
            FakeResponse{200, std::string(size, '\x42'), "application/octet-stream", {}});
}

void FakeImageHost::serve_not_an_image(std::string_view route) {
  cloud_.on("GET", prefix_ + std::string(route),
            FakeResponse{200, "<html><body>This page is not a picture.</body></html>", "text/html", {}});
}

void FakeImageHost::serve_redirect(std::string_view route, std::string location) {
  // The location goes into the header unchanged, without the prefix; pass url(route) to point at
  // another route of this host.
  cloud_.on("GET", prefix_ + std::string(route),
            FakeResponse{302, "moved", "text/plain", {{"Location", std::move(location)}}});
}

std::vector<FakeRequest> FakeImageHost::requests_to(std::string_view route) const {
  return cloud_.requests_to("GET", prefix_ + std::string(route));
}

}  // namespace kerbonix::testing
