/*
 * Steps through UTF-8 with next_code_point, which wraps ICU's decoder and moves an offset past one
 * unit, well-formed or not. Validation, counting, truncation and lossy reading loop over it and so
 * agree on what one unit is. Trimming also steps backwards from the end, and utf8_prefix_within
 * looks at the raw bytes around the cut.
 */
#include "core/utf8_text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace kerbonix {
namespace {

const std::uint8_t* bytes_of(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

// The start of the white-space character that ends at `end`, when there is one
// after `floor`. A character is at most four bytes long, so only those are read.
std::optional<std::size_t> white_space_start_before(std::string_view text, std::size_t floor, std::size_t end) {
  // The test on end keeps the unsigned subtraction from wrapping. With floor 2 and end 10 the
  // window is bytes 6 to 9. Its small size also lets the 32-bit index below work for a text of any
  // length.
  const std::size_t low = std::max(floor, end >= 4 ? end - 4 : 0);
  const std::uint8_t* window = bytes_of(text) + low;
  int32_t i = static_cast<int32_t>(end - low);
  UChar32 c;
  U8_PREV(window, 0, i, c);
  if (c < 0 || !is_unicode_white_space(static_cast<char32_t>(c))) return std::nullopt;
  return low + static_cast<std::size_t>(i);
}

}  // namespace

std::optional<char32_t> next_code_point(std::string_view text, std::size_t& offset) {
  const std::uint8_t* s = bytes_of(text);
  const std::size_t length = text.size();
  UChar32 c;
  // U8_NEXT reads the byte at offset without comparing it to length, hence the rule that offset
  // lies inside the text. An ill-formed piece gives a negative value.
  U8_NEXT(s, offset, length, c);
  if (c < 0) return std::nullopt;
  return static_cast<char32_t>(c);
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (!next_code_point(text, i)) return false;
  }
  return true;
}

std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  // Counts steps, not results, so "a\xFFb" gives 3.
  for (std::size_t i = 0; i < text.size(); ++count) next_code_point(text, i);
  return count;
}

bool is_unicode_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool contains_control_character(std::string_view text) {
  for (std::size_t offset = 0; offset < text.size();) {
    const std::optional<char32_t> c = next_code_point(text, offset);
    // C1 has to be tested on the decoded value: U+0085 is stored as C2 85, and a lone 0x85 byte
    // may belong to another character.
    if (c && (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F))) return true;
  }
  return false;
}

Utf8Sequence next_utf8_sequence(std::string_view text) {
  // ICU steps over an ill-formed sequence by its maximal subpart, the unit that
  // Unicode's recommended practice replaces with one U+FFFD.
  std::size_t offset = 0;
  const bool valid = next_code_point(text, offset).has_value();
  return {offset, valid};
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    const auto c = next_code_point(text, next);
    if (!c || !is_unicode_white_space(*c)) break;
    begin = next;
  }
  std::size_t end = text.size();
  // For a blank text begin has already reached the end, so this loop is skipped and the result is
  // empty.
  while (end > begin) {
    const auto start = white_space_start_before(text, begin, end);
    if (!start) break;
    end = *start;
  }
  return text.substr(begin, end - begin);
}

std::string truncate_code_points(std::string_view text, std::size_t max_code_points) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < max_code_points; ++count) next_code_point(text, i);
  return std::string(text.substr(0, i));
}

std::string_view utf8_prefix_within(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[end] is the first byte left out, which exists because the text is longer than max_bytes.
  // Cutting the three bytes E2 82 AC at 2 steps back over AC and 82 and gives an empty start.
  std::size_t end = max_bytes;
  // Back over continuation bytes to the lead byte of the character the cut falls in.
  while (end > 0 && end + 4 > max_bytes && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string cut_with_ellipsis(std::string_view text, std::size_t max_code_points) {
  std::string head = truncate_code_points(text, max_code_points);
  // A shorter head shows that something was cut, without counting the whole text: "abcd" with
  // limit 3 becomes "abc…", while "abc" stays as it is.
  if (head.size() < text.size()) head += "\u2026";
  return head;
}

std::string lossy_utf8_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const auto seq = next_utf8_sequence(bytes.substr(pos));
    if (seq.valid) {
      out.append(bytes.substr(pos, seq.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    pos += seq.length;
  }
  return out;
}

}  // namespace kerbonix
