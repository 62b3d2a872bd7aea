/*
 * Converts eBay's condition descriptors from the top down: convert_condition_descriptors turns
 * each descriptor over to convert_condition_descriptor, which converts its constraint and its list
 * of values in turn. The records are taken by value and their texts moved along, so a caller that
 * moves its reply in pays for few copies. Both lists, descriptors and values, end in the same
 * sorting and de-duplicating helper, which makes their order independent of the order eBay sent,
 * except between entries that tie on name and id.
 */
#include "ebay/categories/condition_descriptors.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "ebay/api/condition_value_constraints.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::ebay::categories {

namespace condition_descriptors_detail {

// Ordered by the lower-cased name, ties by id, then of each run of equal ids
// the first kept (the run is only adjacent after the sort when names agree).
template <class T>
void order_by_name_then_id(std::vector<T>& entries, std::string T::*id) {
  // The lower-cased name is worked out once per entry and kept beside it, so the sort compares
  // ready keys instead of converting names at every comparison.
  std::vector<std::pair<std::string, T>> keyed;
  keyed.reserve(entries.size());
  for (T& entry : entries) {
    std::string lower = unicode_lowercase(entry.name);
    keyed.emplace_back(std::move(lower), std::move(entry));
  }
  // The sort is stable, so entries that agree in both name and id keep the order they came in, and
  // the loop below then keeps the one sent first. Ids compare as text: under the same name "10"
  // comes before "9".
  std::ranges::stable_sort(keyed, [id](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second.*id < b.second.*id;
  });
  entries.clear();
  for (auto& [lower, entry] : keyed) {
    // Looks only at the entry kept last. Mint/2, Good/1, mint/2 sorts to Good/1, Mint/2, mint/2,
    // and the final one is dropped.
    if (!entries.empty() && entries.back().*id == entry.*id) continue;
    entries.push_back(std::move(entry));
  }
}

}  // namespace condition_descriptors_detail

api::EbayConditionDescriptorConstraint convert_condition_descriptor_constraint(
    api::MetadataItemConditionDescriptorConstraint constraint) {
  api::EbayConditionDescriptorConstraint out;
  out.applicable_to_descriptor_ids =
      records::collect_trimmed_non_empty_strings(std::move(constraint.applicableToConditionDescriptorIds));
  out.cardinality = records::trim_optional_text(std::move(constraint.cardinality));
  out.default_value_id = records::trim_optional_text(std::move(constraint.defaultConditionDescriptorValueId));
  // Taken over as sent, with no range check.
  out.max_length = constraint.maxLength;
  out.mode = records::trim_optional_text(std::move(constraint.mode));
  out.usage = records::trim_optional_text(std::move(constraint.usage));
  return out;
}

std::optional<api::EbayCategoryConditionDescriptorValue> convert_condition_descriptor_value(
    api::MetadataItemConditionDescriptorValue value) {
  auto value_id = records::trim_optional_text(std::move(value.conditionDescriptorValueId));
  // An id of blanks only trims to nothing and drops the value, as a blank name does below; the
  // remaining fields are converted only for entries that stay.
  if (!value_id) return std::nullopt;
  auto name = records::trim_optional_text(std::move(value.conditionDescriptorValueName));
  if (!name) return std::nullopt;
  api::EbayCategoryConditionDescriptorValue out;
  out.value_id = std::move(*value_id);
  out.name = std::move(*name);
  out.constraints = api::clean_condition_value_constraints(std::move(value.conditionDescriptorValueConstraints));
  out.help_text = records::trim_optional_text(std::move(value.conditionDescriptorValueHelpText));
  out.additional_help_text =
      records::collect_trimmed_non_empty_strings(std::move(value.conditionDescriptorValueAdditionalHelpText));
  return out;
}

std::optional<api::EbayCategoryConditionDescriptor> convert_condition_descriptor(
    api::MetadataItemConditionDescriptor descriptor) {
  auto descriptor_id = records::trim_optional_text(std::move(descriptor.conditionDescriptorId));
  if (!descriptor_id) return std::nullopt;
  auto name = records::trim_optional_text(std::move(descriptor.conditionDescriptorName));
  if (!name) return std::nullopt;
  api::EbayCategoryConditionDescriptor out;
  out.descriptor_id = std::move(*descriptor_id);
  out.name = std::move(*name);
  if (descriptor.conditionDescriptorConstraint) {
    api::EbayConditionDescriptorConstraint constraint =
        convert_condition_descriptor_constraint(std::move(*descriptor.conditionDescriptorConstraint));
    // Exactly the word, ASCII letters in any case: "required_if" is not it.
    out.required = constraint.usage && ascii_lower(*constraint.usage) == "required";
    // These are copies, because the whole constraint is moved into the list at the end of the
    // block; moving it earlier would leave nothing to lift. Without a constraint the block is
    // skipped, and these fields and the list keep their defaults.
    out.mode = constraint.mode;
    out.cardinality = constraint.cardinality;
    out.max_length = constraint.max_length;
    out.default_value_id = constraint.default_value_id;
    out.constraints.push_back(std::move(constraint));
  }
  out.help_text = records::trim_optional_text(std::move(descriptor.conditionDescriptorHelpText));
  // A descriptor whose values are all dropped is still kept, with an empty list.
  out.values = convert_condition_descriptor_values(std::move(descriptor.conditionDescriptorValues));
  return out;
}

std::vector<api::EbayCategoryConditionDescriptorValue> convert_condition_descriptor_values(
    std::vector<api::MetadataItemConditionDescriptorValue> values) {
  std::vector<api::EbayCategoryConditionDescriptorValue> out;
  out.reserve(values.size());
  for (auto& value : values) {
    if (auto converted = convert_condition_descriptor_value(std::move(value))) out.push_back(std::move(*converted));
  }
  // Sorting has to wait until the conversion is done, since it compares the trimmed names and ids.
  condition_descriptors_detail::order_by_name_then_id(out, &api::EbayCategoryConditionDescriptorValue::value_id);
  return out;
}

std::vector<api::EbayCategoryConditionDescriptor> convert_condition_descriptors(
    std::vector<api::MetadataItemConditionDescriptor> descriptors) {
  std::vector<api::EbayCategoryConditionDescriptor> out;
  out.reserve(descriptors.size());
  for (auto& descriptor : descriptors) {
    if (auto converted = convert_condition_descriptor(std::move(descriptor))) out.push_back(std::move(*converted));
  }
  condition_descriptors_detail::order_by_name_then_id(out, &api::EbayCategoryConditionDescriptor::descriptor_id);
  return out;
}

}  // namespace kerbonix::ebay::categories
