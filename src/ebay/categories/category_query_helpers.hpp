#pragma once
// Small text helpers of the category suggestions: the fallback queries of an
// inference, a category path from a Taxonomy suggestion, the eBay Motors hint
// of a Browse sample, distinct candidate ids, and the words and LIKE patterns
// of the local category search. Pure; nothing fails.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ebay/api/category_records.hpp"
#include "ebay/api/taxonomy_records.hpp"

namespace kerbonix::ebay::categories {

inline constexpr std::size_t kMaxFallbackQueries = 3;

// At most 3 fallbacks, each with its white space collapsed, at least 2 bytes
// long and distinct from the primary query and each other ignoring case.
std::vector<std::string> select_fallback_queries(std::string_view primary_query,
                                                 const std::vector<std::string>& fallback_queries);

// The ancestors' names from the root down, then the category's own, each
// trimmed and the blank ones left out, joined with " > "; none when no name is
// left.
std::optional<std::string> build_taxonomy_suggestion_path(const api::TaxonomyCategorySuggestion& suggestion);

// Whether some category's name or path mentions "ebay motors" in any case.
bool browse_counts_mention_motors(const std::map<std::string, api::CategoryBrowseCount>& counts);

// Appends the trimmed text to `ids` unless it is blank or already seen.
void push_unique_trimmed(std::unordered_set<std::string>& seen, std::vector<std::string>& ids, std::string_view text);

// For LIKE … ESCAPE '\': backslashes doubled, then "%" and "_" escaped.
std::string escape_like_pattern(std::string_view text);

// Every character but an ASCII letter or digit a space; the words lower-cased,
// in order, repeats kept.
std::vector<std::string> category_search_words(std::string_view text);

}  // namespace kerbonix::ebay::categories
