#pragma once
// Case mapping of the source coordinator's candidate keys; trimming and ASCII
// lower-casing come from core/utf8_text.hpp.

#include <string>
#include <string_view>

#include "core/utf8_text.hpp"

namespace kerbonix::source_coordinator {

// Full Unicode lower-case mapping (not locale-tailored). A text that is not
// valid UTF-8 is lower-cased in its ASCII letters only.
std::string unicode_lowercase(std::string_view text);

}  // namespace kerbonix::source_coordinator
