#pragma once
// The cloud's listing registry on the fake cloud: scripts its three routes
// under the integrations base and reads back what the program sent there.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_cloud.hpp"

namespace kerbonix::testing {

class FakeRegistry {
 public:
  // Routes live under `prefix` on the cloud ("/integrations" is what the
  // program derives from a bare base URL).
  explicit FakeRegistry(FakeCloud& cloud, std::string prefix = "/integrations");

  // The value for the `cloud_integrations_base_url` setting.
  std::string integrations_base_url() const;
  std::string path(std::string_view route) const;  // prefix + route

  void on_register(FakeResponse response);
  void on_reconcile(FakeResponse response);
  void on_changes(FakeResponse response);
  void on_changes(FakeHandler handler);

  std::vector<FakeRequest> register_requests() const;
  std::vector<FakeRequest> reconcile_requests() const;
  std::vector<FakeRequest> changes_requests() const;

  // {"listing": <record JSON>} with status 200.
  static FakeResponse listing_answer(std::string_view record_json, int status = 200);
  // {"synced_at": …, "items": [<record JSON>, …]}; an absent cursor is left out.
  static FakeResponse changes_answer(const std::vector<std::string>& records, std::optional<std::string> synced_at);
  // A registry record JSON with the given members (absent ones left out).
  static std::string record(std::optional<std::string> local_listing_id, std::optional<std::string> provider_listing_id,
                            std::optional<std::string> app_status,
                            std::optional<std::string> last_snapshot_json = std::nullopt,
                            std::optional<std::string> last_reconciled_at = std::nullopt,
                            std::optional<std::string> updated_at = std::nullopt);

 private:
  FakeCloud& cloud_;
  std::string prefix_;
};

}  // namespace kerbonix::testing
