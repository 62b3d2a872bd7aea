#pragma once
// The one UTF-8 reader of the program: stepping through code points, checking
// and counting them, trimming by the Unicode White_Space property and cutting a
// text to a number of code points.
//
// Ill-formed bytes (overlong forms, surrogates, values past U+10FFFF, cut-short
// sequences, stray bytes) are never a character: each longest piece that could
// still have begun a well-formed sequence (at least one byte) is stepped over
// as one unit, as U+FFFD substitution counts them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kerbonix {

// The code point that starts at `offset` (which must be inside `text`), and
// moves `offset` past it; nothing for an ill-formed piece, which `offset` then
// moves past.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& offset);

// Whether the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The number of code points, each ill-formed piece counting as one.
std::size_t count_code_points(std::string_view text);

// Whether the code point has the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// Whether the text holds a control character: C0 (U+0000 to U+001F), DEL or
// C1 (U+0080 to U+009F). Ill-formed pieces are not control characters.
bool contains_control_character(std::string_view text);

// Removes leading and trailing characters with the Unicode White_Space
// property. Invalid UTF-8 is never treated as white space.
std::string_view trim_unicode_whitespace(std::string_view text);

// Whether nothing is left of the text once that white space is trimmed.
inline bool is_unicode_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

// Lower-cases the ASCII letters A to Z and leaves every other byte as it is.
std::string ascii_lower(std::string_view text);

// The first `max_code_points` code points of `text` (whole text when shorter).
std::string truncate_code_points(std::string_view text, std::size_t max_code_points);

// The longest start of `text` of at most `max_bytes` bytes that does not end
// inside a character.
std::string_view utf8_prefix_within(std::string_view text, std::size_t max_bytes);

// The text when it has at most `max_code_points` code points; otherwise its
// first `max_code_points` code points followed by "…". For quoting outside
// text (a reply body, say) in a message without letting it grow unbounded.
std::string cut_with_ellipsis(std::string_view text, std::size_t max_code_points);

// The byte sequence at the start of a non-empty text: one well-formed
// character, or the longest ill-formed run that a lossy reading replaces with
// a single U+FFFD (a lead byte and the continuation bytes that still fit it,
// else the one byte).
struct Utf8Sequence {
  std::size_t length;
  bool valid;
};
Utf8Sequence next_utf8_sequence(std::string_view text);

// The bytes read as UTF-8, each ill-formed sequence (as above) replaced by one
// U+FFFD.
std::string lossy_utf8_text(std::string_view bytes);

}  // namespace kerbonix
