#pragma once
// Pins the program clock for the life of the object; tests move it by hand.

#include <chrono>

#include "core/clock.hpp"

namespace kerbonix::testing {

class FixedClock {
 public:
  // 2026-03-04T05:06:07+00:00
  FixedClock()
      : now_(std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + std::chrono::hours{5} + std::chrono::minutes{6} +
             std::chrono::seconds{7}) {
    set_clock_override(ClockOverride{.utc = [this] { return now_; }, .steady = {}, .sleep = {}});
  }
  ~FixedClock() { set_clock_override(ClockOverride{}); }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;

  void advance(std::chrono::nanoseconds d) { now_ += std::chrono::duration_cast<SystemTime::duration>(d); }
  SystemTime now() const { return now_; }
  std::string text() const { return format_timestamp_rfc3339(now_); }

 private:
  SystemTime now_;
};

}  // namespace kerbonix::testing
