#pragma once
// Random identifiers for new rows.

#include <string>

namespace kerbonix::common {

// A random (version 4) UUID in its lower-case hyphenated form, 36 characters.
std::string new_uuid_v4();

}  // namespace kerbonix::common
