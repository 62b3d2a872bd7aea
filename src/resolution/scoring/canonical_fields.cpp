/*
 * Turns the raw field names and values of one source result into canonical key and value pairs,
 * and picks the title that a listing is scored with. Each field is mapped on its own, and blank
 * values, paths without a key and excluded fields drop out. The survivors are sorted so that the
 * preferred spelling of a key comes first, and only that first one is kept. Names from the tuning
 * then fill keys that are still missing.
 */
#include "resolution/scoring/canonical_fields.hpp"

#include <algorithm>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "resolution/scoring/field_keys.hpp"
#include "resolution/scoring/rules.hpp"

namespace kerbonix::resolution::scoring {

std::optional<CanonicalSourceField> map_source_field_to_canonical(std::string_view source, std::string_view field_path,
                                                                  std::string_view value) {
  const std::string_view trimmed_value = trim_unicode_whitespace(value);
  if (trimmed_value.empty()) return std::nullopt;
  auto key = canonical_source_field_key(source, field_path);
  if (!key) return std::nullopt;
  if (field_key_list_contains(load_resolver_rules().source_result_scoring.excluded_fields, *key)) return std::nullopt;
  std::string_view path = trim_unicode_whitespace(field_path);
  if (path.starts_with("item_specifics.")) {
    // 15 and 16 are the lengths of the two prefixes with their dots, so "item_specifics.brand"
    // leaves "brand". At most one prefix is removed.
    path.remove_prefix(15);
  } else if (path.starts_with("product_details.")) {
    path.remove_prefix(16);
  }
  // Has to be worked out before the next line moves the key away.
  const bool canonical = item_specifics::normalize_item_specific_key(path) == *key;
  return CanonicalSourceField{std::move(*key), std::string(field_path), canonical, std::string(trimmed_value)};
}

std::vector<CanonicalSourceField> canonical_source_fields(std::string_view source,
                                                          const std::map<std::string, std::string>& fields) {
  std::vector<CanonicalSourceField> entries;
  for (const auto& [path, value] : fields) {
    if (auto mapped = map_source_field_to_canonical(source, path, value)) entries.push_back(std::move(*mapped));
  }
  return entries;
}

bool canonical_source_field_before(const CanonicalSourceField& a, const CanonicalSourceField& b) {
  // Equal entries give false both ways, as the sort's strict ordering requires.
  if (a.path_is_canonical != b.path_is_canonical) return a.path_is_canonical;
  return a.field_path < b.field_path;
}

std::vector<std::pair<std::string, std::string>> source_field_aliases_for(
    std::string_view source, const std::map<std::string, std::string>& field_values, const ResolverTuning& tuning) {
  const std::string source_key = unicode_lowercase(trim_unicode_whitespace(source));
  std::vector<CanonicalSourceField> kept = canonical_source_fields(source_key, field_values);
  std::stable_sort(kept.begin(), kept.end(), canonical_source_field_before);
  std::map<std::string, std::string> by_key;
  // try_emplace keeps the value already there, so the sort above decides which of several paths to
  // one key wins.
  for (auto& field : kept) by_key.try_emplace(field.canonical_key, field.value);

  if (const auto aliases = tuning.source_field_aliases.find(source_key); aliases != tuning.source_field_aliases.end()) {
    const auto& excluded = load_resolver_rules().source_result_scoring.excluded_fields;
    // Targets in key order, so a name two targets share goes the same way every run.
    std::map<std::string, const std::vector<std::string>*> targets;
    for (const auto& [target, paths] : aliases->second) targets.emplace(target, &paths);
    for (const auto& [target, paths] : targets) {
      const auto target_key = canonical_source_field_key(source_key, target);
      // Aliases only fill gaps: a target that a field already supplied keeps its value, and an
      // excluded target stays out even when an alias would match.
      if (!target_key || by_key.contains(*target_key) || field_key_list_contains(excluded, *target_key)) continue;
      for (const auto& path : *paths) {
        const auto path_key = canonical_source_field_key(source_key, path);
        if (!path_key) continue;
        if (const auto found = by_key.find(*path_key); found != by_key.end()) {
          const std::string value = found->second;
          // The new key is visible to the targets still to come, so a later target may take its
          // value from one filled here. The break makes the order of the listed paths their
          // priority.
          by_key.emplace(*target_key, value);
          break;
        }
      }
    }
  }
  return {by_key.begin(), by_key.end()};
}

std::string resolve_listing_title_hint(std::string_view listing_title, std::optional<std::string_view> title,
                                       std::optional<std::string_view> title_hint) {
  // The title the request scores comes before the hint: the score request's
  // signature hashes the same title.
  for (const auto candidate : {title, title_hint}) {
    // A title of spaces counts as absent: title " " with hint "Abbey Road" gives "Abbey Road".
    if (candidate && !trim_unicode_whitespace(*candidate).empty()) return std::string(trim_unicode_whitespace(*candidate));
  }
  return std::string(trim_unicode_whitespace(listing_title));
}

}  // namespace kerbonix::resolution::scoring
