#pragma once
// The snake_case key under which an item-specific name is compared and stored.

#include <string>
#include <string_view>

namespace kerbonix::item_specifics {

// ASCII letters lower-cased and ASCII digits kept; every run of other
// characters (non-ASCII ones included) becomes one "_"; no "_" at either end.
// The empty text when nothing alphanumeric remains.
std::string normalize_item_specific_key(std::string_view text);

}  // namespace kerbonix::item_specifics
