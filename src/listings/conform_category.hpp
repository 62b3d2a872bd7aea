#pragma once
// Bringing a listing's category-dependent values in line with what eBay says
// about its category before it is published or revised. Works on a copy in
// memory; writes nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "ebay/api/condition_policy.hpp"
#include "item_specifics/aspect_name_index.hpp"
#include "listings/category_lookups.hpp"
#include "listings/listing.hpp"

namespace kerbonix::listings {

// A copy whose category, marketplace, site, condition id, condition text and
// condition descriptors agree with the category's requirements and condition
// policy. Never fails: a lookup that fails leaves the values it would have
// decided as they were.
Listing conform_listing_to_category(const Listing& listing, EbayCategoryLookups& lookups);

// The category's aspect lookup for the item XML; none without a category or
// when the requirements can't be had.
std::optional<CategoryAspectLookup> load_listing_category_aspects(const Listing& listing, EbayCategoryLookups& lookups);

// The lookup as the item XML reads aspect names.
item_specifics::AspectNameIndex aspect_names_of(const CategoryAspectLookup& lookup);

// The descriptors text reduced to what the condition allows: only its
// descriptors, free text cut to its length, values that exist and apply given
// the other choices, one value unless the descriptor takes several. Written
// compact, descriptor ids ascending, "values" always an array.
std::string normalize_condition_descriptors(std::string_view descriptors_json,
                                            const ebay::api::EbayCategoryCondition& condition);

// Whether every constraint of the value holds for the current selection.
bool descriptor_value_applicable(const ebay::api::EbayCategoryConditionDescriptorValue& value, const Json& selection);

// The chosen value ids of one member of the descriptors object, trimmed, blank
// ones left out.
std::vector<std::string> selected_descriptor_value_ids(const Json& member);

}  // namespace kerbonix::listings
