/*
 * Reduces free text to sets of comparable words and measures how much of a category's wording the
 * detail terms cover. Terms, source keys and category names all pass through
 * normalize_category_text, so they end up in one spelling and compare byte for byte.
 * match_detail_terms works on the resulting token sets, and the collect functions lead its matched
 * terms and tokens back to source labels. Those look-ups are exact, so detail terms should come
 * from normalize_detail_terms and the label map from build_detail_term_sources. Nothing is
 * remembered between calls.
 */
#include "ebay/categories/detail_terms.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "core/unicode_case.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::ebay::categories {

namespace {

// Words that name no kind of item: a category named only by them is matched
// by its path instead.
constexpr std::array<std::string_view, 8> kGenericCategoryWords = {
    "audio", "consumer", "electronic", "electronics", "miscellaneous", "other", "video", "vintage"};

// The list is lower case and the comparison exact, so the word must already be normalized.
bool is_generic_category_word(std::string_view word) {
  return std::find(kGenericCategoryWords.begin(), kGenericCategoryWords.end(), word) != kGenericCategoryWords.end();
}

// The views point into the caller's text, which must outlive the returned list.
std::vector<std::string_view> split_normalized_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    // Leading, trailing or doubled spaces give empty pieces, which are skipped here.
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// The binary search only works if the list is already ascending. Callers start from an empty list
// and add through this function alone, which keeps it so.
void insert_sorted_distinct_text(std::vector<std::string>& list, std::string text) {
  auto at = std::lower_bound(list.begin(), list.end(), text);
  if (at == list.end() || *at != text) list.insert(at, std::move(text));
}

// Accepts a vector or a set of labels and copies them in iteration order, so any sorting must be
// done by the caller.
Json term_sources_object(std::string_view term, const auto& labels) {
  Json entry = Json::object();
  Json& list = entry["sources"];  // keys ascending, as every built object
  list = Json::array();
  for (const auto& label : labels) list.push_back(label);
  entry["term"] = term;
  return entry;
}

}  // namespace

std::string normalize_category_text(std::string_view text) {
  const std::string lower = unicode_lowercase(text);
  std::string spelled;
  spelled.reserve(lower.size());
  // Going byte by byte cannot split a character: in UTF-8 the byte of "&" never occurs inside a
  // longer sequence. "R&B" becomes "r and b"; the doubled spaces that "a & b" produces are left to
  // normalize_match_text.
  for (char c : lower) {
    if (c == '&') {
      spelled += " and ";
    } else {
      spelled += c;
    }
  }
  return records::normalize_match_text(spelled);
}

std::vector<std::string> normalize_detail_terms(const std::optional<std::vector<std::string>>& terms) {
  std::vector<std::string> out;
  if (!terms) return out;
  for (const std::string& term : *terms) {
    std::string normalized = normalize_category_text(term);
    if (!normalized.empty()) insert_sorted_distinct_text(out, std::move(normalized));
  }
  return out;
}

DetailTermSources build_detail_term_sources(const std::optional<std::vector<api::CategoryDetailTermSource>>& entries) {
  DetailTermSources out;
  if (!entries) return out;
  for (const api::CategoryDetailTermSource& entry : *entries) {
    std::string label = records::collapse_whitespace(entry.source);
    if (label.empty()) continue;
    std::string term = normalize_category_text(entry.term);
    if (term.empty()) continue;
    // Indexing the map creates the entry, so this comes after both blank checks; earlier, a
    // skipped pair could leave a term without labels.
    insert_sorted_distinct_text(out[std::move(term)], std::move(label));
  }
  return out;
}

std::string singularize_token(std::string_view word) {
  // "batteries" gives "battery", while "ies" alone is too short for this rule and gives "ie" by
  // the next one. Odd results such as "lens" to "len" do no harm to matching, because category and
  // term words are cut the same way.
  if (word.size() >= 4 && word.ends_with("ies")) return std::string(word.substr(0, word.size() - 3)) + "y";
  if (word.size() >= 3 && word.ends_with('s') && !word.ends_with("ss")) {
    return std::string(word.substr(0, word.size() - 1));
  }
  return std::string(word);
}

CategoryTokenSet collect_category_tokens(std::span<const std::string_view> words) {
  CategoryTokenSet tokens;
  for (std::string_view word : words) {
    std::string singular = singularize_token(word);
    // Both spellings are needed: "videos" is only caught as "video", and "miscellaneous" only as
    // written, since its singular form here is "miscellaneou".
    if (is_generic_category_word(word) || is_generic_category_word(singular)) continue;
    tokens.insert(std::move(singular));
  }
  return tokens;
}

CategoryTokenSet category_match_tokens(std::string_view text) {
  // The word views refer to this string, so it has to stay a named local until the tokens are
  // built.
  const std::string normalized = normalize_category_text(text);
  const std::vector<std::string_view> words = split_normalized_words(normalized);
  return collect_category_tokens(words);
}

// Compares token sets, not phrases, so word order and plurals do not matter. For the name "Digital
// Cameras" the tokens are "camera" and "digital"; the single term "camera" matches one of the two,
// which gives a coverage of 0.5 and no exact term.
CategoryDetailMatch match_detail_terms(std::span<const std::string> detail_terms, std::string_view name,
                                       std::string_view path) {
  if (detail_terms.empty()) return {};
  CategoryTokenSet category_tokens = category_match_tokens(name);
  // A name such as "Other Electronics" has only generic words and leaves no tokens, so the path
  // speaks for it.
  if (category_tokens.empty()) category_tokens = category_match_tokens(path);
  if (category_tokens.empty()) return {};

  CategoryDetailMatch match;
  CategoryTokenSet matched_tokens;
  for (const std::string& term : detail_terms) {
    const CategoryTokenSet term_tokens = category_match_tokens(term);
    // The category set is not empty here, so a term without tokens can never count as exact.
    if (!match.exact_term && term_tokens == category_tokens) match.exact_term = term;
    bool shares = false;
    for (const std::string& token : term_tokens) {
      if (category_tokens.contains(token)) {
        matched_tokens.insert(token);
        shares = true;
      }
    }
    if (shares) insert_sorted_distinct_text(match.matched_terms, term);
  }
  // No exact term is lost by this return, since an exact term shares all its tokens and would have
  // filled the set.
  if (matched_tokens.empty()) return {};
  match.matched_tokens.assign(matched_tokens.begin(), matched_tokens.end());
  // The divisor is above zero thanks to the early return, and the matched tokens are a subset of
  // the category's.
  match.coverage = std::min(1.0, static_cast<double>(matched_tokens.size()) / static_cast<double>(category_tokens.size()));
  return match;
}

std::optional<Json> build_term_sources_entry(const DetailTermSources& sources, std::string_view term) {
  const auto found = sources.find(std::string(term));
  if (found == sources.end() || found->second.empty()) return std::nullopt;
  return term_sources_object(term, found->second);
}

std::vector<Json> build_token_sources_entries(
    std::span<const std::pair<std::string, std::set<std::string>>> token_sources) {
  std::vector<Json> out;
  out.reserve(token_sources.size());
  for (const auto& [token, labels] : token_sources) out.push_back(term_sources_object(token, labels));  // a set is ascending
  return out;
}

std::vector<Json> collect_matched_detail_sources(std::span<const std::string> matched_terms,
                                                 const DetailTermSources& sources) {
  std::vector<Json> out;
  for (const std::string& term : matched_terms) {
    // Terms without labels give no entry, so the result can be shorter than the list of matched
    // terms.
    if (auto entry = build_term_sources_entry(sources, term)) out.push_back(std::move(*entry));
  }
  return out;
}

std::vector<Json> collect_matched_detail_token_sources(std::span<const std::string> matched_tokens,
                                                       std::span<const std::string> detail_terms,
                                                       const DetailTermSources& sources) {
  // Gathers labels across terms: if "camera" comes from source A and "camera lens" from source B,
  // the token "camera" ends up with both A and B. The sets drop repeated labels.
  std::map<std::string, std::set<std::string>> labels_by_token;
  for (const std::string& term : detail_terms) {
    const auto found = sources.find(term);
    if (found == sources.end()) continue;
    for (const std::string& token : category_match_tokens(term)) {
      if (std::find(matched_tokens.begin(), matched_tokens.end(), token) == matched_tokens.end()) continue;
      labels_by_token[token].insert(found->second.begin(), found->second.end());
    }
  }
  // The builder takes a span, which needs contiguous storage, so the map is copied into a vector
  // in its ascending key order.
  const std::vector<std::pair<std::string, std::set<std::string>>> pairs(labels_by_token.begin(),
                                                                          labels_by_token.end());
  return build_token_sources_entries(pairs);
}

}  // namespace kerbonix::ebay::categories
