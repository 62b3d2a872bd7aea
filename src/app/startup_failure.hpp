#pragma once
// The dialog that tells the user start-up failed.

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kerbonix::app {

inline constexpr std::string_view kStartupFailureTitle = "Kerbonix can't start";

// The dialog's text for the start-up error `error`: what happened, what to do,
// and the details: the cause in one sentence where the error's kind or SQLite
// code tells it (a database of a newer version, a file that is not a database or is damaged,
// read-only, a full disk, a lock held by another program), then the error.
std::string format_startup_failure_message(const Error& error);

}  // namespace kerbonix::app
