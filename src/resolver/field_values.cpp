/*
 * Reduces field values to comparable ASCII tokens and source labels to one readable phrase.
 * Neither function keeps state between calls. Tokenising cuts the text into words, emits each
 * distinct word, then adds joins of neighbours, with one set of seen tokens keeping words and
 * joins from repeating each other.
 */
#include "resolver/field_values.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/utf8_text.hpp"

namespace kerbonix::resolver {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr std::size_t kShortWord = 4;
constexpr std::size_t kLongestJoin = 24;
constexpr std::size_t kWordsPerJoin = 3;

}  // namespace

std::vector<std::string> value_match_tokens(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  // Any other byte ends a word, including each byte of a non-ASCII letter, so "Café 5" gives "caf"
  // and "5".
  for (const char c : text) {
    if (is_ascii_letter(c) || is_ascii_digit(c)) {
      current.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) words.push_back(std::move(current));

  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& word : words) {
    if (seen.insert(word).second) out.push_back(word);
  }
  // Joins are built from words rather than out, so a repeated word still counts as a neighbour.
  // "AC/DC 25" yields ac, dc, 25, then acdc25 and dc25; acdc is passed over for want of a digit.
  for (std::size_t start = 0; start < words.size(); ++start) {
    std::string join = words[start];
    bool has_short = words[start].size() < kShortWord;
    for (std::size_t next = start + 1; next < words.size() && next < start + kWordsPerJoin; ++next) {
      join += words[next];
      // The join only grows, so a further word can't bring it back under the limit.
      if (join.size() > kLongestJoin) break;
      has_short = has_short || words[next].size() < kShortWord;
      const bool has_letter = std::any_of(join.begin(), join.end(), is_ascii_letter);
      const bool has_digit = std::any_of(join.begin(), join.end(), is_ascii_digit);
      if (has_short && join.size() >= kShortWord && has_letter && has_digit && seen.insert(join).second) {
        out.push_back(join);
      }
    }
  }
  return out;
}

std::string join_source_labels(std::vector<std::string> labels) {
  std::vector<std::string> kept;
  for (const auto& label : labels) {
    const std::string_view trimmed = trim_unicode_whitespace(label);
    if (!trimmed.empty()) kept.emplace_back(trimmed);
  }
  std::sort(kept.begin(), kept.end());
  // unique drops only adjacent equals, which is why the sort comes first; labels differing in case
  // both stay.
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  if (kept.empty()) return {};
  if (kept.size() == 1) return kept.front();
  if (kept.size() == 2) return kept[0] + " and " + kept[1];
  std::string out;
  for (std::size_t i = 0; i + 1 < kept.size(); ++i) out += kept[i] + ", ";
  return out + "and " + kept.back();
}

}  // namespace kerbonix::resolver
