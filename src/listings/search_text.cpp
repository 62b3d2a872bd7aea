#include "listings/search_text.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>

#include "core/utf8_text.hpp"

namespace kerbonix::listings {

namespace {

bool is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Every character that is not alphanumeric replaced by one space.
std::string alphanumeric_or_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const auto c = next_code_point(text, i);
    if (c && is_search_alphanumeric(*c)) {
      out.append(text.substr(start, i - start));
    } else {
      out += ' ';
    }
  }
  return out;
}

template <class F>
void for_each_word(std::string_view spaced, F&& f) {
  std::size_t i = 0;
  while (i < spaced.size()) {
    while (i < spaced.size() && spaced[i] == ' ') ++i;
    std::size_t j = i;
    while (j < spaced.size() && spaced[j] != ' ') ++j;
    if (j > i) f(spaced.substr(i, j - i));
    i = j;
  }
}

}  // namespace

bool is_search_alphanumeric(char32_t c) {
  if (c < 0x80) return is_ascii_alnum(static_cast<unsigned char>(c));
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(cp)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER: return true;
    default: return false;
  }
}


// Only characters that are not alphanumeric became spaces, and none of the
// alphanumeric ones is white space, so splitting at spaces splits at white space.
std::vector<std::string> search_words(std::string_view text) {
  std::vector<std::string> words;
  const std::string spaced = alphanumeric_or_space(text);
  for_each_word(spaced, [&](std::string_view word) {
    std::string lower = unicode_lowercase(word);
    if (!lower.empty()) words.push_back(std::move(lower));
  });
  return words;
}

std::string normalize_search_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const std::string spaced = alphanumeric_or_space(text);
  for_each_word(spaced, [&](std::string_view word) {
    if (!out.empty()) out += ' ';
    out += unicode_lowercase(word);
  });
  return out;
}

}  // namespace kerbonix::listings
