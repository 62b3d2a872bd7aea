/*
 * Lower-cases text with ICU's root-locale mapping, after a sizing pass has shown whether the bytes
 * are valid UTF-8.
 */
#include "source_coordinator/unicode_text.hpp"

#include <cstdint>

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

namespace kerbonix::source_coordinator {
std::string unicode_lowercase(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = 0;
  // Validate first: ICU would turn invalid bytes into U+FFFD silently.
  u_strFromUTF8(nullptr, 0, &needed, text.data(), static_cast<int32_t>(text.size()), &status);
  // Sizing without a buffer reports U_BUFFER_OVERFLOW_ERROR for valid non-empty text, so that code
  // counts as success and only other failures fall back.
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return ascii_lower(text);
  auto unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace kerbonix::source_coordinator
