/*
 * Finds what a listing still owes its category about the item's condition and adds each gap to the
 * caller's list. validate_listing_condition fetches the category's policy, looks up the listing's
 * condition in it and asks condition_descriptor_has_value about each required descriptor. That
 * function parses the stored text afresh on each call, so no state is kept between them.
 */
#include "listings/validation.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/utf8_text.hpp"
#include "records/decode.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::listings {

namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

bool is_non_blank_string(const Json& value) {
  return value.is_string() && !trim_unicode_whitespace(value.get_ref<const std::string&>()).empty();
}

}  // namespace

bool condition_descriptor_has_value(std::string_view descriptors_json,
                                    const ebay::api::EbayCategoryConditionDescriptor& descriptor) {
  auto parsed = records::parse_json_text(descriptors_json);
  if (!parsed || !parsed->is_object()) return false;
  auto it = parsed->find(descriptor.descriptor_id);
  if (it == parsed->end()) return false;
  const Json& entry = *it;

  if (descriptor.mode && equals_ignoring_ascii_case(*descriptor.mode, "free_text")) {
    // Free text counts only inside an object; a bare string under the descriptor's ID is not
    // enough here.
    if (!entry.is_object()) return false;
    auto info = entry.find("additional_info");
    return info != entry.end() && is_non_blank_string(*info);
  }
  if (entry.is_object()) {
    auto values = entry.find("values");
    if (values != entry.end()) {
      // One non-blank string is enough: ["", "x"] passes, while [] and [5] don't. Once "values" is
      // present it decides alone.
      if (values->is_array()) return std::ranges::any_of(*values, is_non_blank_string);
      return is_non_blank_string(*values);
    }
  }
  // An object without "values" fails here too, since only a string can pass.
  return is_non_blank_string(entry);
}

void validate_listing_condition(EbayCategoryLookups& lookups, const Listing& listing,
                                std::vector<std::string>& missing) {
  // Comes before the lookup, so a listing already marked costs no policy request.
  if (std::ranges::find(missing, std::string_view("Condition")) != missing.end()) return;
  if (!listing.category_id) return;
  std::string_view category_id = trim_unicode_whitespace(*listing.category_id);
  if (category_id.empty()) return;

  auto policy = lookups.category_conditions(listing.terms.site_id, category_id,
                                            records::trim_optional_text(listing.terms.marketplace_id), false);
  if (!policy) return;  // without a policy there is nothing to hold the listing to

  if (listing.offer.condition_id > 0) {
    auto condition = std::ranges::find(policy->conditions, listing.offer.condition_id,
                                       &ebay::api::EbayCategoryCondition::condition_id);
    if (condition != policy->conditions.end()) {
      for (const auto& descriptor : condition->descriptors) {
        if (descriptor.required &&
            !condition_descriptor_has_value(listing.offer.condition_descriptors_json, descriptor)) {
          missing.push_back("Condition: " + descriptor.name);
        }
      }
      return;
    }
  }
  // Reached with no condition ID or with one the policy doesn't list; both count as having no
  // condition.
  if (policy->item_condition_required) missing.emplace_back("Condition");
}

}  // namespace kerbonix::listings
