/*
 * Lower-cases, upper-cases and normalises UTF-8 text. Pure ASCII takes a short path at the start
 * of each operation; other text goes to map_utf16, which collects well-formed characters into a
 * UTF-16 run, hands the run to ICU and writes the answer back as UTF-8. The operations differ
 * mainly in the ICU function they pass to it.
 */
#include "core/unicode_case.hpp"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "core/utf8_text.hpp"

namespace kerbonix {

namespace {

// The cast matters where char is signed: byte 0xC3 would compare as -61 and pass for ASCII. An
// empty text counts as ASCII.
bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

using CaseMap = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// Maps the valid UTF-8 stretches of a text through an ICU function on UTF-16
// (called as map(dest, capacity, src, length, error)); stray bytes are copied
// as they are.
template <class Map>
std::string map_utf16(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  std::u16string in16;
  std::u16string out16;
  auto flush = [&] {
    if (in16.empty()) return;
    // First guess at the room needed, as one unit can grow to three: a run of 5 units gets 23. If
    // ICU still reports an overflow, n is the length it needs, and the second call gets a buffer
    // of just that size.
    out16.resize(in16.size() * 3 + 8);
    UErrorCode err = U_ZERO_ERROR;
    int32_t n =
        map(out16.data(), static_cast<int32_t>(out16.size()), in16.data(), static_cast<int32_t>(in16.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out16.resize(static_cast<std::size_t>(n));
      err = U_ZERO_ERROR;
      n = map(out16.data(), n, in16.data(), static_cast<int32_t>(in16.size()), &err);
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
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const auto c = next_code_point(text, i);
    if (!c) {
      // The run collected so far has to go out before the stray bytes, or they would change
      // places: "A\xFFB" lower-cased is "a", then 0xFF, then "b".
      flush();
      out.append(text.substr(start, i - start));
      continue;
    }
    if (U_IS_BMP(*c)) {
      in16.push_back(static_cast<char16_t>(*c));
    } else {
      // A character above U+FFFF takes two UTF-16 units: U+1F600 becomes 0xD83D 0xDE00.
      in16.push_back(static_cast<char16_t>(U16_LEAD(*c)));
      in16.push_back(static_cast<char16_t>(U16_TRAIL(*c)));
    }
  }
  flush();
  return out;
}

std::string map_case(std::string_view text, CaseMap map) {
  return map_utf16(text, [map](UChar* dest, int32_t capacity, const UChar* src, int32_t length, UErrorCode* err) {
    return map(dest, capacity, src, length, "", err);
  });
}

}  // namespace

std::string unicode_lowercase(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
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

namespace {

using NormalizerInstance = const UNormalizer2* (*)(UErrorCode*);

std::string normalize(std::string_view text, NormalizerInstance instance) {
  // ASCII text is already in both normal forms.
  if (is_ascii(text)) return std::string(text);
  UErrorCode err = U_ZERO_ERROR;
  const UNormalizer2* form = instance(&err);
  // Without a normaliser from ICU the text comes back unchanged; the caller is not told.
  if (U_FAILURE(err)) return std::string(text);
  return map_utf16(text, [form](UChar* dest, int32_t capacity, const UChar* src, int32_t length, UErrorCode* e) {
    return unorm2_normalize(form, src, length, dest, capacity, e);
  });
}

}  // namespace

std::string unicode_nfc(std::string_view text) { return normalize(text, &unorm2_getNFCInstance); }
std::string unicode_nfd(std::string_view text) { return normalize(text, &unorm2_getNFDInstance); }

}  // namespace kerbonix
