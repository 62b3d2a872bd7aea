/*
 * Maps four Discogs sign-in routes onto a FakeCloud, both to script their answers and to read back
 * the requests they received. Scripting and reading build their paths through path(), so they
 * agree on the prefix. This class keeps no recordings of its own, so clearing the cloud's requests
 * empties these lists too.
 */
#include "support/fake_discogs.hpp"

#include <nlohmann/json.hpp>

namespace kerbonix::testing {

namespace {
constexpr std::string_view kStatus = "/discogs/oauth/status";
constexpr std::string_view kDisconnect = "/discogs/oauth/disconnect";
constexpr std::string_view kStart = "/discogs/oauth/start";
constexpr std::string_view kFinish = "/discogs/oauth/finish";
}  // namespace

// The cloud is held by reference and must outlive this object.
FakeDiscogs::FakeDiscogs(FakeCloud& cloud, std::string prefix) : cloud_(cloud), prefix_(std::move(prefix)) {}

std::string FakeDiscogs::integrations_base_url() const { return cloud_.base_url() + prefix_; }
// The route must bring its own leading slash: "/integrations" and "/discogs/oauth/start" join with
// nothing added between them.
std::string FakeDiscogs::path(std::string_view route) const { return prefix_ + std::string(route); }

void FakeDiscogs::on_status(FakeResponse response) { cloud_.on("GET", path(kStatus), std::move(response)); }
void FakeDiscogs::on_disconnect(FakeResponse response) { cloud_.on("POST", path(kDisconnect), std::move(response)); }
void FakeDiscogs::on_start(FakeResponse response) { cloud_.on("POST", path(kStart), std::move(response)); }
// The handler form lets a test compute the answer from the request or delay it. It shares its
// route with the form above, so the later call wins.
void FakeDiscogs::on_start(FakeHandler handler) { cloud_.on("POST", path(kStart), std::move(handler)); }
void FakeDiscogs::on_finish(FakeResponse response) { cloud_.on("POST", path(kFinish), std::move(response)); }

std::vector<FakeRequest> FakeDiscogs::status_requests() const { return cloud_.requests_to("GET", path(kStatus)); }
std::vector<FakeRequest> FakeDiscogs::disconnect_requests() const {
  return cloud_.requests_to("POST", path(kDisconnect));
}
std::vector<FakeRequest> FakeDiscogs::start_requests() const { return cloud_.requests_to("POST", path(kStart)); }
std::vector<FakeRequest> FakeDiscogs::finish_requests() const { return cloud_.requests_to("POST", path(kFinish)); }

FakeResponse FakeDiscogs::status_answer(bool connected, std::string_view username) {
  nlohmann::ordered_json body{{"connected", connected}};
  if (!username.empty()) body["username"] = std::string(username);
  return FakeResponse{.status = 200, .body = body.dump()};
}

FakeResponse FakeDiscogs::start_answer(std::string_view authorize_url) {
  return FakeResponse{.status = 200, .body = nlohmann::ordered_json{{"authorize_url", authorize_url}}.dump()};
}

}  // namespace kerbonix::testing
