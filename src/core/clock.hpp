#pragma once
// The program's one clock. Tests replace it to move time instead of sleeping.
#include <chrono>
#include <functional>
#include <string>

namespace kerbonix {

using SystemTime = std::chrono::system_clock::time_point;
using SteadyTime = std::chrono::steady_clock::time_point;

SystemTime now_utc();
SteadyTime now_steady();
// Sleeps for `d` on the program clock: a test clock advances instead of waiting.
void sleep_for(std::chrono::nanoseconds d);

struct ClockOverride {
  std::function<SystemTime()> utc;
  std::function<SteadyTime()> steady;
  std::function<void(std::chrono::nanoseconds)> sleep;
};
// Installs a replacement clock (tests only); an empty override restores the real one.
void set_clock_override(ClockOverride override_clock);

// "2026-12-17T07:50:45.123Z": the SQL default form, milliseconds and Z.
std::string format_timestamp_millis_z(SystemTime t);
// RFC 3339 with "+00:00" and a fraction of 3, 6 or 9 digits, none when zero.
std::string format_timestamp_rfc3339(SystemTime t);
// Current time in the RFC 3339 form that rows written by the code carry.
std::string now_rfc3339();

}  // namespace kerbonix
