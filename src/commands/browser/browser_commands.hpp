#pragma once
// The embedded browser's commands: a second web view over the main page,
// opened, moved, navigated, scripted and closed by the page under a label.

#include <string_view>

#include "core/result.hpp"

namespace kerbonix::platform {
struct WebviewBounds;
}

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

// The checks every embedded-view call makes before it reaches the shell; each
// refusal says what to send instead.
Result<void> check_webview_label(std::string_view label);
Result<void> check_webview_url(std::string_view url);
Result<void> check_webview_bounds(const platform::WebviewBounds& bounds);

void register_browser_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
