#include "listings/search_text.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>

#include "core/utf8_text.hpp"

namespace kerbonix::listings {

namespace {

bool is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Every character that is not part of a word replaced by one space.
template <class IsWordChar>
std::string word_chars_or_space(std::string_view text, IsWordChar is_word_char) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const auto c = next_code_point(text, i);
    if (c && is_word_char(*c)) {
      out.append(text.substr(start, i - start));
    } else {
      out += ' ';
    }
  }
  return out;
}

std::string alphanumeric_or_space(std::string_view text) {
  return word_chars_or_space(unicode_nfc(text), is_search_alphanumeric);
}

// The tokenizer keeps the common combining accents inside a token (folding
// them away) and private-use characters as token characters, where the word
// rule cuts. Joining over a mark the tokenizer does cut at costs nothing: the
// quoted word is cut by the tokenizer itself into a phrase, as the title was.
bool stays_in_index_token(char32_t c) {
  if (is_search_alphanumeric(c)) return true;
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_MN_MASK | U_GC_CO_MASK)) != 0;
}

// Letters, numbers and private-use characters are what the tokenizer keeps of
// a word. Its tables follow an older Unicode, in which the Tai Lue vowel signs
// and two Vedic signs, letters now, were marks, so it drops them.
bool index_keeps(char32_t c) {
  if ((c >= 0x19B0 && c <= 0x19C0) || c == 0x19C8 || c == 0x19C9 || c == 0x1CF2 || c == 0x1CF3) return false;
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK | U_GC_CO_MASK)) != 0;
}

bool index_keeps_some_of(std::string_view word) {
  for (std::size_t i = 0; i < word.size();) {
    const auto c = next_code_point(word, i);
    if (c && index_keeps(*c)) return true;
  }
  return false;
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

std::vector<std::vector<std::string>> index_search_words(std::string_view text) {
  std::vector<std::vector<std::string>> words;
  const std::string spaced = word_chars_or_space(text, stays_in_index_token);
  for_each_word(spaced, [&](std::string_view word) {
    std::string typed = unicode_lowercase(word);
    std::array<std::string, 3> forms{unicode_nfc(typed), unicode_nfd(typed), std::move(typed)};
    std::vector<std::string> spellings;
    for (std::string& spelling : forms) {
      if (!index_keeps_some_of(spelling)) continue;
      if (std::find(spellings.begin(), spellings.end(), spelling) == spellings.end()) {
        spellings.push_back(std::move(spelling));
      }
    }
    if (!spellings.empty()) words.push_back(std::move(spellings));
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
