#pragma once
// Standard Base64 (RFC 4648, "+" and "/") in its canonical padded form, the
// encoding the page sends dropped file data in. Anything else is refused with a
// message that says what is wrong and where.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kerbonix::imports {

// Fails with "Invalid symbol <byte>, offset <index>.", "Invalid input length:
// <length>", "Invalid last symbol <byte>, offset <index>." or "Invalid padding".
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// The bytes of a "data:…;base64,…" URL; the media type is not examined.
Result<std::vector<std::uint8_t>> decode_data_url(std::string_view url);

}  // namespace kerbonix::imports
