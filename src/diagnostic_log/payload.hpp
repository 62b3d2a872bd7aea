#pragma once
// Reading a stored event payload: one JSON value, white space only around it,
// at most 127 nested arrays and objects. Objects keep their members in
// ascending byte order of the keys.

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kerbonix::diagnostic_log {

inline constexpr int kMaxPayloadNesting = 127;

// The parsed payload, or nothing when the text does not parse.
std::optional<nlohmann::json> parse_diagnostic_payload(std::string_view text);

}  // namespace kerbonix::diagnostic_log
