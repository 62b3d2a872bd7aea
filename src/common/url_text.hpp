#pragma once
// Percent-encoding of URL components, both ways.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kerbonix::common {

// Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~") as
// %XX with upper-case hex digits.
std::string percent_encode(std::string_view text);

// A query component as HTML forms write it (application/x-www-form-urlencoded):
// letters, digits, "*", "-", ".", "_" stay, a blank becomes "+", every other
// byte %XX with upper-case hex digits.
std::string form_url_encode(std::string_view text);
// "key=value&key=value" of the pairs in their order, each side form-encoded;
// empty for no pairs.
std::string form_url_encode_pairs(const std::vector<std::pair<std::string, std::string>>& pairs);

// The pairs of a form-encoded query (no "?"), in order: pieces split at "&",
// empty ones skipped, each split at its first "=" (none: an empty value), "+"
// read as a blank and %XX as its byte, then each side read as UTF-8 with every
// ill-formed sequence replaced by U+FFFD.
std::vector<std::pair<std::string, std::string>> form_url_decode_pairs(std::string_view query);

// Every %XX (either hex case) as its byte; a "%" that starts no valid escape
// stays as it is. None when the decoded bytes are not valid UTF-8.
std::optional<std::string> percent_decode_utf8(std::string_view text);

}  // namespace kerbonix::common
