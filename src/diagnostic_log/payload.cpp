#include "diagnostic_log/payload.hpp"

#include <nlohmann/json.hpp>

#include "records/decode.hpp"

namespace kerbonix::diagnostic_log {

// The records reader with the payload's own nesting limit, so a hostile text
// can't recurse deeply.
std::optional<nlohmann::json> parse_diagnostic_payload(std::string_view text) {
  auto value = records::parse_json_text(text, kMaxPayloadNesting);
  if (!value) return std::nullopt;
  return nlohmann::json(*value);
}

}  // namespace kerbonix::diagnostic_log
