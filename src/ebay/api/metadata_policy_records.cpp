/*
 * Decodes eBay's category policy reply and draws from it the product identifiers a category
 * requires or enables. Decoding and lookup are separate steps: the lookup takes the decoded reply,
 * picks one policy and returns fresh sorted lists, leaving the reply unchanged. The two removal
 * helpers stand apart and edit the caller's list in place.
 */
#include "ebay/api/metadata_policy_records.hpp"

#include <algorithm>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "records/decode.hpp"

namespace kerbonix::ebay::api {
namespace {

// The newer `…Support` word counts whenever it is there, even empty.
std::string_view policy_support_word(const std::optional<std::string>& support,
                                     const std::optional<std::string>& enabled) {
  // An empty support word beside an enabled word of "required" gives "", so the identifier lands
  // in neither list. The view points into the policy's own text, so the policy must outlive it.
  if (support) return *support;
  if (enabled) return *enabled;
  return {};
}

void add_policy_name(std::vector<std::string>& names, std::string_view name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
}

}  // namespace

Result<MetadataCategoryPolicyResponse> parse_category_policy_response(std::string_view body) {
  return records::decode_text<MetadataCategoryPolicyResponse>(body);
}

CategoryIdentifierNames category_identifier_names(const MetadataCategoryPolicyResponse& reply,
                                                  std::string_view category_id) {
  CategoryIdentifierNames names;
  // Must come before front(), which is undefined on an empty vector.
  if (reply.categoryPolicies.empty()) return names;
  const std::string_view wanted = trim_unicode_whitespace(category_id);
  const MetadataCategoryPolicy* policy = &reply.categoryPolicies.front();
  for (const auto& candidate : reply.categoryPolicies) {
    // A policy without an id counts as "", so a blank category_id picks the first such policy.
    const std::string_view id = candidate.categoryId ? trim_unicode_whitespace(*candidate.categoryId) : "";
    if (id == wanted) {
      policy = &candidate;
      break;
    }
  }
  const std::pair<std::string_view, std::string_view> words[] = {
      {"UPC", policy_support_word(policy->upcSupport, policy->UPCEnabled)},
      {"EAN", policy_support_word(policy->eanSupport, policy->EANEnabled)},
      {"ISBN", policy_support_word(policy->isbnSupport, policy->ISBNEnabled)},
  };
  for (const auto& [name, word] : words) {
    // " Required " still counts as "required"; a word other than the two tested adds nothing.
    const std::string support = unicode_lowercase(trim_unicode_whitespace(word));
    if (support == "required") add_policy_name(names.required, name);
    if (support == "enabled") add_policy_name(names.enabled, name);
  }
  item_specifics::sort_names_case_insensitive(names.required);
  item_specifics::sort_names_case_insensitive(names.enabled);
  return names;
}

void remove_name_ignoring_ascii_case(std::vector<std::string>& names, std::string_view name) {
  const std::string wanted = ascii_lower(name);
  std::erase_if(names, [&](const std::string& entry) {
    return ascii_lower(trim_unicode_whitespace(entry)) == wanted;
  });
}

void remove_names_in_lowercase_set(std::vector<std::string>& names, const std::set<std::string>& lowercase_names) {
  // The set must hold lowercase names already: "UPC" in it would match nothing.
  std::erase_if(names, [&](const std::string& entry) { return lowercase_names.contains(unicode_lowercase(entry)); });
}

}  // namespace kerbonix::ebay::api
