#pragma once
// The program's one clock. Tests replace it to move time instead of sleeping.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kerbonix {

using SystemTime = std::chrono::system_clock::time_point;
using SteadyTime = std::chrono::steady_clock::time_point;

SystemTime now_utc();
SteadyTime now_steady();
// Sleeps for `d` on the program clock: a test clock advances instead of waiting.
void sleep_for(std::chrono::nanoseconds d);
// The same, but a stop requested on `stop` ends the wait at once (a test clock
// advances by the whole of `d` as before). True when the whole wait passed.
bool sleep_for(std::chrono::nanoseconds d, std::stop_token stop);

struct ClockOverride {
  std::function<SystemTime()> utc;
  std::function<SteadyTime()> steady;
  std::function<void(std::chrono::nanoseconds)> sleep;
};
// Installs a replacement clock (tests only); an empty override restores the real one.
void set_clock_override(ClockOverride override_clock);

// A moment of any year 0000 to 9999, to the nanosecond. SystemTime counts
// nanoseconds in 64 bits and so holds only 1677-09-21 to 2262-04-11; dates
// read from texts and files are kept as this instead.
struct UtcTime {
  std::chrono::sys_seconds seconds{};
  std::chrono::nanoseconds fraction{};  // 0 to 999,999,999

  friend bool operator==(const UtcTime&, const UtcTime&) = default;
  friend auto operator<=>(const UtcTime&, const UtcTime&) = default;
};

UtcTime utc_time_of(SystemTime t);
// `seconds` and `nanos` past the epoch (nanos may be any count); absent
// outside the years 0000 to 9999, which four year digits can't state.
std::optional<UtcTime> utc_time_from(std::int64_t seconds, std::int64_t nanos = 0);
// How long after `earlier` `later` is (negative when before), held at the
// bounds of nanoseconds (some 292 years).
std::chrono::nanoseconds time_between(const UtcTime& earlier, const UtcTime& later);

// Reads an RFC 3339 date-time with any offset ("t" and a space stand for "T",
// "z" for "Z"; a leap second reads as the second before it; fraction digits
// past the ninth are dropped). Fails with "input contains invalid characters",
// "premature end of input", "trailing input" or "input is out of range" (a
// date that does not exist, or an instant outside the years 0000 to 9999).
Result<UtcTime> parse_timestamp_rfc3339(std::string_view text);

// "2026-12-17T07:50:45.123Z": the SQL default form, milliseconds and Z.
std::string format_timestamp_millis_z(SystemTime t);
// RFC 3339 with "+00:00" and a fraction of 3, 6 or 9 digits, none when zero.
std::string format_timestamp_rfc3339(SystemTime t);
std::string format_timestamp_rfc3339(const UtcTime& t);
// Current time in the RFC 3339 form that rows written by the code carry.
std::string now_rfc3339();

// Whole milliseconds since `since` on the monotonic clock, rounded down; a
// clock that went backwards reads 0.
std::uint64_t elapsed_ms(SteadyTime since);
// Milliseconds since 1970 now, rounded down (also before 1970), so an instant
// never reads later than it was.
std::int64_t epoch_ms_now();

}  // namespace kerbonix
