#pragma once
// Unicode text rules of the listing search: which characters are part of a
// word, and case mapping with the full Unicode mappings (not locale-tailored).
// Bytes that are not valid UTF-8 are never part of a word and keep their value
// under case mapping.

#include <string>
#include <string_view>
#include <vector>

#include "core/unicode_case.hpp"

namespace kerbonix::listings {

// ASCII letters and digits, and beyond ASCII every character with the
// Alphabetic property or a numeric general category (Nd, Nl, No).
bool is_search_alphanumeric(char32_t c);

// The words of a text: every character that is not alphanumeric becomes a
// space, the text is cut at white space and each word lower-cased; empty words
// are dropped, order and repeats kept.
std::vector<std::string> search_words(std::string_view text);

// The text as the matcher compares it: words lower-cased, separated by single
// spaces.
std::string normalize_search_text(std::string_view text);

}  // namespace kerbonix::listings
