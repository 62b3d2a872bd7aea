/*
 * Prepares text for the local search by splitting it into words and making a word literal inside a
 * LIKE pattern.
 */
#include "ebay/categories/category_search_terms.hpp"

#include "core/utf8_text.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::ebay::categories {

std::string escape_like_pattern(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The backslash is the escape character itself, so it needs escaping too; a_b becomes a\_b.
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

std::vector<std::string> category_search_words(std::string_view text) {
  std::string spaced;
  records::push_alphanumeric_or_space(text, spaced);
  std::vector<std::string> words;
  for (const std::string_view piece : records::split_unicode_white_space(spaced)) {
    // An empty word would become the pattern "%%", which matches any name.
    if (!piece.empty()) words.push_back(ascii_lower(piece));
  }
  return words;
}

}  // namespace kerbonix::ebay::categories
