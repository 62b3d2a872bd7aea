#include "ebay/api/condition_value_constraints.hpp"

#include <utility>

#include "records/text_helpers.hpp"

namespace kerbonix::ebay::api {

std::vector<EbayConditionDescriptorValueConstraint> clean_condition_value_constraints(
    std::vector<MetadataItemConditionDescriptorValueConstraint> constraints) {
  std::vector<EbayConditionDescriptorValueConstraint> out;
  out.reserve(constraints.size());
  for (MetadataItemConditionDescriptorValueConstraint& constraint : constraints) {
    std::optional<std::string> descriptor_id =
        records::trim_optional_text(std::move(constraint.applicableToConditionDescriptorId));
    if (!descriptor_id) continue;
    std::vector<std::string> value_ids =
        records::collect_trimmed_non_empty_strings(std::move(constraint.applicableToConditionDescriptorValueIds));
    if (value_ids.empty()) continue;
    out.push_back({std::move(*descriptor_id), std::move(value_ids)});
  }
  return out;
}

}  // namespace kerbonix::ebay::api
