#include "auto_fill/model/value_support_mode.hpp"

#include <array>

namespace kerbonix::auto_fill::model {

namespace {

// Grouped by length (24 to 29 bytes, none of 26) so a key is compared only
// against the names it could be.
constexpr std::array<std::string_view, 7> kResolverPolicySettingKeys = {
    "resolver_consensus_boost",    "resolver_similarity_boost",    "resolver_require_identifier",
    "resolver_field_weights_json", "resolver_similarity_penalty",  "resolver_source_weights_json",
    "resolver_similarity_threshold",
};

}  // namespace

bool is_resolver_policy_setting_key(std::string_view key) {
  if (key.size() < 24 || key.size() > 29 || key.size() == 26) return false;
  for (std::string_view k : kResolverPolicySettingKeys) {
    if (k.size() == key.size() && k == key) return true;
  }
  return false;
}

}  // namespace kerbonix::auto_fill::model
