/*
 * Declares the nested records of the reply and, below them, the field tables that tell the decoder
 * which JSON key fills which member. A reply holds policies, a policy holds conditions, a
 * condition holds descriptors, and a descriptor holds its values and constraints. Parsing starts
 * at the reply type and follows the tables downwards, so a member and its table entry have to
 * change together. One list, a policy's conditions, goes through its own codec to keep a missing
 * key apart from an empty list.
 */
#pragma once
// eBay's Metadata API reply records for the item conditions a category allows,
// held exactly as eBay sent them: texts untrimmed, lists in eBay's order.
// Cleaning happens only when they are turned into the program's own condition
// policy. Fields in declared order; the same order is the array form's. No key
// is required; lists are empty when missing, but null is refused.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/fields.hpp"

namespace kerbonix::records {
// A declaration is enough here because the codec below only names the type in a function
// declaration; the source file includes the decoder header that it needs to use it.
class Node;
}  // namespace kerbonix::records

namespace kerbonix::ebay::api {

// Which values of another descriptor a descriptor value goes with.
struct MetadataItemConditionDescriptorValueConstraint {
  // Optional, so a key eBay left out stays distinct from an empty text. The id list below makes no
  // such difference: missing and empty look alike.
  std::optional<std::string> applicableToConditionDescriptorId;
  std::vector<std::string> applicableToConditionDescriptorValueIds;
  // Compares both members, and the ids in order: the same ids in another order are not equal.
  friend bool operator==(const MetadataItemConditionDescriptorValueConstraint&,
                         const MetadataItemConditionDescriptorValueConstraint&) = default;
};

// One value a descriptor may take. The id and the texts may each be absent, so a reader has to
// check them before use.
struct MetadataItemConditionDescriptorValue {
  std::optional<std::string> conditionDescriptorValueId;
  std::optional<std::string> conditionDescriptorValueName;
  std::optional<std::string> conditionDescriptorValueHelpText;
  std::vector<std::string> conditionDescriptorValueAdditionalHelpText;
  // Several constraints may apply to one value, each naming another descriptor; the list is empty
  // when the key is missing.
  std::vector<MetadataItemConditionDescriptorValueConstraint> conditionDescriptorValueConstraints;
};

// The rules for one descriptor as a whole, unlike the constraints held by its values. The words in
// `cardinality`, `mode` and `usage` are kept as text and not checked against a known set, so a
// word new to the program does not fail the parse here.
struct MetadataItemConditionDescriptorConstraint {
  std::vector<std::string> applicableToConditionDescriptorIds;
  std::optional<std::string> cardinality;
  std::optional<std::string> defaultConditionDescriptorValueId;
  // None means that no length was given, which is not the same as a length of 0.
  std::optional<std::int64_t> maxLength;
  std::optional<std::string> mode;
  std::optional<std::string> usage;
};

// A descriptor with its rules and the values on offer. A missing value list reads as empty, so
// emptiness alone does not tell whether eBay sent the key.
struct MetadataItemConditionDescriptor {
  std::optional<std::string> conditionDescriptorId;
  std::optional<std::string> conditionDescriptorName;
  std::optional<std::string> conditionDescriptorHelpText;
  // A single object and not a list, so it is optional and has to be tested before its members are
  // read.
  std::optional<MetadataItemConditionDescriptorConstraint> conditionDescriptorConstraint;
  std::vector<MetadataItemConditionDescriptorValue> conditionDescriptorValues;
};

// One condition of a category's policy. The id stays text, so turning it into a number, and
// dealing with text that is not one, is left to whoever reads the record.
struct MetadataItemCondition {
  std::optional<std::string> conditionId;  // a whole number sent as text
  std::optional<std::string> conditionDescription;
  std::optional<std::string> conditionHelpText;
  std::vector<MetadataItemConditionDescriptor> conditionDescriptors;
};

// The conditions of one category. The record does not require `categoryId`, so a policy without
// one still parses and cannot be matched by category.
struct MetadataItemConditionPolicy {
  std::optional<std::string> categoryId;
  // Three states: none when eBay did not say, otherwise its yes or no. Testing only whether it
  // holds a value would take false for a yes.
  std::optional<bool> itemConditionRequired;
  // None when the key was missing: the policy builder passes over a matching
  // policy that sends no list, which an empty list would hide. Null is still
  // refused, as for every other list of the reply.
  std::optional<std::vector<MetadataItemCondition>> itemConditions;
};

// The top of the reply. An empty JSON object parses to an empty policy list, so a successful parse
// does not mean that there is a policy.
struct MetadataItemConditionPoliciesResponse {
  std::vector<MetadataItemConditionPolicy> itemConditionPolicies;
};

// A list whose missing key gives none but whose null is refused.
struct MetadataPresentListCodec {
  // Runs for a value that is present: an empty array gives an empty list, and null fails as an
  // invalid type. A missing key is settled by the field's default marker, which leaves the member
  // at none.
  static Result<void> decode(records::Node value, std::optional<std::vector<MetadataItemCondition>>& out);
};

// The whole reply body: exactly one JSON value, only white space after it.
Result<MetadataItemConditionPoliciesResponse> parse_item_condition_policies_response(std::string_view body);

}  // namespace kerbonix::ebay::api

// A specialization has to be declared before the first use that would instantiate it, so the
// tables stand in this header beside their types. They are outside the API namespace because the
// template belongs to the records namespace.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::MetadataItemConditionDescriptorValueConstraint> =
    records::fields(
        "MetadataItemConditionDescriptorValueConstraint",
        records::field("applicableToConditionDescriptorId",
                       &ebay::api::MetadataItemConditionDescriptorValueConstraint::applicableToConditionDescriptorId),
        records::field("applicableToConditionDescriptorValueIds",
                       &ebay::api::MetadataItemConditionDescriptorValueConstraint::applicableToConditionDescriptorValueIds,
                       records::default_value));

// Both lists carry the default marker, which lets their keys be missing; the optional members have
// none. A new list member needs the marker too if its key may be absent.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::MetadataItemConditionDescriptorValue> =
    records::fields(
        "MetadataItemConditionDescriptorValue",
        records::field("conditionDescriptorValueId",
                       &ebay::api::MetadataItemConditionDescriptorValue::conditionDescriptorValueId),
        records::field("conditionDescriptorValueName",
                       &ebay::api::MetadataItemConditionDescriptorValue::conditionDescriptorValueName),
        records::field("conditionDescriptorValueHelpText",
                       &ebay::api::MetadataItemConditionDescriptorValue::conditionDescriptorValueHelpText),
        records::field("conditionDescriptorValueAdditionalHelpText",
                       &ebay::api::MetadataItemConditionDescriptorValue::conditionDescriptorValueAdditionalHelpText,
                       records::default_value),
        records::field("conditionDescriptorValueConstraints",
                       &ebay::api::MetadataItemConditionDescriptorValue::conditionDescriptorValueConstraints,
                       records::default_value));

// The entries follow the struct's declared order. Moving one changes the meaning of the array
// form, where position and not the key picks the member.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::MetadataItemConditionDescriptorConstraint> =
    records::fields(
        "MetadataItemConditionDescriptorConstraint",
        records::field("applicableToConditionDescriptorIds",
                       &ebay::api::MetadataItemConditionDescriptorConstraint::applicableToConditionDescriptorIds,
                       records::default_value),
        records::field("cardinality", &ebay::api::MetadataItemConditionDescriptorConstraint::cardinality),
        records::field("defaultConditionDescriptorValueId",
                       &ebay::api::MetadataItemConditionDescriptorConstraint::defaultConditionDescriptorValueId),
        records::field("maxLength", &ebay::api::MetadataItemConditionDescriptorConstraint::maxLength),
        records::field("mode", &ebay::api::MetadataItemConditionDescriptorConstraint::mode),
        records::field("usage", &ebay::api::MetadataItemConditionDescriptorConstraint::usage));

// The nested constraint and value types have their own tables above, which the decoder uses for
// those two members.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::MetadataItemConditionDescriptor> =
    records::fields(
        "MetadataItemConditionDescriptor",
        records::field("conditionDescriptorId", &ebay::api::MetadataItemConditionDescriptor::conditionDescriptorId),
        records::field("conditionDescriptorName", &ebay::api::MetadataItemConditionDescriptor::conditionDescriptorName),
        records::field("conditionDescriptorHelpText",
                       &ebay::api::MetadataItemConditionDescriptor::conditionDescriptorHelpText),
        records::field("conditionDescriptorConstraint",
                       &ebay::api::MetadataItemConditionDescriptor::conditionDescriptorConstraint),
        records::field("conditionDescriptorValues",
                       &ebay::api::MetadataItemConditionDescriptor::conditionDescriptorValues, records::default_value));

// The id is an ordinary optional text here; no codec converts it.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::MetadataItemCondition> = records::fields(
    "MetadataItemCondition", records::field("conditionId", &ebay::api::MetadataItemCondition::conditionId),
    records::field("conditionDescription", &ebay::api::MetadataItemCondition::conditionDescription),
    records::field("conditionHelpText", &ebay::api::MetadataItemCondition::conditionHelpText),
    records::field("conditionDescriptors", &ebay::api::MetadataItemCondition::conditionDescriptors,
                   records::default_value));

// The last entry needs both extras: the default marker allows the key to be missing, and the codec
// decides what a present value may be. Without the codec, the rule that null is refused would no
// longer be stated for this optional list.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::MetadataItemConditionPolicy> = records::fields(
    "MetadataItemConditionPolicy",
    records::field("categoryId", &ebay::api::MetadataItemConditionPolicy::categoryId),
    records::field("itemConditionRequired", &ebay::api::MetadataItemConditionPolicy::itemConditionRequired),
    records::field("itemConditions", &ebay::api::MetadataItemConditionPolicy::itemConditions, records::default_value,
                   records::codec<ebay::api::MetadataPresentListCodec>));

// The marker on the single entry is what makes a reply without the key an empty result instead of
// a failure.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::MetadataItemConditionPoliciesResponse> =
    records::fields("MetadataItemConditionPoliciesResponse",
                    records::field("itemConditionPolicies",
                                   &ebay::api::MetadataItemConditionPoliciesResponse::itemConditionPolicies,
                                   records::default_value));
