#pragma once
// Texts of field values as scoring compares and names them.

#include <string>
#include <string_view>
#include <vector>

namespace kerbonix::resolver {

// The words (runs of ASCII letters and digits, lower-cased) of a value, each
// once in first-seen order, then the short joins that let "AC/DC 25" meet
// "acdc25": two or three neighbouring words run together when one of them is
// shorter than 4 bytes and the join mixes letters and digits (at most 24 bytes).
std::vector<std::string> value_match_tokens(std::string_view text);

// The labels trimmed, blanks dropped, sorted and de-duplicated, joined as
// "A", "A and B" or "A, B, and C".
std::string join_source_labels(std::vector<std::string> labels);

}  // namespace kerbonix::resolver
