#pragma once
// Percent-encoding of URL components, both ways.

#include <optional>
#include <string>
#include <string_view>

namespace kerbonix::common {

// Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~") as
// %XX with upper-case hex digits.
std::string percent_encode(std::string_view text);

// Every %XX (either hex case) as its byte; a "%" that starts no valid escape
// stays as it is. None when the decoded bytes are not valid UTF-8.
std::optional<std::string> percent_decode_utf8(std::string_view text);

}  // namespace kerbonix::common
