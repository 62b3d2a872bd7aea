#pragma once
// The words and LIKE patterns of the local category search. Pure; nothing
// fails.

#include <string>
#include <string_view>
#include <vector>

namespace kerbonix::ebay::categories {

// For LIKE … ESCAPE '\': backslashes doubled, then "%" and "_" escaped.
std::string escape_like_pattern(std::string_view text);

// Every character but an ASCII letter or digit a space; the words lower-cased,
// in order, repeats kept.
std::vector<std::string> category_search_words(std::string_view text);

}  // namespace kerbonix::ebay::categories
