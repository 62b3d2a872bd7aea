#pragma once
// The condition descriptors of one item condition, as eBay's Metadata API sent
// them, turned into the program's own: texts trimmed, entries without a usable
// id or name left out silently, the constraint's usage read as a required
// flag, and its mode, cardinality, length and default lifted onto the
// descriptor. Pure; nothing here fails.

#include <optional>
#include <vector>

#include "ebay/api/condition_policy.hpp"
#include "ebay/api/metadata_condition_records.hpp"

namespace kerbonix::ebay::categories {

// Texts trimmed, absent when blank; ids trimmed with blanks left out, order
// and repeats kept.
api::EbayConditionDescriptorConstraint convert_condition_descriptor_constraint(
    api::MetadataItemConditionDescriptorConstraint constraint);

// None without a usable id or name.
std::optional<api::EbayCategoryConditionDescriptorValue> convert_condition_descriptor_value(
    api::MetadataItemConditionDescriptorValue value);
std::optional<api::EbayCategoryConditionDescriptor> convert_condition_descriptor(
    api::MetadataItemConditionDescriptor descriptor);

// Each element converted in order, the dropped ones left out; then ordered by
// the lower-cased name, ties by id (byte order), and of equal ids the first
// kept.
std::vector<api::EbayCategoryConditionDescriptorValue> convert_condition_descriptor_values(
    std::vector<api::MetadataItemConditionDescriptorValue> values);
std::vector<api::EbayCategoryConditionDescriptor> convert_condition_descriptors(
    std::vector<api::MetadataItemConditionDescriptor> descriptors);

}  // namespace kerbonix::ebay::categories
