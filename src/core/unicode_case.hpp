#pragma once
// Case mapping with the full Unicode mappings (not locale-tailored), and
// canonical normalisation. The valid UTF-8 stretches of a text are mapped; bytes
// that are not valid UTF-8 keep their value.

#include <string>
#include <string_view>

namespace kerbonix {

std::string unicode_lowercase(std::string_view text);
std::string unicode_uppercase(std::string_view text);

// Canonical normalisation. Form C: a letter typed with a separate combining
// accent becomes the one precomposed character where Unicode has one. Form D:
// every precomposed letter becomes its base letter and combining accents.
std::string unicode_nfc(std::string_view text);
std::string unicode_nfd(std::string_view text);

}  // namespace kerbonix
