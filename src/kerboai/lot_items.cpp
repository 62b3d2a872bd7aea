/*
 * Finds entries that describe the same item and folds them together. consolidate_lot_items
 * compares each item with those merged so far through lot_items_are_duplicates, which looks at
 * identifiers first and falls back to weighted text similarity. Names and free texts are compared
 * in the form normalize_lot_match_text gives them. A match adds up quantities and joins source
 * indices, and the lot mode then decides which list is returned. Items are taken as given:
 * normalize_lot_item is a separate step that consolidation does not run.
 */
#include "kerboai/lot_items.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "records/encode.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::kerboai {

namespace {

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Shared members divided by distinct members: {red, shoe} and {red, shoe, size} give 2 / (2 + 3 -
// 2), about 0.67. An empty side gives 0, so two empty sets do not count as alike.
double jaccard(const std::set<std::string>& a, const std::set<std::string>& b) {
  if (a.empty() || b.empty()) return 0.0;
  std::size_t both = 0;
  for (const auto& t : a) both += b.contains(t) ? 1 : 0;
  const std::size_t either = a.size() + b.size() - both;
  return either == 0 ? 0.0 : static_cast<double>(both) / static_cast<double>(either);
}

// Normalised text holds only letters, digits and spaces, so the "=" cannot occur in either part
// and each string stands for exactly one name and value.
std::set<std::string> item_specific_fingerprints(const std::map<std::string, std::string>& map) {
  std::set<std::string> out;
  for (const auto& [name, value] : map)
    out.insert(normalize_lot_match_text(name) + "=" + normalize_lot_match_text(value));
  return out;
}

std::optional<Json> text_map_json(const std::map<std::string, std::string>& map) {
  if (map.empty()) return std::nullopt;
  Json out = Json::object();
  for (const auto& [name, value] : map) out[name] = value;
  return out;
}

std::size_t char_count(const std::string& text) { return count_code_points(text); }

std::optional<std::string> prefer_longer_text(const std::optional<std::string>& existing,
                                              const std::optional<std::string>& incoming) {
  auto a = records::trim_optional_text(existing);
  auto b = records::trim_optional_text(incoming);
  if (!a) return b;
  if (!b) return a;
  // Length is taken from the normalised text, so extra punctuation does not win: "Red --- shoe!!"
  // and "Red shoe" both count 8. On a tie the existing text stays.
  return char_count(normalize_lot_match_text(*b)) > char_count(normalize_lot_match_text(*a)) ? b : a;
}

std::optional<Json> merge_lot_item_specifics(const std::optional<Json>& existing, const std::optional<Json>& incoming) {
  auto merged = item_specific_text_map(existing);
  // The existing value wins for an equal name. Names are compared exactly after trimming, so
  // "Color" and "color" remain two members.
  for (auto& [name, value] : item_specific_text_map(incoming)) merged.try_emplace(name, value);
  return text_map_json(merged);
}

// Signed overflow is undefined in C++, hence the checked built-in. Overflow needs two operands of
// the same sign, so the sign of b tells which limit was passed.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

std::vector<std::uint64_t> sorted_union(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
  std::set<std::uint64_t> all(a.begin(), a.end());
  all.insert(b.begin(), b.end());
  return {all.begin(), all.end()};
}

void merge_into(AnalyzeLotItem& c, const AnalyzeLotItem& n) {
  c.title = prefer_longer_text(c.title, n.title);
  c.description = prefer_longer_text(c.description, n.description);
  c.tracklist = prefer_longer_text(c.tracklist, n.tracklist);
  c.item_specifics = merge_lot_item_specifics(c.item_specifics, n.item_specifics);
  c.product_details = merge_lot_item_specifics(c.product_details, n.product_details);
  // An absent quantity stands for one item, so absent plus 3 gives 4.
  c.quantity = saturating_add(c.quantity.value_or(1), n.quantity.value_or(1));
  c.source_indices = sorted_union(c.source_indices.value_or(std::vector<std::uint64_t>{}),
                                  n.source_indices.value_or(std::vector<std::uint64_t>{}));
}

}  // namespace

LotMode parse_lot_mode(std::string_view text) {
  const std::string mode = ascii_lower(trim_unicode_whitespace(text));
  if (mode == "lot") return LotMode::lot;
  if (mode == "single") return LotMode::single;
  // Unknown or blank text means automatic mode, not an error.
  return LotMode::auto_mode;
}

std::string_view lot_mode_text(LotMode mode) {
  switch (mode) {
    case LotMode::single: return "single";
    case LotMode::lot: return "lot";
    default: return "auto";
  }
}

// Runs of other bytes become one space, written only when another letter or digit follows, so
// there are no outer or double spaces. "Café-Table" gives "caf table".
std::string normalize_lot_match_text(std::string_view text) {
  const std::string lower = unicode_lowercase(text);
  std::string out;
  bool gap = false;
  for (char c : lower) {
    if (is_ascii_alnum(c)) {
      if (gap && !out.empty()) out += ' ';
      gap = false;
      out += c;
    } else {
      gap = true;  // a byte of a non-ASCII letter counts as a separator too
    }
  }
  return out;
}

std::set<std::string> title_tokens(const std::optional<std::string>& text) {
  // The words are in lower case because they are compared after normalising.
  static const std::set<std::string, std::less<>> kStopWords{
      "an", "of", "in", "on", "to", "and", "for", "the", "new", "lot", "set", "pcs", "with", "item", "pack", "items"};
  std::set<std::string> tokens;
  if (!text) return tokens;
  const std::string normalized = normalize_lot_match_text(*text);
  std::size_t start = 0;
  while (start < normalized.size()) {
    std::size_t end = normalized.find(' ', start);
    if (end == std::string::npos) end = normalized.size();
    std::string word = normalized.substr(start, end - start);
    // Single characters are dropped as well: "New Set of 2 Blue Mugs" leaves only blue and mugs.
    if (word.size() >= 2 && !kStopWords.contains(word)) tokens.insert(std::move(word));
    start = end + 1;
  }
  return tokens;
}

double title_similarity(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return jaccard(title_tokens(a), title_tokens(b));
}

std::map<std::string, std::string> item_specific_text_map(const std::optional<Json>& value) {
  std::map<std::string, std::string> out;
  if (!value || !value->is_object()) return out;
  for (const auto& [raw_name, v] : value->items()) {
    const std::string_view name = trim_unicode_whitespace(raw_name);
    if (name.empty()) continue;
    // If two names are equal after trimming, the first one met keeps its value.
    if (auto text = records::json_scalar_to_string(v)) out.emplace(std::string(name), std::move(*text));
  }
  return out;
}

std::map<std::string, std::string> lot_item_identifiers(const AnalyzeLotItem& item) {
  std::map<std::string, std::string> ids;
  for (const auto& [name, value] : item_specific_text_map(item.item_specifics)) {
    const std::string n = normalize_lot_match_text(name);
    auto has = [&](std::initializer_list<std::string_view> parts) {
      return std::any_of(parts.begin(), parts.end(),
                         [&](std::string_view p) { return n.find(p) != std::string::npos; });
    };
    std::string kind;
    // The name may contain these parts anywhere, and the order of the tests decides when several
    // fit: a name with both "part" and "model" is filed as a part number.
    if (has({"upc", "ean", "gtin", "isbn"})) {
      kind = "upc";
    } else if (has({"mpn", "part", "oem", "catalog"})) {
      kind = "part";
    } else if (has({"model", "sku", "asin"})) {
      kind = "model";
    } else {
      continue;
    }
    std::string key;
    // Separators are removed so that different spellings agree: "978-0-12" becomes "978012".
    for (char c : ascii_lower(value)) {
      if (is_ascii_alnum(c)) key += c;
    }
    if (key.empty()) continue;
    // One number is kept for each kind, the first in the order of the names.
    ids.try_emplace(kind, std::move(key));
  }
  return ids;
}

bool lot_items_are_duplicates(const AnalyzeLotItem& c, const AnalyzeLotItem& n) {
  const auto ids_c = lot_item_identifiers(c);
  const auto ids_n = lot_item_identifiers(n);
  if (!ids_c.empty() && !ids_n.empty()) {
    bool shared = false;
    for (const auto& [kind, value] : ids_c) {
      auto it = ids_n.find(kind);
      if (it == ids_n.end()) continue;
      // One contradiction outweighs any agreement, whichever kind is compared first. Kinds that
      // only one side has are passed over, and if no kind is shared the texts below decide.
      if (it->second != value) return false;  // the same kind of number, different numbers
      shared = true;
    }
    if (shared) return true;
  }
  const double t = title_similarity(c.title, n.title);
  const double d = title_similarity(c.description, n.description);
  const double k = title_similarity(c.tracklist, n.tracklist);
  const auto map_c = item_specific_text_map(c.item_specifics);
  const auto map_n = item_specific_text_map(n.item_specifics);
  double s = 0.0;
  if (!map_c.empty() && !map_n.empty())
    s = jaccard(item_specific_fingerprints(map_c), item_specific_fingerprints(map_n));

  // Only fields present on both sides count, and the sum is divided by their weights, so missing
  // fields do not lower the result. With titles alone at 0.9 the result is 0.9 and passes. Adding
  // descriptions at 0.5 gives (0.405 + 0.10) / 0.65, about 0.78, which does not.
  double weight = 0.0;
  double score = 0.0;
  if (c.title && n.title) weight += 0.45, score += 0.45 * t;
  if (c.description && n.description) weight += 0.20, score += 0.20 * d;
  if (c.tracklist && n.tracklist) weight += 0.15, score += 0.15 * k;
  if (c.item_specifics && n.item_specifics) weight += 0.35, score += 0.35 * s;
  if (weight == 0.0) return false;
  if (score / weight >= 0.82) return true;
  // A second way to match when other texts pull the average down: specifics at 0.70, title at 0.75
  // and description at 0.10 average about 0.60 but are accepted here.
  return s >= 0.68 && t >= 0.72;
}

std::optional<AnalyzeLotItem> normalize_lot_item(const AnalyzeLotItem& item, std::size_t index) {
  AnalyzeLotItem out = item;
  out.title = records::trim_optional_text(item.title);
  out.description = records::trim_optional_text(item.description);
  out.tracklist = records::trim_optional_text(item.tracklist);
  const auto specifics = item_specific_text_map(item.item_specifics);
  out.item_specifics = text_map_json(specifics);
  out.quantity = item.quantity && *item.quantity > 1 ? *item.quantity : 1;
  // Replaces any indices the item came with, so that after merging they tell which input entries
  // were joined.
  out.source_indices = std::vector<std::uint64_t>{index};
  // A quantity or product details alone do not keep an item.
  if (!out.title && !out.description && !out.tracklist && specifics.empty()) return std::nullopt;
  return out;
}

ConsolidatedLotItems consolidate_lot_items(const std::vector<AnalyzeLotItem>& items, LotMode mode,
                                           std::size_t max_items) {
  std::vector<AnalyzeLotItem> merged;
  for (const auto& item : items) {
    // The comparison is with the merged form, which may have gained texts from earlier matches, so
    // the order of the items can affect the grouping.
    auto dup = std::find_if(merged.begin(), merged.end(),
                            [&](const AnalyzeLotItem& existing) { return lot_items_are_duplicates(existing, item); });
    if (dup != merged.end()) {
      merge_into(*dup, item);
    } else {
      merged.push_back(item);
    }
  }
  ConsolidatedLotItems out;
  // Both lists are capped only after merging, so duplicates use up places in found but not in
  // recommended.
  out.found.assign(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(std::min(max_items, items.size())));
  out.recommended.assign(merged.begin(),
                         merged.begin() + static_cast<std::ptrdiff_t>(std::min(max_items, merged.size())));
  switch (mode) {
    case LotMode::auto_mode: out.lot_items = out.recommended.empty() ? out.found : out.recommended; break;
    case LotMode::lot: out.lot_items = out.found; break;
    case LotMode::single: {
      if (out.recommended.empty() && out.found.empty()) break;
      AnalyzeLotItem one = out.recommended.empty() ? out.found.front() : out.recommended.front();
      // The quantity carries over only if everything was merged into one entry of at least 2.
      // Several different entries presented as one count as 1.
      one.quantity = out.recommended.size() == 1 && out.recommended.front().quantity.value_or(1) >= 2
                         ? *out.recommended.front().quantity
                         : 1;
      std::vector<std::uint64_t> all;
      for (const auto& f : out.found) all = sorted_union(all, f.source_indices.value_or(std::vector<std::uint64_t>{}));
      // The single item points to the sources of all found entries, not just those of the entry it
      // was copied from. Its own indices stay when there are none to collect.
      if (!all.empty()) one.source_indices = std::move(all);
      out.lot_items.push_back(std::move(one));
      break;
    }
  }
  return out;
}

}  // namespace kerbonix::kerboai
