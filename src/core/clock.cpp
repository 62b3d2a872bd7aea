#include "core/clock.hpp"

#include <fmt/format.h>

#include <mutex>
#include <thread>

namespace kerbonix {
namespace {
std::mutex g_clock_mutex;
ClockOverride g_override;
}  // namespace

SystemTime now_utc() {
  std::function<SystemTime()> f;
  {
    std::lock_guard lock(g_clock_mutex);
    f = g_override.utc;
  }
  return f ? f() : std::chrono::system_clock::now();
}

SteadyTime now_steady() {
  std::function<SteadyTime()> f;
  {
    std::lock_guard lock(g_clock_mutex);
    f = g_override.steady;
  }
  return f ? f() : std::chrono::steady_clock::now();
}

void sleep_for(std::chrono::nanoseconds d) {
  std::function<void(std::chrono::nanoseconds)> f;
  {
    std::lock_guard lock(g_clock_mutex);
    f = g_override.sleep;
  }
  if (f) {
    f(d);
  } else {
    std::this_thread::sleep_for(d);
  }
}

void set_clock_override(ClockOverride override_clock) {
  std::lock_guard lock(g_clock_mutex);
  g_override = std::move(override_clock);
}

namespace {
struct Parts {
  std::string date_time;
  long long nanos;
};
Parts split(SystemTime t) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  long long secs = ns / 1'000'000'000;
  long long rem = ns % 1'000'000'000;
  if (rem < 0) {
    rem += 1'000'000'000;
    secs -= 1;
  }
  sys_seconds s{seconds{secs}};
  auto day = floor<days>(s);
  year_month_day ymd{day};
  hh_mm_ss hms{s - day};
  return {fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                      static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                      hms.hours().count(), hms.minutes().count(), hms.seconds().count()),
          rem};
}
}  // namespace

std::string format_timestamp_millis_z(SystemTime t) {
  auto p = split(t);
  return fmt::format("{}.{:03}Z", p.date_time, p.nanos / 1'000'000);
}

std::string format_timestamp_rfc3339(SystemTime t) {
  auto p = split(t);
  if (p.nanos == 0) return p.date_time + "+00:00";
  if (p.nanos % 1'000'000 == 0) return fmt::format("{}.{:03}+00:00", p.date_time, p.nanos / 1'000'000);
  if (p.nanos % 1'000 == 0) return fmt::format("{}.{:06}+00:00", p.date_time, p.nanos / 1'000);
  return fmt::format("{}.{:09}+00:00", p.date_time, p.nanos);
}

std::string now_rfc3339() { return format_timestamp_rfc3339(now_utc()); }

}  // namespace kerbonix
