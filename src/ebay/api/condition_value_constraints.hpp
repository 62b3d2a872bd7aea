#pragma once
// Turns the value constraints of one condition descriptor value, as eBay sent
// them, into the program's own: ids trimmed, blank ones dropped.

#include <vector>

#include "ebay/api/condition_policy.hpp"
#include "ebay/api/metadata_condition_records.hpp"

namespace kerbonix::ebay::api {

// A constraint without a descriptor id, or without a value id once blanks are
// gone, is dropped. The rest keep their order, repeated value ids included.
std::vector<EbayConditionDescriptorValueConstraint> clean_condition_value_constraints(
    std::vector<MetadataItemConditionDescriptorValueConstraint> constraints);

}  // namespace kerbonix::ebay::api
