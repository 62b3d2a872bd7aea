#pragma once
// Random identifiers for new rows.

#include <optional>
#include <string>
#include <string_view>

namespace kerbonix::common {

// A random (version 4) UUID in its lower-case hyphenated form, 36 characters.
std::string new_uuid_v4();

// The text with every "-" left out: the dash-free identifier of a text that
// is not a UUID.
std::string strip_dashes(std::string_view text);

// The UUID written in the text as its 32 lower-case hexadecimal digits, none
// when the text is no UUID. Taken: the hyphenated form (8-4-4-4-12), the 32
// digits alone, either in braces or after "urn:uuid:"; digits in either case.
std::optional<std::string> uuid_simple_text(std::string_view text);

// uuid_simple_text of the text, or the text without its dashes when it is no
// UUID: the dash-free id eBay gets for an item and its request's message id.
std::string dash_free_uuid_text(std::string_view text);

}  // namespace kerbonix::common
