/*
 * Models a condition policy as nested plain records: a policy owns its conditions, a condition its
 * descriptors, a descriptor its values and rule records. Each struct is paired with a `kFields`
 * table below that ties its members to JSON keys for the record decoder and encoder. Struct and
 * table must be changed together, and the table's order matters because the array form is read by
 * position. A key marked `default_value` may be missing, while an unmarked one must be present
 * unless its member is optional.
 */
#pragma once
// An eBay category's item condition policy: whether a condition is required or
// supported, the conditions it allows and, per condition, the descriptors a
// listing may (or must) state with their allowed values and constraints.
// Fields in declared order; the same order is the array form's element order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/fields.hpp"

namespace kerbonix::ebay::api {

// Which values of another descriptor a value goes with.
struct EbayConditionDescriptorValueConstraint {
  // Refers to the other descriptor by id, so a reader has to look it up among the same condition's
  // descriptors.
  std::string descriptor_id;
  // Empty both when the key is missing and when the list was sent empty; the two cannot be told
  // apart after decoding.
  std::vector<std::string> value_ids;
};

// One choice a descriptor offers. `value_id` is the key that other records refer to, and `name` is
// its text; both must be present for the value to decode.
struct EbayCategoryConditionDescriptorValue {
  std::string value_id;
  std::string name;
  std::optional<std::string> help_text;
  std::vector<std::string> additional_help_text;
  std::vector<EbayConditionDescriptorValueConstraint> constraints;
};

// One of eBay's rule records for a descriptor.
struct EbayConditionDescriptorConstraint {
  // Ids of descriptors, not of values. A missing key gives an empty list.
  std::vector<std::string> applicable_to_descriptor_ids;
  std::optional<std::string> cardinality;
  std::optional<std::string> default_value_id;
  // None means that no length was stated, which differs from a stated 0.
  std::optional<std::int64_t> max_length;
  // Plain text rather than an enum, so a word this program does not know still decodes.
  std::optional<std::string> mode;
  std::optional<std::string> usage;
};

// Mode, cardinality, length and default value can be stated both here and in the entries of
// `constraints`. The two are read independently and neither is merged into the other, so they may
// differ.
struct EbayCategoryConditionDescriptor {
  std::string descriptor_id;
  std::string name;
  std::optional<std::string> help_text;
  // False also when the key is missing.
  bool required = false;
  std::optional<std::string> mode;
  std::optional<std::string> cardinality;
  std::optional<std::int64_t> max_length;
  // Names a `value_id` from `values`. Decoding reads the text alone and does not match it against
  // that list.
  std::optional<std::string> default_value_id;
  std::vector<EbayConditionDescriptorConstraint> constraints;
  std::vector<EbayCategoryConditionDescriptorValue> values;
};

// A condition with no descriptors is valid: the list is then empty, while `condition_id` and
// `name` are still required.
struct EbayCategoryCondition {
  std::int64_t condition_id = 0;
  std::string name;
  std::vector<EbayCategoryConditionDescriptor> descriptors;
};

// Only `category_id` is required. For example, `{"category_id":"123"}` decodes to schema version
// 0, both flags false and no conditions, so a sparse policy looks the same as one that states
// those values.
struct EbayCategoryConditionPolicy {
  std::int64_t schema_version = 0;
  std::string category_id;
  bool item_condition_required = false;
  bool item_condition_supported = false;
  std::vector<EbayCategoryCondition> conditions;
};

}  // namespace kerbonix::ebay::api

// The specializations must be visible wherever a record is decoded or encoded, so they sit in the
// header with the structs. The names before the `=` are qualified from `kerbonix` because this is
// global scope; those after it are looked up as if inside `kerbonix::records`, which is why the
// short `records::` and `ebay::` work.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::EbayConditionDescriptorValueConstraint> =
    records::fields("EbayConditionDescriptorValueConstraint",
                    records::field("descriptor_id", &ebay::api::EbayConditionDescriptorValueConstraint::descriptor_id),
                    records::field("value_ids", &ebay::api::EbayConditionDescriptorValueConstraint::value_ids,
                                   records::default_value));

// The last three members are defaulted, so the shortest array form is `["v1","Name"]`. The two
// lists may be absent.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::EbayCategoryConditionDescriptorValue> =
    records::fields(
        "EbayCategoryConditionDescriptorValue",
        records::field("value_id", &ebay::api::EbayCategoryConditionDescriptorValue::value_id),
        records::field("name", &ebay::api::EbayCategoryConditionDescriptorValue::name),
        records::field("help_text", &ebay::api::EbayCategoryConditionDescriptorValue::help_text, records::default_value),
        records::field("additional_help_text", &ebay::api::EbayCategoryConditionDescriptorValue::additional_help_text,
                       records::default_value),
        records::field("constraints", &ebay::api::EbayCategoryConditionDescriptorValue::constraints,
                       records::default_value));

// The rule record needs all six elements in its array form: its optional fields
// have no default there.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::EbayConditionDescriptorConstraint> =
    records::fields("EbayConditionDescriptorConstraint",
                    records::field("applicable_to_descriptor_ids",
                                   &ebay::api::EbayConditionDescriptorConstraint::applicable_to_descriptor_ids,
                                   records::default_value),
                    records::field("cardinality", &ebay::api::EbayConditionDescriptorConstraint::cardinality),
                    records::field("default_value_id", &ebay::api::EbayConditionDescriptorConstraint::default_value_id),
                    records::field("max_length", &ebay::api::EbayConditionDescriptorConstraint::max_length),
                    records::field("mode", &ebay::api::EbayConditionDescriptorConstraint::mode),
                    records::field("usage", &ebay::api::EbayConditionDescriptorConstraint::usage));

// Everything after `name` is defaulted, unlike in the rule record above. A new member belongs at
// the end with `default_value`, or stored arrays would shift or stop decoding.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::EbayCategoryConditionDescriptor> =
    records::fields(
        "EbayCategoryConditionDescriptor",
        records::field("descriptor_id", &ebay::api::EbayCategoryConditionDescriptor::descriptor_id),
        records::field("name", &ebay::api::EbayCategoryConditionDescriptor::name),
        records::field("help_text", &ebay::api::EbayCategoryConditionDescriptor::help_text, records::default_value),
        records::field("required", &ebay::api::EbayCategoryConditionDescriptor::required, records::default_value),
        records::field("mode", &ebay::api::EbayCategoryConditionDescriptor::mode, records::default_value),
        records::field("cardinality", &ebay::api::EbayCategoryConditionDescriptor::cardinality, records::default_value),
        records::field("max_length", &ebay::api::EbayCategoryConditionDescriptor::max_length, records::default_value),
        records::field("default_value_id", &ebay::api::EbayCategoryConditionDescriptor::default_value_id,
                       records::default_value),
        records::field("constraints", &ebay::api::EbayCategoryConditionDescriptor::constraints, records::default_value),
        records::field("values", &ebay::api::EbayCategoryConditionDescriptor::values, records::default_value));

// The 0 that the struct gives `condition_id` is not a fallback here: without `default_value`, a
// missing id fails the decode.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::EbayCategoryCondition> = records::fields(
    "EbayCategoryCondition", records::field("condition_id", &ebay::api::EbayCategoryCondition::condition_id),
    records::field("name", &ebay::api::EbayCategoryCondition::name),
    records::field("descriptors", &ebay::api::EbayCategoryCondition::descriptors, records::default_value));

// The defaulted `schema_version` comes before the required `category_id`, so an array cannot leave
// it out: `[1,"123"]` reads, but `["123"]` puts the text in the version's place and fails.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::EbayCategoryConditionPolicy> = records::fields(
    "EbayCategoryConditionPolicy",
    records::field("schema_version", &ebay::api::EbayCategoryConditionPolicy::schema_version, records::default_value),
    records::field("category_id", &ebay::api::EbayCategoryConditionPolicy::category_id),
    records::field("item_condition_required", &ebay::api::EbayCategoryConditionPolicy::item_condition_required,
                   records::default_value),
    records::field("item_condition_supported", &ebay::api::EbayCategoryConditionPolicy::item_condition_supported,
                   records::default_value),
    records::field("conditions", &ebay::api::EbayCategoryConditionPolicy::conditions, records::default_value));
