#pragma once
// Order-independent texts for change detection: a canonical form of JSON values
// (object members sorted by name at every depth) with its compact text, and a
// fingerprint of a list of texts that does not depend on the list's order.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace kerbonix::common {

// Every object at every depth gets its members in ascending byte order of their
// names; arrays keep their element order; scalars are unchanged.
Json canonicalize_json_value(Json value);
// The array step of canonicalize_json_value: each element canonical, order kept.
std::vector<Json> canonicalize_json_array_items(std::vector<Json> items);

// Compact text of the canonical form: no white space, scalars as every JSON
// writer of the program writes them (core/json_text.hpp): integers in decimal,
// floats in their shortest round-trip digits with a fraction or an exponent
// (12.0, 0.001, 1e+16, 1.5e-7), NaN and infinities as null, each ill-formed
// UTF-8 sequence of a text as U+FFFD. The same bytes as the records encoder
// writes for the canonical value.
std::string canonical_json_string(const Json& value);

// Whether `stored` parses as one JSON document equal to `expected_json` (itself
// valid JSON): member order and spacing do not matter, array order and number
// kinds (non-negative integer, negative integer, fraction) do. Text that does
// not parse equals nothing.
bool json_text_equals(std::string_view stored, std::string_view expected_json);

// "<prefix>:<count>:<hash>" with the hash the SipHash-1-3 (zero key) of the
// count as a little-endian u64 followed by each text, in byte order, plus 0xFF;
// written in lower-case hex without leading zeros.
std::string fingerprint_sorted_values(std::string_view prefix, std::vector<std::string> texts);

// Fingerprint of settings rows: each entry becomes key U+0001 value, prefix "settings".
std::string fingerprint_settings(std::span<const std::pair<std::string, std::string>> entries);

// "<first>#<second>".
std::string format_display_value(std::string_view first, std::string_view second);

// SipHash-1-3 of the bytes with the 128-bit key (k0, k1) given as two
// little-endian words.
std::uint64_t siphash_1_3(std::uint64_t k0, std::uint64_t k1, std::string_view bytes);

}  // namespace kerbonix::common
