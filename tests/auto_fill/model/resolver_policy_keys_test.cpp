// Which settings keys a plain settings write may not change.

#include <string>

#include <gtest/gtest.h>

#include "auto_fill/model/value_support_mode.hpp"

namespace kerbonix::auto_fill::model {
namespace {

TEST(ResolverPolicySettingKey, ExactlyTheSevenKeysByteForByte) {
  for (const char* key : {"resolver_consensus_boost", "resolver_similarity_boost", "resolver_require_identifier",
                          "resolver_field_weights_json", "resolver_similarity_penalty",
                          "resolver_source_weights_json", "resolver_similarity_threshold"}) {
    EXPECT_TRUE(is_resolver_policy_setting_key(key)) << key;
  }
  for (const char* key : {"Resolver_consensus_boost", " resolver_consensus_boost", "resolver_consensus_boost ",
                          "resolver_consensus_boosT", "resolver_consensus_boosx", "resolver_field_policy_overrides_json",
                          "resolver_scoring_policy_json", "resolver_", "", "unified_orchestration_enabled",
                          "resolver_similarity_thresholds", "resolver_similarity_penaltY"}) {
    EXPECT_FALSE(is_resolver_policy_setting_key(key)) << key;
  }
  // A key with an embedded NUL is compared as bytes, not as a C string.
  EXPECT_FALSE(is_resolver_policy_setting_key(std::string("resolver_consensus_boost\0", 25)));
}

}  // namespace
}  // namespace kerbonix::auto_fill::model
