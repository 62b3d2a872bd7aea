#pragma once
// The names under which a listing's item specifics are sent to eBay: for each
// normalised key, the category's own spelling of the aspect and whether it
// takes several values. Smaller than the category aspect index on purpose: no
// aliases, names untrimmed, the aspect list alone when the category has one.

#include <string>
#include <unordered_map>

#include "item_specifics/category_requirements.hpp"

namespace kerbonix::item_specifics {

struct AspectName {
  std::string name;
  bool allows_multiple = false;
  friend bool operator==(const AspectName&, const AspectName&) = default;
};

// Keyed by normalize_item_specific_key of the aspect's name.
using AspectNameIndex = std::unordered_map<std::string, AspectName>;

// The category's aspects in order, the first of a key winning and names whose
// key is empty skipped; when it lists no aspects, the required and then the
// optional specifics the same way, none of them multi-valued.
AspectNameIndex index_item_aspect_names(const EbayCategoryRequirements& requirements);

}  // namespace kerbonix::item_specifics
