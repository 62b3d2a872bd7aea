/*
 * Plays the update check and the archive downloads on a FakeCloud. serve_archive() usually comes
 * first, since the URL it returns is what offer() puts into the check's answer; offer() builds
 * that answer for the machine the test runs on and registers it through on_check(). The cloud is
 * held by reference and has to outlive this object.
 */
#include "support/fake_updater.hpp"

#include <nlohmann/json.hpp>

#include "services/updates.hpp"

namespace kerbonix::testing {

FakeUpdater::FakeUpdater(FakeCloud& cloud) : cloud_(cloud) {}

std::string FakeUpdater::endpoint() const { return cloud_.base_url() + std::string(kUpdaterPath); }

std::string FakeUpdater::this_platform() {
  // Taken from the program's own functions, so the offered key follows what they report.
  return std::string(services::update_target()) + "-" + std::string(services::update_arch());
}

FakeResponse FakeUpdater::answer(std::string_view version, std::string_view platform, std::string_view archive_url,
                                 std::string_view signature, std::string_view notes) {
  // pub_date is fixed, so equal arguments give equal bodies.
  nlohmann::ordered_json body{{"version", version},
                              {"notes", notes},
                              {"pub_date", "2026-12-01T09:30:00Z"},
                              {"platforms", {{std::string(platform), {{"url", archive_url}, {"signature", signature}}}}}};
  return FakeResponse{.status = 200, .body = body.dump()};
}

void FakeUpdater::offer(std::string_view version, std::string_view archive_url, std::string_view signature,
                        std::string_view notes) {
  on_check(answer(version, this_platform(), archive_url, signature, notes));
}

void FakeUpdater::on_check(FakeResponse response) { cloud_.on("GET", std::string(kUpdaterPath), std::move(response)); }

// The path is appended to the base URL as it stands, so it starts with a slash like kUpdaterPath.
// archive_requests() takes this same path, not the returned URL.
std::string FakeUpdater::serve_archive(std::string_view path, std::string bytes) {
  cloud_.on("GET", std::string(path),
            FakeResponse{.status = 200, .body = std::move(bytes), .content_type = "application/gzip"});
  return cloud_.base_url() + std::string(path);
}

std::vector<FakeRequest> FakeUpdater::check_requests() const { return cloud_.requests_to("GET", kUpdaterPath); }
std::vector<FakeRequest> FakeUpdater::archive_requests(std::string_view path) const {
  return cloud_.requests_to("GET", path);
}

}  // namespace kerbonix::testing
