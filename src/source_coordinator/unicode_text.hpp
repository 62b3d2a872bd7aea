#pragma once
// Text helpers of the source coordinator: Unicode trimming and case mapping of
// listing ids and candidate keys.

#include <string>
#include <string_view>

namespace kerbonix::source_coordinator {

// Removes Unicode white space (the White_Space property) from both ends of a
// UTF-8 text. Bytes that are not valid UTF-8 count as ordinary characters.
std::string_view trim_unicode_whitespace(std::string_view text);

// Changes only the letters A to Z.
std::string ascii_lowercase(std::string_view text);

// Full Unicode lower-case mapping (not locale-tailored). A text that is not
// valid UTF-8 is lower-cased in its ASCII letters only.
std::string unicode_lowercase(std::string_view text);

}  // namespace kerbonix::source_coordinator
