/*
 * Binds each JSON key to the struct member it fills, one kFields specialisation per tuning record,
 * so the wire names stay apart from the C++ names. The records nest: a scoring policy holds the
 * component weights and guard limits, and a field policy layer holds maps of further layers. A
 * member can be renamed freely, but a changed quoted key makes existing JSON lose that value
 * without an error, because the old key then counts as unknown.
 */
#pragma once
// The JSON forms of the tuning records: the request's `tuningOverrides` and the
// two settings that hold records of their own. All members are optional (the
// field policy maps default to empty but refuse null); unknown keys are skipped;
// ranges are the tuning's business, not the decoder's.

#include "records/fields.hpp"
#include "resolution/scoring/tuning.hpp"

namespace kerbonix::records {

// The members ending in Json are plain strings here, so their content is not parsed at this stage:
// broken JSON inside one still decodes as text and is only met when the tuning is built from the
// setting values. The keys are camelCase, unlike the snake_case names in
// kResolverTuningSettingKeys, so a new setting needs both spellings.
template <>
inline constexpr auto kFields<resolution::scoring::ResolverTuningOverrides> = fields(
    "ResolverTuningOverrides",
    field("resolverConsensusBoost", &resolution::scoring::ResolverTuningOverrides::resolver_consensus_boost),
    field("resolverSimilarityThreshold", &resolution::scoring::ResolverTuningOverrides::resolver_similarity_threshold),
    field("resolverSimilarityBoost", &resolution::scoring::ResolverTuningOverrides::resolver_similarity_boost),
    field("resolverSimilarityPenalty", &resolution::scoring::ResolverTuningOverrides::resolver_similarity_penalty),
    field("resolverSourceWeightsJson", &resolution::scoring::ResolverTuningOverrides::resolver_source_weights_json),
    field("resolverFieldWeightsJson", &resolution::scoring::ResolverTuningOverrides::resolver_field_weights_json),
    field("resolverFieldPolicyOverridesJson", &resolution::scoring::ResolverTuningOverrides::resolver_field_policy_overrides_json),
    field("resolverCategoryGroupOverridesJson",
          &resolution::scoring::ResolverTuningOverrides::resolver_category_group_overrides_json),
    field("resolverSourceFieldAliasesJson", &resolution::scoring::ResolverTuningOverrides::resolver_source_field_aliases_json),
    field("resolverScoringPolicyJson", &resolution::scoring::ResolverTuningOverrides::resolver_scoring_policy_json));

// Each weight is optional by itself: {"withinSource":0.5} fills one member and leaves the other
// two empty, which differs from setting them to 0.
template <>
inline constexpr auto kFields<resolution::scoring::ResolverScoringComponentWeightOverrides> =
    fields("ResolverScoringComponentWeightOverrides",
           field("withinSource", &resolution::scoring::ResolverScoringComponentWeightOverrides::within_source),
           field("crossSourceResult", &resolution::scoring::ResolverScoringComponentWeightOverrides::cross_source_result),
           field("sourceFamily", &resolution::scoring::ResolverScoringComponentWeightOverrides::source_family));

// An explicit 0 stays distinct from a missing limit: {"type":0} gives type the value 0 and leaves
// the other four members empty.
template <>
inline constexpr auto kFields<resolution::scoring::ResolverScoringGuardLimitOverrides> =
    fields("ResolverScoringGuardLimitOverrides",
           field("identifier", &resolution::scoring::ResolverScoringGuardLimitOverrides::identifier),
           field("type", &resolution::scoring::ResolverScoringGuardLimitOverrides::type),
           field("format", &resolution::scoring::ResolverScoringGuardLimitOverrides::format),
           field("identity", &resolution::scoring::ResolverScoringGuardLimitOverrides::identity),
           field("singleSource", &resolution::scoring::ResolverScoringGuardLimitOverrides::single_source));

// The last two members are optional records of optional members, so a reader has two levels to
// check: without "guardLimits" there is no record at all, while "guardLimits":{} gives a record
// whose members are all empty.
template <>
inline constexpr auto kFields<resolution::scoring::ResolverScoringPolicyOverrides> =
    fields("ResolverScoringPolicyOverrides",
           field("confidenceCeilingPercent", &resolution::scoring::ResolverScoringPolicyOverrides::confidence_ceiling_percent),
           field("singleSourceMaxPercent", &resolution::scoring::ResolverScoringPolicyOverrides::single_source_max_percent),
           field("componentWeights", &resolution::scoring::ResolverScoringPolicyOverrides::component_weights),
           field("guardLimits", &resolution::scoring::ResolverScoringPolicyOverrides::guard_limits));

// Include and weight are independent, so an entry such as {"weight":2} leaves include unset and a
// merge can keep the include of an earlier layer. An explicit specialisation has to be declared
// before anything instantiates it, so keep this one ahead of the layer record that holds it.
template <>
inline constexpr auto kFields<resolution::scoring::ResolverFieldPolicyOverride> =
    fields("ResolverFieldPolicyOverride", field("include", &resolution::scoring::ResolverFieldPolicyOverride::include),
           field("weight", &resolution::scoring::ResolverFieldPolicyOverride::weight));

// The last three maps hold this same record, so layers can nest:
// {"sources":{"a":{"fields":{"brand":{"weight":2}}}}} puts a weight of 2 for brand in the layer of
// source a. The maps are not optionals, hence default_value on each, which lets a layer leave out
// the keys it does not use.
template <>
inline constexpr auto kFields<resolution::scoring::ResolverFieldPolicyOverrides> =
    fields("ResolverFieldPolicyOverrides",
           field("fields", &resolution::scoring::ResolverFieldPolicyOverrides::fields, default_value),
           field("roles", &resolution::scoring::ResolverFieldPolicyOverrides::roles, default_value),
           field("sources", &resolution::scoring::ResolverFieldPolicyOverrides::sources, default_value),
           field("marketplaces", &resolution::scoring::ResolverFieldPolicyOverrides::marketplaces, default_value),
           field("categories", &resolution::scoring::ResolverFieldPolicyOverrides::categories, default_value));

}  // namespace kerbonix::records
