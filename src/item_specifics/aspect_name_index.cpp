/*
 * Builds the map from normalised key to the category's own spelling, from the aspect list or,
 * failing that, from the required and optional specifics. Every name goes through the same adding
 * step, so one rule settles empty and repeated keys.
 */
#include "item_specifics/aspect_name_index.hpp"

#include "item_specifics/key_helpers.hpp"

namespace kerbonix::item_specifics {

namespace aspect_name_index_detail {

void add_aspect_name(AspectNameIndex& index, const std::string& name, bool allows_multiple) {
  std::string key = normalize_item_specific_key(name);
  if (key.empty()) return;
  // An existing key is left untouched, so a name that is both required and optional keeps its
  // required spelling.
  index.try_emplace(std::move(key), AspectName{name, allows_multiple});
}

}  // namespace aspect_name_index_detail

AspectNameIndex index_item_aspect_names(const EbayCategoryRequirements& requirements) {
  AspectNameIndex index;
  if (!requirements.aspects.empty()) {
    for (const EbayCategoryAspect& aspect : requirements.aspects) {
      aspect_name_index_detail::add_aspect_name(index, aspect.name, aspect.allows_multiple);
    }
    return index;
  }
  for (const std::string& name : requirements.required_specifics) {
    aspect_name_index_detail::add_aspect_name(index, name, false);
  }
  for (const std::string& name : requirements.optional_specifics) {
    aspect_name_index_detail::add_aspect_name(index, name, false);
  }
  return index;
}

}  // namespace kerbonix::item_specifics
