/*
 * Maps camelCase JSON keys to members of the resolver's override structs, one constexpr table for
 * each struct. The tables hold no setting values and run no checks; generic record code finds them
 * by type through kFields. A specialisation has to be declared before the first use that would
 * instantiate it, so code that uses kFields for these structs needs this header included
 * beforehand. Renaming a member breaks the build here, but a misspelt key still compiles, and the
 * intended key is then skipped as unknown.
 */
#pragma once
// The JSON forms of the tuning records: the request's `tuningOverrides` and the
// two settings that hold records of their own. All members are optional (the
// field policy maps default to empty but refuse null); unknown keys are skipped;
// ranges are the tuning's business, not the decoder's.

#include "records/fields.hpp"
#include "resolver/tuning.hpp"

namespace kerbonix::records {

// No field here names a codec or a default, so the table itself does not take apart the members
// ending in Json; it only ties each to its key.
template <>
inline constexpr auto kFields<resolver::ResolverTuningOverrides> = fields(
    "ResolverTuningOverrides",
    field("resolverConsensusBoost", &resolver::ResolverTuningOverrides::resolver_consensus_boost),
    field("resolverSimilarityThreshold", &resolver::ResolverTuningOverrides::resolver_similarity_threshold),
    field("resolverSimilarityBoost", &resolver::ResolverTuningOverrides::resolver_similarity_boost),
    field("resolverSimilarityPenalty", &resolver::ResolverTuningOverrides::resolver_similarity_penalty),
    field("resolverSourceWeightsJson", &resolver::ResolverTuningOverrides::resolver_source_weights_json),
    field("resolverFieldWeightsJson", &resolver::ResolverTuningOverrides::resolver_field_weights_json),
    field("resolverFieldPolicyOverridesJson", &resolver::ResolverTuningOverrides::resolver_field_policy_overrides_json),
    field("resolverCategoryGroupOverridesJson",
          &resolver::ResolverTuningOverrides::resolver_category_group_overrides_json),
    field("resolverSourceFieldAliasesJson", &resolver::ResolverTuningOverrides::resolver_source_field_aliases_json),
    field("resolverScoringPolicyJson", &resolver::ResolverTuningOverrides::resolver_scoring_policy_json));

// A document that names only withinSource leaves the other two members without a value, so one
// weight can be overridden alone.
template <>
inline constexpr auto kFields<resolver::ResolverScoringComponentWeightOverrides> =
    fields("ResolverScoringComponentWeightOverrides",
           field("withinSource", &resolver::ResolverScoringComponentWeightOverrides::within_source),
           field("crossSourceResult", &resolver::ResolverScoringComponentWeightOverrides::cross_source_result),
           field("sourceFamily", &resolver::ResolverScoringComponentWeightOverrides::source_family));

// singleSource here is separate from singleSourceMaxPercent in the scoring policy table; setting
// one leaves the other untouched.
template <>
inline constexpr auto kFields<resolver::ResolverScoringGuardLimitOverrides> =
    fields("ResolverScoringGuardLimitOverrides",
           field("identifier", &resolver::ResolverScoringGuardLimitOverrides::identifier),
           field("type", &resolver::ResolverScoringGuardLimitOverrides::type),
           field("format", &resolver::ResolverScoringGuardLimitOverrides::format),
           field("identity", &resolver::ResolverScoringGuardLimitOverrides::identity),
           field("singleSource", &resolver::ResolverScoringGuardLimitOverrides::single_source));

// Keys are matched at their own level: singleSource written beside guardLimits instead of inside
// it matches nothing in this table and is skipped.
template <>
inline constexpr auto kFields<resolver::ResolverScoringPolicyOverrides> =
    fields("ResolverScoringPolicyOverrides",
           field("confidenceCeilingPercent", &resolver::ResolverScoringPolicyOverrides::confidence_ceiling_percent),
           field("singleSourceMaxPercent", &resolver::ResolverScoringPolicyOverrides::single_source_max_percent),
           field("componentWeights", &resolver::ResolverScoringPolicyOverrides::component_weights),
           field("guardLimits", &resolver::ResolverScoringPolicyOverrides::guard_limits));

// The two members are independent, and an absent include stays distinct from false, so code
// reading the record must handle the unset case.
template <>
inline constexpr auto kFields<resolver::ResolverFieldPolicyOverride> =
    fields("ResolverFieldPolicyOverride", field("include", &resolver::ResolverFieldPolicyOverride::include),
           field("weight", &resolver::ResolverFieldPolicyOverride::weight));

// default_value lets a key be left out: {} and {"fields": {}} give the same empty fields map, so
// readers can't tell the two apart, whereas {"roles": null} is refused.
template <>
inline constexpr auto kFields<resolver::ResolverFieldPolicyOverrides> =
    fields("ResolverFieldPolicyOverrides",
           field("fields", &resolver::ResolverFieldPolicyOverrides::fields, default_value),
           field("roles", &resolver::ResolverFieldPolicyOverrides::roles, default_value),
           field("sources", &resolver::ResolverFieldPolicyOverrides::sources, default_value),
           field("marketplaces", &resolver::ResolverFieldPolicyOverrides::marketplaces, default_value),
           field("categories", &resolver::ResolverFieldPolicyOverrides::categories, default_value));

}  // namespace kerbonix::records
