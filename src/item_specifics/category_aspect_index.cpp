/*
 * Turns a category's requirements into lookup maps and answers questions by name from them.
 * Building registers names first and value rules second, filing both under the candidate keys of a
 * name; the lookups derive keys from the asked name the same way, so both sides must keep using
 * the same key function. The loader scans cached settings rows, takes the first that decodes and
 * fits the listing, and indexes it.
 */
#include "item_specifics/category_aspect_index.hpp"

#include <algorithm>

#include "common/hashing.hpp"
#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"

namespace kerbonix::item_specifics {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace

void register_category_aspect_name(CategoryAspectIndex& index, std::string_view name) {
  const std::string_view trimmed = trim_unicode_whitespace(name);
  const std::string key = normalize_item_specific_key(trimmed);
  if (trimmed.empty() || key.empty()) return;
  push_unique_normalized_name(index.aspect_names, trimmed);
  for (auto& lookup : item_specific_candidate_keys(trimmed)) {
    // A key already taken keeps its earlier name, so the order of registration decides which
    // aspect a shared spelling leads to.
    index.aspect_name_by_key.try_emplace(std::move(lookup), std::string(trimmed));
  }
}

CategoryAspectIndex index_category_aspects(const EbayCategoryRequirements& requirements) {
  CategoryAspectIndex index;
  for (const auto& name : requirements.required_specifics) register_category_aspect_name(index, name);
  for (const auto& name : requirements.optional_specifics) register_category_aspect_name(index, name);
  for (const auto& aspect : requirements.aspects) {
    register_category_aspect_name(index, aspect.name);
    for (auto& lookup : item_specific_candidate_keys(aspect.name)) {
      // Assignment replaces an earlier rule, whereas names keep the first: if aspects A and then B
      // share a key that was free before, it answers with A's name and B's rule.
      index.aspect_rules_by_key[std::move(lookup)] = CategoryAspectRule{aspect.values, aspect.allows_custom_value};
    }
    if (aspect.allows_multiple) {
      std::string canonical = canonical_item_specific_key(aspect.name);
      if (!canonical.empty()) index.multi_value_keys.insert(std::move(canonical));
    }
  }
  // The hash covers the whole serialised requirements, not the maps built above, so it also
  // changes with serialised fields that the index doesn't hold.
  index.requirements_signature =
      common::lower_hex(common::sha256_digest(serialize_ebay_category_requirements(requirements)));
  return index;
}

bool category_requirements_match_listing(const EbayCategoryRequirements& requirements, std::string_view category_id,
                                         std::int64_t listing_site_id, std::string_view listing_marketplace_id) {
  // Only the cached side is trimmed here, so the caller must pass a category id that is already
  // trimmed, as the loader does.
  if (trim_unicode_whitespace(requirements.category_id) != category_id) return false;
  if (requirements.site_id != listing_site_id) return false;
  const std::string_view marketplace = trim_unicode_whitespace(requirements.marketplace_id);
  return marketplace.empty() ||
         equals_ignoring_ascii_case(marketplace, trim_unicode_whitespace(listing_marketplace_id));
}

Result<CategoryAspectIndex> load_cached_category_aspect_index(db::Connection& conn, const CategoryListingKey& listing) {
  if (!listing.category_id) return CategoryAspectIndex{};
  const std::string category_id(trim_unicode_whitespace(*listing.category_id));
  if (category_id.empty()) return CategoryAspectIndex{};
  // The underscore marks where the id begins. For category 123, a key ending in "_9123" passes the
  // LIKE pattern "%_123" but fails the exact suffix test below.
  const std::string suffix = "_" + category_id;
  auto statement = TRY(conn.prepare(
      "SELECT key, value\n         FROM settings\n         WHERE key LIKE 'ebay_category_requirements_v8_%'\n"
      "           AND key LIKE ?1\n         ORDER BY updated_at DESC"));
  TRY(statement.bind(1, "%" + suffix));
  while (TRY(statement.step())) {
    const db::Row row = statement.row();
    const std::string key = TRY(row.text("key"));
    // LIKE ignores case and reads "_" as any character: the suffix is checked exactly.
    if (!std::string_view(key).ends_with(suffix)) continue;
    const std::string value = TRY(row.text("value"));
    auto requirements = parse_ebay_category_requirements(value);
    // A row that doesn't decode is passed over, so an older usable one can still serve.
    if (!requirements) continue;
    if (!category_requirements_match_listing(*requirements, category_id, listing.ebay_site_id,
                                             listing.ebay_marketplace_id)) {
      continue;
    }
    return index_category_aspects(*requirements);
  }
  return CategoryAspectIndex{};
}

Result<CategoryAspectIndex> load_cached_category_aspect_index(db::Pool& pool, const CategoryListingKey& listing) {
  // Testing the category first spares taking a connection from the pool when the answer is the
  // empty index anyway.
  if (!listing.category_id || trim_unicode_whitespace(*listing.category_id).empty()) return CategoryAspectIndex{};
  auto conn = TRY(pool.acquire());
  return load_cached_category_aspect_index(*conn, listing);
}

const std::string* category_aspect_name_by_keys(const CategoryAspectIndex& index, std::string_view name) {
  if (index.aspect_name_by_key.empty()) return nullptr;
  for (const auto& key : item_specific_candidate_keys(name)) {
    // The pointer leads into the index itself, so it must not outlive the index. Candidate keys
    // are tried in order and the first hit wins.
    if (auto it = index.aspect_name_by_key.find(key); it != index.aspect_name_by_key.end()) return &it->second;
  }
  return nullptr;
}

const CategoryAspectRule* category_aspect_rule_by_keys(const CategoryAspectIndex& index, std::string_view name) {
  if (index.aspect_rules_by_key.empty()) return nullptr;
  for (const auto& key : item_specific_candidate_keys(name)) {
    if (auto it = index.aspect_rules_by_key.find(key); it != index.aspect_rules_by_key.end()) return &it->second;
  }
  return nullptr;
}

}  // namespace kerbonix::item_specifics
