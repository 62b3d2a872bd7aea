#pragma once
// The resolver tuning of one scoring pass: the rules' defaults overlaid by the
// ten resolver settings (global, then the listing's own), overlaid by a scoring
// request's overrides. Built once per pass and only read afterwards, by every
// worker of the pass.

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "resolution/scoring/rules.hpp"

namespace kerbonix::resolution::scoring {

// ---- records of the settings and of the request ----

struct ResolverTuningOverrides {
  std::optional<double> resolver_consensus_boost;
  std::optional<double> resolver_similarity_threshold;
  std::optional<double> resolver_similarity_boost;
  std::optional<double> resolver_similarity_penalty;
  std::optional<std::string> resolver_source_weights_json;  // JSON held as text, as the settings hold it
  std::optional<std::string> resolver_field_weights_json;
  std::optional<std::string> resolver_field_policy_overrides_json;
  std::optional<std::string> resolver_category_group_overrides_json;
  std::optional<std::string> resolver_source_field_aliases_json;
  std::optional<std::string> resolver_scoring_policy_json;
};

struct ResolverScoringComponentWeightOverrides {
  std::optional<double> within_source;
  std::optional<double> cross_source_result;
  std::optional<double> source_family;
};

struct ResolverScoringGuardLimitOverrides {
  std::optional<double> identifier;
  std::optional<double> type;
  std::optional<double> format;
  std::optional<double> identity;
  std::optional<double> single_source;
};

struct ResolverScoringPolicyOverrides {
  std::optional<double> confidence_ceiling_percent;
  std::optional<double> single_source_max_percent;
  std::optional<ResolverScoringComponentWeightOverrides> component_weights;
  std::optional<ResolverScoringGuardLimitOverrides> guard_limits;
};

struct ResolverFieldPolicyOverride {
  std::optional<bool> include;
  std::optional<double> weight;
};

// One layer of field policy; the scoped maps nest whole layers.
struct ResolverFieldPolicyOverrides {
  std::map<std::string, ResolverFieldPolicyOverride> fields;
  std::map<std::string, ResolverFieldPolicyOverride> roles;
  std::map<std::string, ResolverFieldPolicyOverrides> sources;
  std::map<std::string, ResolverFieldPolicyOverrides> marketplaces;
  std::map<std::string, ResolverFieldPolicyOverrides> categories;
};

// ---- the tuning ----

// The ten settings, in the order their values enter the fingerprints.
inline constexpr std::array<std::string_view, 10> kResolverTuningSettingKeys = {
    "resolver_consensus_boost",
    "resolver_source_weights_json",
    "resolver_field_weights_json",
    "resolver_field_policy_overrides_json",
    "resolver_category_group_overrides_json",
    "resolver_source_field_aliases_json",
    "resolver_scoring_policy_json",
    "resolver_similarity_threshold",
    "resolver_similarity_boost",
    "resolver_similarity_penalty",
};

using ResolverSettingValues = std::unordered_map<std::string, std::string>;
using SourceWeights = std::unordered_map<std::string, double>;

struct ResolverTuning {
  std::vector<std::string> structured_source_priority;
  std::string effective_settings_fingerprint;  // of the values after the request's overrides
  std::string stored_settings_fingerprint;     // of the values as stored
  SourceWeights source_weights;
  std::unordered_map<std::string, SourceWeights> category_group_source_weights;
  std::unordered_map<std::string, double> field_weights;
  ResolverFieldPolicyOverrides field_policy_overrides;  // keys normalised
  std::unordered_map<std::string, std::string> category_group_overrides;
  std::unordered_map<std::string, std::unordered_map<std::string, std::vector<std::string>>> source_field_aliases;
  double consensus_boost = 0;
  double similarity_threshold = 0;
  double similarity_boost = 0;
  double similarity_penalty = 0;
  double confidence_ceiling_percent = 0;
  double single_source_max_percent = 0;
  ResolverRuleScoringComponentWeights component_weights;
  ResolverRuleScoringGuardLimits guard_limits;
};

// SHA-256 (lower-case hex) over each setting key in order, its value marked
// present (0x01 + text) or absent (0x00), and a 0xFF after each.
std::string fingerprint_resolver_settings(const ResolverSettingValues& values);

// Writes the request's overrides into the setting values: numbers as plain
// decimal text, texts unchanged.
void apply_resolver_tuning_overrides(ResolverSettingValues& values, const ResolverTuningOverrides& overrides);

// Builds the tuning from setting values; never fails (unreadable values fall
// back to the rules' defaults or to empty tables). Both fingerprints are those
// of `values`.
ResolverTuning build_resolver_tuning(const ResolverSettingValues& values);

// The tuning from the values as stored plus the request's overrides; the stored
// fingerprint covers the values before the overrides.
ResolverTuning build_resolver_tuning_with_overrides(ResolverSettingValues values,
                                                    const std::optional<ResolverTuningOverrides>& overrides);

// The settings weight of a field (key trimmed and lower-cased, then the
// "item_specifics" entry for item-specific paths); 0 when none is set.
double tuning_field_weight_override(const ResolverTuning& tuning, std::string_view field_key);

// The position of the name in the list (both trimmed and lower-cased); none
// sorts after every position.
std::optional<std::size_t> structured_source_rank(const std::vector<std::string>& list, std::string_view name);

// ---- field policy ----

// The field's policy: the top layer, then the source's, the marketplace's and
// the category group's, each its role entry then its field entry; a later
// setting replaces an earlier one member by member. Weights are limited to 0…3.
ResolverFieldPolicyOverride resolve_field_policy_override(const ResolverTuning& tuning, std::string_view field_key,
                                                          std::string_view role, std::string_view source,
                                                          std::string_view marketplace,
                                                          std::optional<std::string_view> category_group);

}  // namespace kerbonix::resolution::scoring
