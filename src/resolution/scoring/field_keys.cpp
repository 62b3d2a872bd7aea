/*
 * Reduces field names to one comparable form and maps aliases to canonical keys. Every lookup
 * passes through normalize_field_key, on the alias side as well as the query side, so a change to
 * it affects list matching and the alias index alike.
 */
#include "resolution/scoring/field_keys.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

#include "core/utf8_text.hpp"
#include "resolution/scoring/rules.hpp"

namespace kerbonix::resolution::scoring {

namespace {

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::string normalize_field_key(std::string_view field_key) {
  std::string_view rest = trim_unicode_whitespace(field_key);
  constexpr std::array<std::string_view, 4> kPrefixes = {"item_specifics.", "item_specifics:", "product_details.",
                                                         "product_details:"};
  bool stripped = false;
  // At most one of these prefixes is removed, and only in this exact lower-case spelling; "item:"
  // is tried when none of them matched.
  for (const auto prefix : kPrefixes) {
    if (rest.starts_with(prefix)) {
      rest.remove_prefix(prefix.size());
      stripped = true;
      break;
    }
  }
  if (!stripped && rest.starts_with("item:")) rest.remove_prefix(5);

  std::string out;
  out.reserve(rest.size());
  bool pending_separator = false;
  for (const char c : rest) {
    if (is_ascii_alnum(c)) {
      // A separator is written only ahead of a following letter or digit, so runs collapse and the
      // key neither starts nor ends with an underscore: "--Brand / Name--" gives "brand_name".
      if (pending_separator && !out.empty()) out.push_back('_');
      pending_separator = false;
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    } else {
      // Every other byte, those of non-ASCII letters included, separates words.
      pending_separator = true;
    }
  }
  // Catches the spellings that the exact prefixes miss: "Item Specifics: Brand Name" has become
  // "item_specifics_brand_name" by now and is cut to "brand_name".
  constexpr std::string_view kNestedPrefix = "item_specifics_";
  if (out.size() >= kNestedPrefix.size() && out.starts_with(kNestedPrefix)) out.erase(0, kNestedPrefix.size());
  return out;
}

// The key is normalised once and each entry on every call. A key without ASCII letters or digits
// becomes empty and matches an entry that also normalises to empty.
bool field_key_list_contains(const std::vector<std::string>& list, std::string_view field_key) {
  const std::string key = normalize_field_key(field_key);
  for (const auto& entry : list) {
    if (normalize_field_key(entry) == key) return true;
  }
  return false;
}

std::optional<std::string> canonical_source_field_key(std::string_view /*source*/, std::string_view field_key) {
  std::string key = normalize_field_key(field_key);
  if (key.empty()) return std::nullopt;
  // Built once: every normalised name to its canonical key. The canonical keys
  // are visited in byte order and the first claim wins, so the answer stays
  // fixed even if two canonical keys ever shared an alias.
  static const std::unordered_map<std::string, std::string> index = [] {
    std::vector<std::pair<std::string, const RuleList*>> entries;
    for (const auto& [canonical, names] : load_resolver_rules().source_result_scoring.aliases) {
      entries.emplace_back(normalize_field_key(canonical), &names);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::unordered_map<std::string, std::string> out;
    for (const auto& [canonical, names] : entries) {
      if (canonical.empty()) continue;
      // A canonical key claims its own name before its aliases, but emplace keeps an earlier
      // claim: if "a" lists the alias "b", then "b" leads to "a" even when "b" is canonical too.
      out.emplace(canonical, canonical);
      for (const auto& alias : *names) {
        std::string name = normalize_field_key(alias);
        if (!name.empty()) out.emplace(std::move(name), canonical);
      }
    }
    return out;
  }();
  if (const auto it = index.find(key); it != index.end()) return it->second;
  return key;
}

}  // namespace kerbonix::resolution::scoring
