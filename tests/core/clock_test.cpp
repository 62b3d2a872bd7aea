/*
 * Checks how instants are written as RFC 3339 text, read back and subtracted. Reading yields a
 * UtcTime, which keeps whole seconds apart from the nanoseconds and so reaches years that a single
 * 64-bit nanosecond count cannot. The tables pair each text with either an instant or the exact
 * error message, and the last test shows that a difference too large for nanoseconds stops at the
 * type's limits.
 */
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
    // The fraction has no digits, or three, six or nine: 120 ms is written ".120", while 5 ns
    // needs all nine. The cast to the clock's own duration is needed because adding plain
    // nanoseconds could give a time point finer than SystemTime.
    EXPECT_EQ(format_timestamp_rfc3339(base + duration_cast<system_clock::duration>(c.extra)), c.expected);
  }
  // This form pads the milliseconds to three digits, so 7 ms reads ".007", and it ends in "Z"
  // instead of "+00:00".
  EXPECT_EQ(format_timestamp_millis_z(base + milliseconds{7}), "2026-12-17T07:50:45.007Z");
}

TEST(Rfc3339, OffsetsFractionsAndTheReadersMessages) {
  using namespace std::chrono;
  const UtcTime base = utc_time_of(sys_days{year{2025} / 3 / 1} + hours{10} + minutes{20} + seconds{30});
  // Seconds and nanoseconds are handed over separately, and the result is dereferenced unchecked,
  // so the sum must stay in the supported range. For plus(seconds{29}) the nanosecond argument is
  // 29,000,000,000, far more than one second.
  const auto plus = [&](nanoseconds n) { return *utc_time_from(base.seconds.time_since_epoch().count(), n.count()); };
  struct Case {
    const char* text;
    std::optional<UtcTime> at;
    const char* message;
  };
  // An offset is subtracted to reach UTC, so 12:20:30+02:00 is 10:20:30. Second 60 is accepted and
  // lands on 10:20:59. The messages tell text that ends too early from a wrong character and from
  // a well-formed value that does not exist, such as 30 February.
  const Case cases[] = {
      {"2025-03-01T10:20:30+00:00", base, ""},
      {"2025-03-01T10:20:30.250Z", plus(milliseconds{250}), ""},
      {"2025-03-01T12:20:30+02:00", base, ""},
      {"2025-03-01T05:20:30.000000001-05:00", plus(nanoseconds{1}), ""},
      {"2025-03-01t10:20:30z", base, ""},
      {"2025-03-01 10:20:30Z", base, ""},
      {"2025-03-01T10:20:60Z", plus(seconds{29}), ""},
      {"2025-03-01T10:20", std::nullopt, "premature end of input"},
      {"2025-03-01T10:20:30", std::nullopt, "premature end of input"},
      {"2025-03-01T10:20:30+00:00 ", std::nullopt, "trailing input"},
      {"2025-3-01T10:20:30Z", std::nullopt, "input contains invalid characters"},
      {"2025-02-30T10:20:30Z", std::nullopt, "input is out of range"},
      {"2025-03-01T10:20:30.", std::nullopt, "premature end of input"},
      {"2025-03-01T10:20:30.Z", std::nullopt, "input contains invalid characters"},
      {"2025-03-01T10:20:30X", std::nullopt, "input contains invalid characters"},
      {"2025-03-01T10:20:30+01", std::nullopt, "premature end of input"},
      {"2025-03-01T10:20:30+0100", std::nullopt, "input contains invalid characters"},
      {"2025-03-01T10:20:30+24:00", std::nullopt, "input is out of range"},
      {"2025-03-01T24:00:00Z", std::nullopt, "input is out of range"},
      {"2025-03-01X10:20:30Z", std::nullopt, "input contains invalid characters"},
      {"", std::nullopt, "premature end of input"},
  };
  for (const Case& c : cases) {
    auto got = parse_timestamp_rfc3339(c.text);
    if (c.at) {
      // The assertion has to stop the test here, since the next line dereferences the result.
      ASSERT_TRUE(got) << c.text << ": " << got.error();
      EXPECT_EQ(*got, *c.at) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error(), c.message) << c.text;
    }
  }
}

// SystemTime counts nanoseconds in 64 bits (1677 to 2262); dates beyond must
// neither wrap into other dates nor overflow.
TEST(Rfc3339, EveryFourDigitYearReadsAndWritesBackTheSameInstant) {
  using namespace std::chrono;
  struct Case {
    const char* text;
    std::optional<sys_days> day;  // the UTC day it falls on; none when out of range
    const char* written;
  };
  // The 1677 and 2262 rows lie one nanosecond outside what a signed 64-bit count from 1970 can
  // hold. The last two rows have four-digit years as written but leave that range in UTC:
  // 00:30+01:00 on the first day of year 0 falls in the year before, and 23:30-01:00 on the last
  // day of 9999 falls in year 10000.
  const Case cases[] = {
      {"0000-01-01T00:00:00Z", sys_days{year{0} / 1 / 1}, "0000-01-01T00:00:00+00:00"},
      {"0001-01-01T00:00:00Z", sys_days{year{1} / 1 / 1}, "0001-01-01T00:00:00+00:00"},
      {"1000-01-01T00:00:00Z", sys_days{year{1000} / 1 / 1}, "1000-01-01T00:00:00+00:00"},
      {"1677-09-21T00:12:43.145224191Z", sys_days{year{1677} / 9 / 21}, "1677-09-21T00:12:43.145224191+00:00"},
      {"2262-04-11T23:47:16.854775808Z", sys_days{year{2262} / 4 / 11}, "2262-04-11T23:47:16.854775808+00:00"},
      {"2300-06-01T12:00:00.5+02:00", sys_days{year{2300} / 6 / 1}, "2300-06-01T10:00:00.500+00:00"},
      {"9999-12-31T23:59:59.999999999Z", sys_days{year{9999} / 12 / 31}, "9999-12-31T23:59:59.999999999+00:00"},
      {"0000-01-01T00:30:00+01:00", std::nullopt, ""},
      {"9999-12-31T23:30:00-01:00", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    auto got = parse_timestamp_rfc3339(c.text);
    if (!c.day) {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error(), "input is out of range");
      continue;
    }
    ASSERT_TRUE(got) << c.text << ": " << got.error();
    // Rounding must go down, not toward zero: before 1970 the counts are negative, and truncating
    // would move 1677-09-21T00:12:43 to the following day.
    EXPECT_EQ(floor<days>(got->seconds), *c.day) << c.text;
    // Writing uses UTC whatever offset was read, so 12:00:00.5+02:00 comes back as
    // 10:00:00.500+00:00.
    EXPECT_EQ(format_timestamp_rfc3339(*got), c.written);
  }
}

TEST(Rfc3339, TimeBetweenFarApartMomentsHoldsAtTheBounds) {
  using namespace std::chrono;
  const UtcTime first = *parse_timestamp_rfc3339("0001-01-01T00:00:00Z");
  const UtcTime last = *parse_timestamp_rfc3339("9999-12-31T23:59:59Z");
  // The span is about 3.2e20 nanoseconds and the type ends near 9.2e18, so the result is clamped
  // instead of wrapping to a wrong sign.
  EXPECT_EQ(time_between(first, last), nanoseconds::max());
  EXPECT_EQ(time_between(last, first), nanoseconds::min());
  const UtcTime a = *parse_timestamp_rfc3339("2300-01-01T00:00:00.75Z");
  const UtcTime b = *parse_timestamp_rfc3339("2300-01-01T01:00:00.25Z");
  // The seconds differ by 3600 and the fractions by minus half a second, which gives 3599.5
  // seconds. The fraction has to be borrowed from the seconds here, and the reverse order must
  // give the exact negative.
  EXPECT_EQ(time_between(a, b), minutes{59} + seconds{59} + milliseconds{500});
  EXPECT_EQ(time_between(b, a), -(minutes{59} + seconds{59} + milliseconds{500}));
}

}  // namespace
}  // namespace kerbonix
