/*
 * Fits a listing to its eBay category in two lookups: the requirements settle category,
 * marketplace and site, and those settled values then select the condition policy. The condition
 * found there drives the descriptor clean-up, which rebuilds the selection pass by pass until it
 * stops changing. The aspect functions serve the item XML separately and share only the trimmed
 * category id with that path. Nothing is kept between calls.
 */
#include "listings/conform_category.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "core/utf8_text.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::listings {

namespace {

// Only A to Z are folded; other bytes, including those of multi-byte characters, must match
// exactly. Texts of different length are never equal.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// The view points into the listing's own string, so it is valid only while that listing lives and
// its category id is unchanged.
std::optional<std::string_view> trimmed_category_id(const Listing& listing) {
  if (!listing.category_id) return std::nullopt;
  std::string_view trimmed = trim_unicode_whitespace(*listing.category_id);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::optional<std::string> additional_text(const Json& member) {
  if (!member.is_object()) return std::nullopt;
  auto info = member.find("additional_info");
  if (info == member.end() || !info->is_string()) return std::nullopt;
  return records::trim_optional_text(info->get_ref<const std::string&>());
}

const Json* selection_member(const Json& selection, const std::string& key) {
  auto it = selection.find(key);
  return it == selection.end() ? nullptr : &*it;
}

// One pass: every descriptor of the condition rebuilt from the selection.
Json rebuild_selection(const Json& selection, const ebay::api::EbayCategoryCondition& condition) {
  // Starts empty, so whatever a branch below skips with continue is thereby removed from the
  // selection.
  Json next = Json::object();
  for (const auto& descriptor : condition.descriptors) {
    const Json* member = selection_member(selection, descriptor.descriptor_id);
    if (!member) continue;
    std::optional<std::string> text = additional_text(*member);

    // A descriptor without a mode is treated as one that takes value ids.
    if (descriptor.mode && equals_ignoring_ascii_case(*descriptor.mode, "free_text")) {
      if (!text) continue;
      std::string kept = *text;
      // A negative limit counts as no limit. A limit of 0 leaves an empty text, which the check
      // below drops.
      if (descriptor.max_length && *descriptor.max_length >= 0) {
        kept = truncate_code_points(kept, static_cast<std::size_t>(*descriptor.max_length));
      }
      if (kept.empty()) continue;
      next[descriptor.descriptor_id] = Json{{"additional_info", kept}};
      continue;
    }

    std::unordered_set<std::string> allowed;
    for (const auto& value : descriptor.values) {
      // Tested against the selection as it stood at the start of the pass, not against the
      // half-built result, so the order of the descriptors does not affect the outcome of a pass.
      if (descriptor_value_applicable(value, selection)) allowed.insert(value.value_id);
    }
    std::vector<std::string> kept;
    for (std::string& id : selected_descriptor_value_ids(*member)) {
      if (std::ranges::find(kept, id) != kept.end()) continue;
      // A descriptor that lists no values accepts any id, but one whose listed values are all
      // inapplicable accepts none; that is why the test looks at the descriptor's list and not at
      // the allowed set.
      if (!descriptor.values.empty() && !allowed.contains(id)) continue;
      kept.push_back(std::move(id));
    }
    if (kept.empty()) continue;
    const bool multi = descriptor.cardinality && equals_ignoring_ascii_case(*descriptor.cardinality, "multi");
    // The first surviving choice wins. With "a", "b" and " a" chosen and all allowed, trimming and
    // removing duplicates leaves a and b, and a single-value descriptor keeps a.
    if (kept.size() > 1 && !multi) kept.resize(1);

    Json entry = Json::object();
    if (text) entry["additional_info"] = *text;
    entry["values"] = kept;
    next[descriptor.descriptor_id] = std::move(entry);
  }
  // Compared and written with descriptor ids in ascending order.
  return records::normalized_json(next);
}

}  // namespace

std::vector<std::string> selected_descriptor_value_ids(const Json& member) {
  // Accepts a bare string, a bare array or an object holding either under "values". An object
  // without "values" stays chosen itself, matches neither shape below and yields no ids.
  const Json* chosen = &member;
  if (member.is_object()) {
    auto values = member.find("values");
    if (values != member.end()) chosen = &*values;
  }
  std::vector<std::string> ids;
  auto take = [&ids](const Json& v) {
    if (!v.is_string()) return;
    if (auto id = records::trim_optional_text(v.get_ref<const std::string&>())) ids.push_back(std::move(*id));
  };
  if (chosen->is_string()) {
    take(*chosen);
  } else if (chosen->is_array()) {
    for (const Json& v : *chosen) take(v);
  }
  return ids;
}

bool descriptor_value_applicable(const ebay::api::EbayCategoryConditionDescriptorValue& value, const Json& selection) {
  // Constraints are joined by "and", the ids inside one by "or". A constraint on a descriptor with
  // nothing chosen is passed over, so a value stays available until a conflicting choice is made.
  for (const auto& constraint : value.constraints) {
    const Json* member = selection.is_object() ? selection_member(selection, constraint.descriptor_id) : nullptr;
    if (!member) continue;
    std::vector<std::string> chosen = selected_descriptor_value_ids(*member);
    if (chosen.empty()) continue;
    const bool matches = std::ranges::any_of(chosen, [&](const std::string& id) {
      return std::ranges::any_of(constraint.value_ids, [&](const std::string& allowed) {
        std::string_view trimmed = trim_unicode_whitespace(allowed);
        return !trimmed.empty() && trimmed == id;
      });
    });
    if (!matches) return false;
  }
  return true;
}

std::string normalize_condition_descriptors(std::string_view descriptors_json,
                                            const ebay::api::EbayCategoryCondition& condition) {
  Json parsed = records::parse_json_text(descriptors_json).value_or(Json::object());
  if (!parsed.is_object()) return "{}";

  Json selection = Json::object();
  // Unknown descriptors go before the first pass; otherwise a constraint could be tested against a
  // choice the condition does not offer.
  for (const auto& [key, member] : parsed.items()) {
    const bool known =
        std::ranges::any_of(condition.descriptors, [&](const auto& d) { return d.descriptor_id == key; });
    if (known) selection[key] = member;
  }
  // Brought to the same form rebuild_selection returns, so the equality test below compares
  // content and not key order.
  selection = records::normalized_json(selection);

  // A removed choice can make values of other descriptors inapplicable, so the
  // passes repeat until nothing changes (bounded by the descriptor count).
  Json built = selection;
  // Example with two descriptors: A takes one value but has x and y chosen, and B's value requires
  // y. Pass one cuts A to x while B still sees y, pass two drops B, and pass three finds no
  // change.
  const std::size_t passes = condition.descriptors.size() + 1;
  for (std::size_t pass = 0; pass < passes; ++pass) {
    built = rebuild_selection(selection, condition);
    if (built == selection) break;
    selection = built;
  }
  return records::json_text(built);
}

std::optional<CategoryAspectLookup> load_listing_category_aspects(const Listing& listing,
                                                                  EbayCategoryLookups& lookups) {
  auto category_id = trimmed_category_id(listing);
  if (!category_id) return std::nullopt;
  // The failure reason is dropped here; the caller sees the same empty result as for a listing
  // without a category.
  auto requirements =
      lookups.category_requirements(*category_id, listing.terms.site_id,
                                    records::trim_optional_text(listing.terms.marketplace_id));
  if (!requirements) return std::nullopt;
  return std::move(requirements->aspect_lookup);
}

item_specifics::AspectNameIndex aspect_names_of(const CategoryAspectLookup& lookup) {
  item_specifics::AspectNameIndex index;
  index.reserve(lookup.size());
  for (const auto& [key, aspect] : lookup) {
    index.try_emplace(key, item_specifics::AspectName{aspect.first, aspect.second});
  }
  return index;
}

Listing conform_listing_to_category(const Listing& listing, EbayCategoryLookups& lookups) {
  auto category_id = trimmed_category_id(listing);
  if (!category_id) return listing;
  auto requirements =
      lookups.category_requirements(*category_id, listing.terms.site_id,
                                    records::trim_optional_text(listing.terms.marketplace_id));
  if (!requirements) return listing;
  // Without any sign of a category tree the record is not used at all, and even its marketplace
  // and site are ignored.
  if (trim_unicode_whitespace(requirements->category_tree_id).empty() && !requirements->has_resolved_category_tree) {
    return listing;
  }

  Listing conformed = listing;
  // A blank id or marketplace in the record keeps the listing's own value, whereas the site id
  // below is taken over unconditionally, 0 included.
  if (auto id = records::trim_optional_text(requirements->category_id)) conformed.category_id = std::move(*id);
  if (auto marketplace = records::trim_optional_text(requirements->marketplace_id)) {
    conformed.terms.marketplace_id = std::move(*marketplace);
  }
  conformed.terms.site_id = requirements->site_id;

  // Must come after the assignments above, since the policy has to belong to the marketplace and
  // site the copy now carries. A cached policy is good enough here.
  auto policy = lookups.category_conditions(conformed.terms.site_id, conformed.category_id.value_or(""),
                                            records::trim_optional_text(conformed.terms.marketplace_id), false);
  // The category values already settled are kept; the condition stays as the listing had it.
  if (!policy) return conformed;

  if (conformed.offer.condition_id > 0 && policy->item_condition_supported) {
    auto condition = std::ranges::find(policy->conditions, conformed.offer.condition_id,
                                       &ebay::api::EbayCategoryCondition::condition_id);
    if (condition != policy->conditions.end()) {
      conformed.offer.condition_descriptors_json =
          normalize_condition_descriptors(conformed.offer.condition_descriptors_json, *condition);
      return conformed;
    }
  }
  // Reached when no condition is set, the category takes none, or the policy does not list this
  // one. Id, descriptors and text are cleared together so that none of them describes a condition
  // the others no longer name.
  conformed.offer.condition_id = 0;
  conformed.offer.condition_descriptors_json = "{}";
  conformed.condition.clear();
  return conformed;
}

}  // namespace kerbonix::listings
