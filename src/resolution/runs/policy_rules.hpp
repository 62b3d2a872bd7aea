#pragma once
// The rules shared by the policy change preview, apply and rollback: which
// settings need a privileged role, which roles are privileged, how the front
// end's change request is read and what a preview projects when the request
// leaves a number out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "decision_ledger/contract_vocabulary.hpp"

namespace kerbonix::resolution::runs {

// The policy commands fail with one of these codes as the whole message.
inline constexpr std::string_view kPolicyRoleForbidden = "FIELD_RESOLUTION_ROLE_FORBIDDEN";
inline constexpr std::string_view kPolicyPreviewRequired = "FIELD_RESOLUTION_PREVIEW_REQUIRED";
inline constexpr std::string_view kPolicyPreviewStale = "FIELD_RESOLUTION_PREVIEW_STALE";
// Credentials live in the credential store; a policy change would copy them
// into preview and snapshot rows in the clear.
inline constexpr std::string_view kPolicyCredentialSettingRefused =
    "This setting can't be changed through a policy change. Change it in Settings.";

// A setting whose change needs a privileged role: seven resolver keys and any
// key naming a critical identifier (trimmed, ASCII letters lower-cased).
bool is_high_impact_policy_setting(std::string_view key);
// "power_user" or "admin" after trimming, letter case as written.
bool is_privileged_policy_role(std::string_view role);
// Trimmed, ASCII-lower-cased, spaces turned into "_"; none gives "user".
std::string normalize_policy_actor_role(std::optional<std::string_view> role);
// `cloud_app_token` or a retired credential key (the key as given, trimmed).
bool is_policy_credential_setting(std::string_view key);

// Lenient readings of one member of the change request; none when the value
// does not convert.
std::optional<std::string> json_value_to_text(const Json& value);
std::optional<std::int64_t> json_value_to_integer(const Json& value);
std::optional<double> json_value_to_real(const Json& value);

struct PolicyCount {
  std::string key;
  std::int64_t count = 0;

  bool operator==(const PolicyCount&) const = default;
};

struct PolicyChangeRequest {
  std::string setting;   // trimmed, never blank
  std::string to_value;  // trimmed, never blank
  std::vector<PolicyCount> transitions;
  std::vector<PolicyCount> risks;
  std::optional<std::string> policy_change_id;
  std::optional<std::string> because_summary;
  std::optional<std::string> window_start;
  std::optional<std::string> window_end;
  std::optional<std::int64_t> sample_size;
  std::optional<double> projection_confidence;
  std::optional<double> precision_delta_pct;
  std::optional<double> recall_delta_pct;
  std::optional<double> confidence_interval_pct;
};

// The request inside the command's argument (the object itself, or its
// `change_request`/`changeRequest` object); fails with
// "FIELD_RESOLUTION_CONTRACT_INCOMPLETE" when it names no setting or value.
Result<PolicyChangeRequest> parse_policy_change_request(const Json& argument);

// The one projected entry of a request that sends none.
std::vector<PolicyCount> default_policy_transitions(std::string_view setting, std::int64_t sample_size);
std::vector<PolicyCount> default_policy_risks(std::string_view setting, std::int64_t sample_size);

// The change from the stored value to the new one in percent; none unless both
// read as numbers. From a zero value it is the new value times 100.
std::optional<double> policy_change_percent(const std::optional<std::string>& from_value, std::string_view to_value);

}  // namespace kerbonix::resolution::runs
