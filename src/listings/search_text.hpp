#pragma once
// Unicode text rules of the listing search: which characters are part of a
// word, and case mapping with the full Unicode mappings (not locale-tailored).
// Text is brought to normalisation form C first, so an accent typed as a
// separate combining mark stays inside its word. Bytes that are not valid
// UTF-8 are never part of a word and keep their value under case mapping.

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

// The words of a query as the full-text index (the unicode61 tokenizer) can
// look them up, each as its distinct lower-cased spellings: as typed, in form
// C and in form D. The tokenizer folds a letter's single accent away in either
// form, but keeps a precomposed letter with two ("ệ") while dropping the
// separate marks of the decomposed one, so a title is held under the spelling
// it was typed in. Words are cut from the text as typed, like search_words,
// except that combining marks and private-use characters stay inside the
// word, as the tokenizer keeps them inside a token. A word with no letter, number or private-use
// character ("ⓐ", a lone accent) is left out: the tokenizer drops all of it,
// so the index never holds it.
std::vector<std::vector<std::string>> index_search_words(std::string_view text);

}  // namespace kerbonix::listings
