/*
 * Answers the questions that cross-source scoring asks about a single source: its display name,
 * how it found its item, which field values it holds and how much a field weighs for it. Source
 * names are folded, meaning trimmed and lower-cased, before they are compared with the built-in
 * names. Field values are gathered from the comparison's stored maps first and its entries second,
 * with later values replacing earlier ones under the same normalised key.
 */
#include "resolution/scoring/comparison_helpers.hpp"

#include <algorithm>
#include <map>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "resolution/scoring/field_keys.hpp"
#include "resolution/scoring/field_values.hpp"
#include "resolution/scoring/item_type.hpp"
#include "resolution/scoring/rules.hpp"
#include "resolution/scoring/source_rules.hpp"

namespace kerbonix::resolution::scoring {

namespace {

std::string fold(std::string_view text) { return unicode_lowercase(trim_unicode_whitespace(text)); }

// The comparison's stored value maps of a source, in reading order.
std::vector<const TextMap*> source_maps(const SourcePanelComparison& comparison, std::string_view folded_source) {
  // The pointers refer into the comparison, which must outlive the list. The order matters because
  // the reader lets later maps overwrite earlier ones: a merged item specific replaces a plain one
  // under the same key. An unknown source gives an empty list.
  if (folded_source == "kerboai") {
    return {&comparison.kerboai_fields, &comparison.kerboai_item_specifics, &comparison.kerboai_merged_item_specifics};
  }
  if (folded_source == "discogs") return {&comparison.discogs_fields};
  if (folded_source == "bestbuy") return {&comparison.bestbuy_fields};
  if (folded_source == "wikidata") return {&comparison.wikidata_fields};
  if (folded_source == "wikipedia") return {&comparison.wikipedia_fields};
  if (folded_source == "ebay") return {&comparison.ebay_fields};
  return {};
}

// Names of a hash map in byte order, so which of two alike keys wins is fixed.
template <class Map>
std::vector<const typename Map::value_type*> sorted_entries(const Map& map) {
  // Holds pointers to the map's own entries, so the map must not be changed while the list is in
  // use.
  std::vector<const typename Map::value_type*> entries;
  entries.reserve(map.size());
  for (const auto& entry : map) entries.push_back(&entry);
  std::ranges::sort(entries, [](const auto* a, const auto* b) { return a->first < b->first; });
  return entries;
}

}  // namespace

std::string source_display_label(std::string_view source) {
  if (auto label = lookup_source_label(source)) return std::string(*label);
  return field_key_label(fold(source));
}

std::optional<std::string> own_source_match_value(const SourcePanelComparison& comparison, std::string_view source,
                                                  const std::optional<std::string>& given) {
  // Only a missing value falls through to the stored result. A given but blank one is returned as
  // it is.
  if (given) return given;
  const std::string folded = fold(source);
  if (folded == "discogs") return comparison.discogs_query_source;
  if (folded == "bestbuy") return comparison.bestbuy_match_type;
  return std::nullopt;
}

bool is_exact_identifier_match(std::string_view source, std::optional<std::string_view> match_value) {
  const std::string folded_source = fold(source);
  // A missing match value becomes an empty string, which equals none of the accepted words and so
  // gives false.
  const std::string value = match_value ? fold(*match_value) : std::string();
  if (folded_source == "discogs") return value == "barcode";
  if (folded_source == "bestbuy") return value == "upc" || value == "gtin" || value == "model";
  return false;
}

std::vector<std::pair<std::string, std::string>> comparison_source_field_values(
    const SourcePanelComparison& comparison, std::string_view source, std::optional<std::string_view> field_key,
    std::optional<std::string_view> value) {
  const std::string folded = fold(source);
  std::map<std::string, std::string> values;
  auto enter = [&](std::string_view key, std::string_view text) {
    std::string normalized = normalized_key_from_field_path(key);
    const std::string_view trimmed = trim_unicode_whitespace(text);
    // Dropping blanks here keeps an empty later value from wiping out a good earlier one.
    if (normalized.empty() || trimmed.empty()) return;
    values.insert_or_assign(std::move(normalized), std::string(trimmed));
  };
  for (const TextMap* map : source_maps(comparison, folded)) {
    for (const auto* entry : sorted_entries(*map)) enter(entry->first, entry->second);
  }
  for (const auto& entry : comparison.entries) {
    // Entries come after the stored maps, so an entry's value replaces the stored one for the same
    // key.
    if (fold(entry.source) != folded) continue;
    for (const auto& [key, text] : entry.fields) enter(key, text);
  }
  if (field_key && value) {
    std::string normalized = normalized_key_from_field_path(*field_key);
    const std::string_view trimmed = trim_unicode_whitespace(*value);
    // Unlike the values above, the given one must not replace anything, hence try_emplace.
    if (!normalized.empty() && !trimmed.empty()) values.try_emplace(std::move(normalized), std::string(trimmed));
  }
  return {values.begin(), values.end()};
}

double compute_field_importance(const SourcePanelComparison& comparison, std::string_view field_key,
                                std::string_view source, const ResolverTuning& tuning) {
  const auto& scoring = load_resolver_rules().source_result_scoring;
  const std::string_view role = classify_source_field_role(field_key);
  // Every later raise also goes through max, so the steps before the policy can lift the weight
  // but not lower it.
  double importance = std::max(field_weight(field_key), source_role_default_weight(role));
  if (role == kRoleProductAttribute) {
    std::string key = canonical_source_field_key(source, field_key).value_or(std::string());
    // A field the source mapping has no key for is still looked up among the comparison's field
    // keys, under its normalised name.
    if (key.empty()) key = item_specifics::normalize_item_specific_key(field_key);
    if (!comparison.field_keys.empty() && comparison.field_keys.contains(key)) {
      importance = std::max(importance, scoring.default_weights.target_category_attribute);
    }
  }
  if (role == kRoleTaxonomy && fold(source) == fold(comparison.target_marketplace)) {
    importance = std::max(importance, scoring.default_weights.same_marketplace_taxonomy);
  }
  // Tested before the policy, so an excluded field weighs 0 even if a policy sets a weight for it.
  if (field_key_list_contains(scoring.excluded_fields, field_key)) return 0.0;
  const auto policy = resolve_field_policy_override(
      tuning, field_key, role, source, comparison.target_marketplace,
      comparison.category_group ? std::optional<std::string_view>(*comparison.category_group) : std::nullopt);
  // Replaces the computed weight outright, also when it is lower: a policy weight of 0.5 beats a
  // computed 2.0.
  if (policy.weight) return *policy.weight;
  return importance;
}

}  // namespace kerbonix::resolution::scoring
