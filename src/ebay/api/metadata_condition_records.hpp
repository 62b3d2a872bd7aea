#pragma once
// eBay's Metadata API reply records for the item conditions a category allows,
// held exactly as eBay sent them: texts untrimmed, lists in eBay's order.
// Cleaning happens only when they are turned into the program's own condition
// policy. Fields in declared order; the same order is the array form's.

#include <optional>
#include <string>
#include <vector>

#include "records/fields.hpp"

namespace kerbonix::ebay::api {

// Which values of another descriptor a descriptor value goes with.
struct MetadataItemConditionDescriptorValueConstraint {
  std::optional<std::string> applicableToConditionDescriptorId;
  std::vector<std::string> applicableToConditionDescriptorValueIds;
  friend bool operator==(const MetadataItemConditionDescriptorValueConstraint&,
                         const MetadataItemConditionDescriptorValueConstraint&) = default;
};

}  // namespace kerbonix::ebay::api

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::MetadataItemConditionDescriptorValueConstraint> =
    records::fields(
        "MetadataItemConditionDescriptorValueConstraint",
        records::field("applicableToConditionDescriptorId",
                       &ebay::api::MetadataItemConditionDescriptorValueConstraint::applicableToConditionDescriptorId),
        records::field("applicableToConditionDescriptorValueIds",
                       &ebay::api::MetadataItemConditionDescriptorValueConstraint::applicableToConditionDescriptorValueIds,
                       records::default_value));
