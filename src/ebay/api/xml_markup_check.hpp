#pragma once
// The well-formedness rules of XML 1.0 that pugixml does not enforce, checked
// in one pass over an answer's bytes before pugixml reads it: pugixml stops at
// the first NUL byte and takes control characters, U+FFFE and U+FFFF, a
// repeated attribute, "<" inside an attribute value, "--" inside a comment and
// a second document type as they come, and it reads a lone "<" after the root
// as nothing.
//
// What stands outside the root element is checked here as well: white space,
// comments and processing instructions, and before the root also the XML
// declaration and one document type; nothing else.
//
// Ill-formed UTF-8 is not refused here (pugixml passes it on as bytes); the
// text of a field is judged where it is used. References are checked by the
// reader, which resolves them.

#include <string_view>

#include "core/result.hpp"

namespace kerbonix::ebay::api {

// Fails with invalid input naming the fault and, where it helps, its offset.
Result<void> check_xml_markup(std::string_view xml);

}  // namespace kerbonix::ebay::api
