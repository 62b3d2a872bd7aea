#pragma once
// Text helpers of the schema pass's data mends.

#include <string>
#include <string_view>

namespace kerbonix::db::schema {

// Strips Unicode white space (the White_Space property) from both ends of UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);
// Lower-cases ASCII letters and leaves every other byte as it is.
std::string ascii_lower(std::string_view text);

}  // namespace kerbonix::db::schema
