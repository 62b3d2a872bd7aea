/*
 * Scripts the marketplace listing routes on a FakeCloud and builds the JSON they answer with. A
 * test composes records with record(), wraps them with listing_answer() or changes_answer() and
 * passes the response to an on_ method; the matching _requests method reads back what was sent to
 * the same path. The object stores no answers or requests itself, just a reference to the cloud,
 * which has to outlive it.
 */
#include "support/fake_registry.hpp"

#include <nlohmann/json.hpp>

namespace kerbonix::testing {

namespace {
constexpr std::string_view kRegister = "/marketplace/listings/register";
constexpr std::string_view kReconcile = "/marketplace/listings/reconcile";
constexpr std::string_view kChanges = "/marketplace/listings/changes";
}  // namespace

FakeRegistry::FakeRegistry(FakeCloud& cloud, std::string prefix) : cloud_(cloud), prefix_(std::move(prefix)) {}

std::string FakeRegistry::integrations_base_url() const { return cloud_.base_url() + prefix_; }
std::string FakeRegistry::path(std::string_view route) const { return prefix_ + std::string(route); }

void FakeRegistry::on_register(FakeResponse response) { cloud_.on("POST", path(kRegister), std::move(response)); }
void FakeRegistry::on_reconcile(FakeResponse response) { cloud_.on("POST", path(kReconcile), std::move(response)); }
void FakeRegistry::on_changes(FakeResponse response) { cloud_.on("GET", path(kChanges), std::move(response)); }
// For answers that depend on the request; the overload above gives a fixed response.
void FakeRegistry::on_changes(FakeHandler handler) { cloud_.on("GET", path(kChanges), std::move(handler)); }

std::vector<FakeRequest> FakeRegistry::register_requests() const { return cloud_.requests_to("POST", path(kRegister)); }
std::vector<FakeRequest> FakeRegistry::reconcile_requests() const {
  return cloud_.requests_to("POST", path(kReconcile));
}
std::vector<FakeRequest> FakeRegistry::changes_requests() const { return cloud_.requests_to("GET", path(kChanges)); }

FakeResponse FakeRegistry::listing_answer(std::string_view record_json, int status) {
  // The record is spliced in as text without a check, so it has to be valid JSON by itself.
  return FakeResponse{.status = status, .body = "{\"listing\":" + std::string(record_json) + "}"};
}

FakeResponse FakeRegistry::changes_answer(const std::vector<std::string>& records,
                                          std::optional<std::string> synced_at) {
  std::string body = "{";
  // dump() adds the quotes and the escapes that the raw string lacks.
  if (synced_at) body += "\"synced_at\":" + nlohmann::json(*synced_at).dump() + ",";
  body += "\"items\":[";
  // The first record gets no comma before it, and an empty vector leaves "items":[].
  for (std::size_t i = 0; i < records.size(); ++i) body += (i ? "," : "") + records[i];
  body += "]}";
  return FakeResponse{.status = 200, .body = std::move(body)};
}

std::string FakeRegistry::record(std::optional<std::string> local_listing_id,
                                 std::optional<std::string> provider_listing_id, std::optional<std::string> app_status,
                                 std::optional<std::string> last_snapshot_json,
                                 std::optional<std::string> last_reconciled_at, std::optional<std::string> updated_at) {
  // ordered_json writes members in insertion order, so the provider id precedes the local id
  // although the parameters run the other way.
  nlohmann::ordered_json r = nlohmann::ordered_json::object();
  if (provider_listing_id) r["provider_listing_id"] = *provider_listing_id;
  if (local_listing_id) r["local_listing_id"] = *local_listing_id;
  if (app_status) r["app_status"] = *app_status;
  // Parsed so that it nests as a JSON value instead of a quoted string; malformed text throws
  // here.
  if (last_snapshot_json) r["last_snapshot_json"] = nlohmann::ordered_json::parse(*last_snapshot_json);
  if (last_reconciled_at) r["last_reconciled_at"] = *last_reconciled_at;
  if (updated_at) r["updated_at"] = *updated_at;
  return r.dump();
}

}  // namespace kerbonix::testing
