#pragma once
// The dialog that tells the user start-up failed.

#include <string>
#include <string_view>

namespace kerbonix::app {

inline constexpr std::string_view kStartupFailureTitle = "Kerbonix can't start";

// The dialog's text for the start-up error `error`: what happened, what to do,
// and the details.
std::string format_startup_failure_message(std::string_view error);

}  // namespace kerbonix::app
