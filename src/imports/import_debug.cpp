/*
 * Lets an environment variable switch the import's trace messages on and writes optional values in
 * a readable form for them. The sender asks the switch first and returns at once when it is off;
 * otherwise it passes the fixed scope, the event name and the message on.
 */
#include "imports/import_debug.hpp"

#include <cstdlib>
#include <fmt/format.h>

#include "core/utf8_text.hpp"
#include "services/events.hpp"

namespace kerbonix::imports {

bool is_photo_import_debug_enabled() {
  const char* raw = std::getenv("KERBONIX_PHOTO_IMPORT_DEBUG");
  if (raw == nullptr || !is_valid_utf8(raw)) return false;
  const auto value = ascii_lower(trim_unicode_whitespace(raw));
  return value == "1" || value == "on" || value == "yes" || value == "true";
}

std::string debug_optional(const std::optional<std::string>& value) {
  if (!value) return "None";
  std::string out = "Some(\"";
  // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for control characters; they pass
  // through unchanged.
  for (const unsigned char c : *value) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\")";
}

void emit_photo_import_debug_if_enabled(platform::AppHandle& app, std::string_view event, std::string_view message) {
  if (!is_photo_import_debug_enabled()) return;
  (void)services::emit_photo_import_debug(
      app, services::PhotoImportDebugPayload{std::string(kImportDebugScope), std::string(event), std::string(message)});
}

}  // namespace kerbonix::imports
