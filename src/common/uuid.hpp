#pragma once
// Random identifiers for new rows.

#include <string>
#include <string_view>

namespace kerbonix::common {

// A random (version 4) UUID in its lower-case hyphenated form, 36 characters.
std::string new_uuid_v4();

// The text with every "-" left out: the dash-free identifier of a text that
// is not a UUID.
std::string strip_dashes(std::string_view text);

}  // namespace kerbonix::common
