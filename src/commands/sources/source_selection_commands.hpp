#pragma once
// The sources panel's selection commands: set the use origin of one source
// result or of several at once, hydrate the stored selection authority, and
// supersede material operations or authority claims in flight.

#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_source_selection_commands(services::CommandTable& table);

// The time stamp a batch writes with a changed authority: the operation's
// time when it is later than the stored one, else the stored one plus one
// nanosecond, so each write moves a valid stored time strictly forward.
std::string next_snapshot_updated_at(std::string_view operation_timestamp, std::string_view stored_timestamp);

// An RFC 3339 date-time with "Z" or a numeric offset; none otherwise.
std::optional<SystemTime> parse_rfc3339_utc(std::string_view text);

}  // namespace kerbonix::commands
