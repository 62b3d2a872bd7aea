#include "ebay/categories/category_query_helpers.hpp"

#include <algorithm>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::ebay::categories {

namespace {

bool browse_text_mentions_motors(const std::optional<std::string>& text) {
  return text && unicode_lowercase(*text).find("ebay motors") != std::string::npos;
}

}  // namespace

std::vector<std::string> select_fallback_queries(std::string_view primary_query,
                                                 const std::vector<std::string>& fallback_queries) {
  std::unordered_set<std::string> seen{unicode_lowercase(records::collapse_whitespace(primary_query))};
  std::vector<std::string> accepted;
  for (const std::string& query : fallback_queries) {
    if (accepted.size() >= kMaxFallbackQueries) break;
    std::string collapsed = records::collapse_whitespace(query);
    if (collapsed.size() < 2) continue;
    if (!seen.insert(unicode_lowercase(collapsed)).second) continue;
    accepted.push_back(std::move(collapsed));
  }
  return accepted;
}

std::optional<std::string> build_taxonomy_suggestion_path(const api::TaxonomyCategorySuggestion& suggestion) {
  std::vector<std::string_view> names;
  if (suggestion.categoryTreeNodeAncestors) {
    // eBay lists the nearest ancestor first.
    const auto& ancestors = *suggestion.categoryTreeNodeAncestors;
    for (auto at = ancestors.rbegin(); at != ancestors.rend(); ++at) {
      if (!at->categoryName) continue;
      const std::string_view name = trim_unicode_whitespace(*at->categoryName);
      if (!name.empty()) names.push_back(name);
    }
  }
  const std::string_view own = trim_unicode_whitespace(suggestion.category.categoryName);
  if (!own.empty()) names.push_back(own);
  if (names.empty()) return std::nullopt;
  std::string path;
  for (std::string_view name : names) {
    if (!path.empty()) path += " > ";
    path += name;
  }
  return path;
}

bool browse_counts_mention_motors(const std::map<std::string, api::CategoryBrowseCount>& counts) {
  return std::any_of(counts.begin(), counts.end(),
                     [](const auto& entry) { return browse_text_mentions_motors(entry.second.name) || browse_text_mentions_motors(entry.second.path); });
}

void push_unique_trimmed(std::unordered_set<std::string>& seen, std::vector<std::string>& ids, std::string_view text) {
  if (auto id = records::take_unique_trimmed_text(seen, text)) ids.push_back(std::move(*id));
}

std::string escape_like_pattern(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // One pass gives the same as doubling the backslashes first and then
    // escaping "%" and "_": the escapes added are never doubled.
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

std::vector<std::string> category_search_words(std::string_view text) {
  std::string spaced;
  records::push_alphanumeric_or_space(text, spaced);
  std::vector<std::string> words;
  for (std::string_view word : records::split_unicode_white_space(spaced)) words.push_back(ascii_lower(word));
  return words;
}

}  // namespace kerbonix::ebay::categories
