#include "diagnostic_log/payload.hpp"

#include <nlohmann/json.hpp>

namespace kerbonix::diagnostic_log {
namespace {

// Deepest nesting of arrays and objects outside strings; checked before the
// parser runs so a hostile text cannot recurse it deeply.
bool nesting_within(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace

std::optional<nlohmann::json> parse_diagnostic_payload(std::string_view text) {
  if (!nesting_within(text, kMaxPayloadNesting)) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace kerbonix::diagnostic_log
