#pragma once
// Case mapping with the full Unicode mappings (not locale-tailored). The valid
// UTF-8 stretches of a text are mapped; bytes that are not valid UTF-8 keep
// their value.

#include <string>
#include <string_view>

namespace kerbonix {

std::string unicode_lowercase(std::string_view text);
std::string unicode_uppercase(std::string_view text);

}  // namespace kerbonix
