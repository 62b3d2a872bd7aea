#pragma once
// The condition part of a listing's pre-submit check: what the listing's eBay
// category requires about the item's condition and its condition descriptors.

#include <string>
#include <string_view>
#include <vector>

#include "ebay/api/condition_policy.hpp"
#include "listings/category_lookups.hpp"
#include "listings/listing.hpp"

namespace kerbonix::listings {

// Appends "Condition" when the category requires a condition the listing lacks,
// or "Condition: <descriptor name>" for each required descriptor of the
// listing's condition that has no value. Never fails: when the policy can't be
// had the listing passes this check. A list that already holds "Condition" is
// left as it is.
void validate_listing_condition(EbayCategoryLookups& lookups, const Listing& listing,
                                std::vector<std::string>& missing);

// Whether the listing's descriptors text gives a value for the descriptor: the
// "additional_info" text for a "free_text" descriptor, else a non-blank entry
// of "values" (or the member itself as text). Text that is not JSON counts as
// an empty object.
bool condition_descriptor_has_value(std::string_view descriptors_json,
                                    const ebay::api::EbayCategoryConditionDescriptor& descriptor);

}  // namespace kerbonix::listings
