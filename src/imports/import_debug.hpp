#pragma once
// Trace events of the ZIP import, for a developer following an import while it
// runs: sent as "photo_import:debug" only while KERBONIX_PHOTO_IMPORT_DEBUG is
// on ("1", "on", "yes" or "true", any case, blanks around ignored), read anew
// on every call. Off, nothing is built or sent.
#include <optional>
#include <string>
#include <string_view>

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::imports {

inline constexpr std::string_view kImportDebugScope = "imports";

bool is_photo_import_debug_enabled();

// An optional value as the messages write it: None, or Some("text") with quotes
// and backslashes escaped.
std::string debug_optional(const std::optional<std::string>& value);

// Sends the event when debugging is on; a failed emit is ignored.
void emit_photo_import_debug_if_enabled(platform::AppHandle& app, std::string_view event, std::string_view message);

}  // namespace kerbonix::imports
