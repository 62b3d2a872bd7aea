#include "listings/search_text.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace kerbonix::listings {

namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

using CaseMap = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// Maps the valid UTF-8 stretches of a text through an ICU case mapping; stray
// bytes are copied as they are.
std::string map_case(std::string_view text, CaseMap map) {
  std::string out;
  out.reserve(text.size());
  std::u16string in16;
  std::u16string out16;
  auto flush = [&] {
    if (in16.empty()) return;
    out16.resize(in16.size() * 3 + 8);
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = map(out16.data(), static_cast<int32_t>(out16.size()), in16.data(), static_cast<int32_t>(in16.size()),
                    "", &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out16.resize(static_cast<std::size_t>(n));
      err = U_ZERO_ERROR;
      n = map(out16.data(), n, in16.data(), static_cast<int32_t>(in16.size()), "", &err);
    }
    if (U_FAILURE(err)) n = 0;
    for (int32_t i = 0; i < n;) {
      UChar32 c;
      U16_NEXT(out16.data(), i, n, c);
      char buf[4];
      int32_t len = 0;
      UBool bad = false;
      U8_APPEND(buf, len, 4, c, bad);
      if (!bad) out.append(buf, static_cast<std::size_t>(len));
    }
    in16.clear();
  };
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      flush();
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
      continue;
    }
    if (U_IS_BMP(c)) {
      in16.push_back(static_cast<char16_t>(c));
    } else {
      in16.push_back(static_cast<char16_t>(U16_LEAD(c)));
      in16.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  }
  flush();
  return out;
}

// Every character that is not alphanumeric replaced by one space.
std::string alphanumeric_or_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    const auto byte = s[i];
    if (byte < 0x80) {
      out += is_ascii_alnum(byte) ? static_cast<char>(byte) : ' ';
      ++i;
      continue;
    }
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c >= 0 && is_search_alphanumeric(static_cast<char32_t>(c))) {
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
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

std::string unicode_lowercase(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
  }
  return map_case(text, &u_strToLower);
}

std::string unicode_uppercase(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  return map_case(text, &u_strToUpper);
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
