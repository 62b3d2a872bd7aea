#pragma once
// Small UTF-8 text helpers: trimming by the Unicode White_Space property and
// cutting a text to a number of code points.

#include <cstddef>
#include <string>
#include <string_view>

namespace kerbonix {

// Removes leading and trailing characters with the Unicode White_Space
// property. Invalid UTF-8 is never treated as white space.
std::string_view trim_unicode_whitespace(std::string_view text);

// Lower-cases the ASCII letters A to Z and leaves every other byte as it is.
std::string ascii_lower(std::string_view text);

// The first `max_code_points` code points of `text` (whole text when shorter).
std::string truncate_code_points(std::string_view text, std::size_t max_code_points);

// The byte sequence at the start of a non-empty text: one well-formed
// character, or the longest ill-formed run that a lossy reading replaces with
// a single U+FFFD (a lead byte and the continuation bytes that still fit it,
// else the one byte).
struct Utf8Sequence {
  std::size_t length;
  bool valid;
};
Utf8Sequence next_utf8_sequence(std::string_view text);

}  // namespace kerbonix
