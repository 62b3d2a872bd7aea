#pragma once
// The text of JSON scalars, shared by every JSON writer of the program (the
// records encoder, canonical JSON), so that one value always gives the same
// bytes whichever writer wrote it: stored texts are compared and hashed.

#include <string>
#include <string_view>

#include "core/json.hpp"

namespace kerbonix {

// The number text of a float: the fewest digits that read back as the same
// value; plain notation for decimal exponents -5 to 15 (integral values end in
// ".0": "100.0"), otherwise "1e+16", "1.5e-7". A 32-bit float uses its own
// digits and plain notation for exponents -6 to 12. Not-finite values give
// "NaN", "inf" and "-inf" (the JSON writers put null there).
std::string float_text(double value);
std::string float_text(float value);

// Appends a text as a JSON string: quotation mark, backslash and the
// characters below U+0020 escaped, everything else as it is. JSON text is
// UTF-8 and writing never fails, so each ill-formed UTF-8 sequence is written
// as one U+FFFD, as a lossy reading of the bytes would give it.
void append_json_string(std::string& out, std::string_view text);
std::string json_string_text(std::string_view text);

// JSON text with every character from U+007F up written as a \u escape (a
// surrogate pair past U+FFFF, ill-formed UTF-8 as \ufffd): pure ASCII, as the
// JSON library writes with ensure_ascii, so no character can end a script
// statement the text is pasted into. Such characters only occur in strings,
// where the escape means the same.
std::string ascii_json_text(std::string_view json);

// Appends a scalar in compact form: null, true/false, integers in decimal,
// floats by float_text (not finite: null), strings by append_json_string.
// Writes nothing and answers false for arrays, objects and the other kinds.
bool append_json_scalar(std::string& out, const Json& value);

}  // namespace kerbonix
