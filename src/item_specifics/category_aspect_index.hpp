#pragma once
// The item-specific aspects of one eBay category as a lookup: for a name in any
// of its usual spellings, which aspect of the category it is, which values the
// aspect allows, and whether it takes custom or several values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "item_specifics/category_requirements.hpp"

namespace kerbonix::item_specifics {

struct CategoryAspectRule {
  std::vector<std::string> allowed_values;
  bool allows_custom_value = false;
};

// The empty index stands for a category without usable cached requirements.
struct CategoryAspectIndex {
  std::vector<std::string> aspect_names;             // trimmed, one per normalised key, in registration order
  std::string requirements_signature;                // SHA-256 hex of the requirements' compact JSON; "" when empty
  std::unordered_set<std::string> multi_value_keys;  // canonical keys
  std::unordered_map<std::string, std::string> aspect_name_by_key;          // first registration wins
  std::unordered_map<std::string, CategoryAspectRule> aspect_rules_by_key;  // last aspect wins
};

// Appends the trimmed name unless a listed name has its normalised key, and maps
// its lookup keys to it where they are still free.
void register_category_aspect_name(CategoryAspectIndex& index, std::string_view name);

// Required names, then optional names, then every aspect with its value rules.
CategoryAspectIndex index_category_aspects(const EbayCategoryRequirements& requirements);

// The cached requirements are for this category (trimmed, exact), this site and
// this marketplace (a blank marketplace fits any; ASCII case ignored).
bool category_requirements_match_listing(const EbayCategoryRequirements& requirements, std::string_view category_id,
                                         std::int64_t listing_site_id, std::string_view listing_marketplace_id);

// What of a listing picks its cached category requirements.
struct CategoryListingKey {
  std::optional<std::string> category_id;
  std::int64_t ebay_site_id = 0;
  std::string ebay_marketplace_id;
};

// The index of the newest cached requirements of the listing's category that
// decode and fit its site and marketplace; the empty index without a category or
// without such a row. Only a failing query is an error. A blocking read.
Result<CategoryAspectIndex> load_cached_category_aspect_index(db::Connection& conn, const CategoryListingKey& listing);
Result<CategoryAspectIndex> load_cached_category_aspect_index(db::Pool& pool, const CategoryListingKey& listing);

// The aspect name, or the value rules, under the first of the name's lookup
// keys (item_specific_candidate_keys) that the index holds; null when none.
const std::string* category_aspect_name_by_keys(const CategoryAspectIndex& index, std::string_view name);
const CategoryAspectRule* category_aspect_rule_by_keys(const CategoryAspectIndex& index, std::string_view name);

}  // namespace kerbonix::item_specifics
