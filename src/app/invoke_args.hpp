#pragma once
// Reading a command's arguments as the command line and the browser bridge
// receive them: JSON text.

#include <string_view>

#include "core/result.hpp"
#include "services/command_table.hpp"

namespace kerbonix::app {

// Blank text is no arguments ({}); anything else must be one JSON object, at
// most 128 levels deep, with nothing after it. Never throws: every refusal is a
// message that says what to send instead. The object is kept as written, so
// the command's records refuse a key given twice at any depth.
Result<services::CommandArgs> parse_invoke_args(std::string_view text);

}  // namespace kerbonix::app
