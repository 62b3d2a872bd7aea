#include <gtest/gtest.h>

#include "core/clock.hpp"

namespace kerbonix {
namespace {

TEST(Timestamps, Rfc3339FractionUsesFewestDigitGroups) {
  using namespace std::chrono;
  SystemTime base = sys_days{year{2026} / 12 / 17} + hours{7} + minutes{50} + seconds{45};
  struct Case {
    nanoseconds extra;
    const char* expected;
  } cases[] = {
      {nanoseconds{0}, "2026-12-17T07:50:45+00:00"},
      {milliseconds{120}, "2026-12-17T07:50:45.120+00:00"},
      {microseconds{123456}, "2026-12-17T07:50:45.123456+00:00"},
      {nanoseconds{5}, "2026-12-17T07:50:45.000000005+00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_timestamp_rfc3339(base + duration_cast<system_clock::duration>(c.extra)), c.expected);
  }
  EXPECT_EQ(format_timestamp_millis_z(base + milliseconds{7}), "2026-12-17T07:50:45.007Z");
}

}  // namespace
}  // namespace kerbonix
