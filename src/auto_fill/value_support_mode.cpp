/*
 * Tells by a plain search through a fixed list whether a resolver setting is one that the policy
 * flow governs.
 */
#include "auto_fill/value_support_mode.hpp"

#include <array>

namespace kerbonix::auto_fill {

namespace {

// Keep the size equal to the number of names: a larger size would add empty entries, and an empty
// key would then match.
constexpr std::array<std::string_view, 7> kPolicyGovernedResolverSettings = {
    "resolver_consensus_boost",      "resolver_similarity_boost",   "resolver_require_identifier",
    "resolver_field_weights_json",   "resolver_similarity_penalty", "resolver_source_weights_json",
    "resolver_similarity_threshold",
};

}  // namespace

bool is_policy_governed_resolver_setting(std::string_view key) {
  for (std::string_view k : kPolicyGovernedResolverSettings) {
    if (k == key) return true;
  }
  return false;
}

}  // namespace kerbonix::auto_fill
