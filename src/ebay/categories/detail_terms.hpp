#pragma once
// The KerboAI detail terms of a category inference and how they match a
// category's name: normalized text (lower-case ASCII letters and digits between
// single spaces; everything else, non-ASCII letters included, separates words),
// match tokens (singular words without the generic category words) and the
// term-to-source labels that the score explanation shows. Pure; nothing fails.

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "ebay/api/category_inference_records.hpp"

namespace kerbonix::ebay::categories {

// A normalized detail term -> its distinct source labels, ascending; a term is
// only here with at least one label.
using DetailTermSources = std::map<std::string, std::vector<std::string>>;
// Distinct singular words, the unit of matching (ordered, so that listing them
// gives ascending bytes).
using CategoryTokenSet = std::set<std::string>;

// Full Unicode lower-casing, "&" read as " and ", then every character that is
// not an ASCII letter or digit a separator; words joined by single spaces.
std::string normalize_category_text(std::string_view text);

// Distinct, non-empty normalized terms, ascending by bytes; absent counts as empty.
std::vector<std::string> normalize_detail_terms(const std::optional<std::vector<std::string>>& terms);

// Each entry's source label with its white space collapsed (case kept) under
// its normalized term; blank labels or terms are skipped, a repeated pair
// counts once.
DetailTermSources build_detail_term_sources(const std::optional<std::vector<api::CategoryDetailTermSource>>& entries);

// "ies" -> "y" on words of 4 or more characters; otherwise a final "s" dropped
// on words of 3 or more that do not end in "ss".
std::string singularize_token(std::string_view word);

// The singular forms of the words, leaving out every word that as written or
// in its singular form is one of the generic category words (audio, consumer,
// electronic, electronics, miscellaneous, other, video, vintage). Short words
// and words such as "and" stay.
CategoryTokenSet collect_category_tokens(std::span<const std::string_view> words);

// collect_category_tokens over the words of normalize_category_text.
CategoryTokenSet category_match_tokens(std::string_view text);

struct CategoryDetailMatch {
  std::vector<std::string> matched_terms;   // ascending, distinct
  std::vector<std::string> matched_tokens;  // ascending, distinct
  std::optional<std::string> exact_term;    // the first term whose tokens are exactly the category's
  double coverage = 0;                      // matched tokens / category tokens, at most 1

  friend bool operator==(const CategoryDetailMatch&, const CategoryDetailMatch&) = default;
};

// The category's tokens come from its name, or from its path when the name
// gives none. No shared token at all gives the empty match.
CategoryDetailMatch match_detail_terms(std::span<const std::string> detail_terms, std::string_view name,
                                       std::string_view path);

// {"sources": [...], "term": term} with the term's labels in the map's order;
// none when the term (compared exactly) has no labels.
std::optional<Json> build_term_sources_entry(const DetailTermSources& sources, std::string_view term);

// One {"sources": [...], "term": token} per pair, in the given order, labels
// ascending by bytes; an empty set still gives an entry.
std::vector<Json> build_token_sources_entries(
    std::span<const std::pair<std::string, std::set<std::string>>> token_sources);

// build_term_sources_entry for each matched term that has labels, in order.
std::vector<Json> collect_matched_detail_sources(std::span<const std::string> matched_terms,
                                                 const DetailTermSources& sources);

// For each matched token, the labels of every detail term whose tokens hold it;
// tokens ascending.
std::vector<Json> collect_matched_detail_token_sources(std::span<const std::string> matched_tokens,
                                                       std::span<const std::string> detail_terms,
                                                       const DetailTermSources& sources);

}  // namespace kerbonix::ebay::categories
