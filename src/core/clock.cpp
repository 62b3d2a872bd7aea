/*
 * Supplies the time, sleeping, and the reading and writing of timestamps. Reads of the clock and
 * sleeps first look for a replacement in shared state under a mutex, then fall back to the
 * standard library. Timestamps pass through UtcTime, whole seconds plus a fraction that is never
 * negative, so that moments before 1970 split and print correctly. Parsing and building from
 * counts both end in the same range check for the years 0000 to 9999.
 */
#include "core/clock.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace kerbonix {
namespace {
// Guards g_override. Held only to copy or replace it, not while a replacement function runs.
std::mutex g_clock_mutex;
ClockOverride g_override;
}  // namespace

// The function is copied under the lock and called after its release, so a replacement may itself
// use this clock without deadlock. A call already under way may still use the old function after
// an override is changed.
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
    // Each member falls back on its own: an override that sets only utc leaves the steady clock
    // and sleeping real.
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

bool sleep_for(std::chrono::nanoseconds d, std::stop_token stop) {
  std::function<void(std::chrono::nanoseconds)> f;
  {
    std::lock_guard lock(g_clock_mutex);
    f = g_override.sleep;
  }
  if (f) {
    f(d);
    // The replacement knows nothing of the stop, so a stop is noticed only once it has returned.
    return !stop.stop_requested();
  }
  // Local to this call, since the wait needs a lock and a condition but shares no data; the stop
  // token does the waking.
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  // Nothing notifies: the wait ends by its time or by the stop.
  (void)woken.wait_for(lock, stop, d, [] { return false; });
  // The wait's own result is false in either case, so the token decides. A stop that arrives just
  // as the time runs out also gives false.
  return !stop.stop_requested();
}

void set_clock_override(ClockOverride override_clock) {
  std::lock_guard lock(g_clock_mutex);
  g_override = std::move(override_clock);
}

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// The first and last second that four year digits can state.
constexpr std::chrono::sys_seconds kFirstSecond{std::chrono::sys_days{std::chrono::year{0} / 1 / 1}};
// 86399 is 24 * 3600 - 1, the offset of 23:59:59 within the last day.
constexpr std::chrono::sys_seconds kLastSecond{std::chrono::sys_days{std::chrono::year{9999} / 12 / 31} +
                                               std::chrono::seconds{86399}};

std::string date_time_text(std::chrono::sys_seconds s) {
  using namespace std::chrono;
  // Rounding down keeps the time of day positive before 1970: second -1 falls on day -1 with 86399
  // left, so 1969-12-31T23:59:59.
  const auto day = floor<days>(s);
  const year_month_day ymd{day};
  const hh_mm_ss hms{s - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count());
}

constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kPremature = "premature end of input";
constexpr std::string_view kTrailing = "trailing input";
constexpr std::string_view kOutOfRange = "input is out of range";

// A cursor over the text that reads fixed-width numbers and separators. The
// first problem met is kept and every later read is a no-op, so the parser
// reads straight through and looks at the problem once.
struct Reader {
  std::string_view text;
  std::size_t at = 0;
  // Empty means no problem so far, so every message stored here must be non-empty.
  std::string_view problem;

  bool ok() const { return problem.empty(); }
  bool at_end() const { return at >= text.size(); }
  // After a problem the value is only partial; check ok() before using it.
  int digits(std::size_t count) {
    int value = 0;
    for (std::size_t i = 0; i < count && ok(); ++i) {
      if (at_end()) {
        problem = kPremature;
      } else if (text[at] < '0' || text[at] > '9') {
        problem = kInvalid;
      } else {
        value = value * 10 + (text[at++] - '0');
      }
    }
    return value;
  }
  // Takes one character, which may be any of those in `allowed`.
  void expect(std::string_view allowed) {
    if (!ok()) return;
    if (at_end()) {
      problem = kPremature;
    } else if (allowed.find(text[at]) == std::string_view::npos) {
      problem = kInvalid;
    } else {
      ++at;
    }
  }
};

// Out of line, so that the message is copied from a text whose length the
// optimizer does not know: inlined, g++ 12 traces the constants into the
// string's moves and warns of bounds it never reaches.
[[gnu::noinline, gnu::cold]] Result<UtcTime> refused(std::string_view problem) { return fail(std::string(problem)); }

}  // namespace

UtcTime utc_time_of(SystemTime t) {
  using namespace std::chrono;
  // Rounds down, not towards zero: a quarter second before 1970 becomes second -1 with a fraction
  // of 750,000,000.
  const auto whole = floor<seconds>(t);
  return {sys_seconds{whole.time_since_epoch()}, duration_cast<nanoseconds>(t - whole)};
}

std::optional<UtcTime> utc_time_from(std::int64_t seconds, std::int64_t nanos) {
  std::int64_t carry = nanos / kNanosPerSecond;
  std::int64_t rest = nanos % kNanosPerSecond;
  // Division truncates towards zero, so a negative count leaves a negative rest. For nanos = -1,
  // carry 0 and rest -1 become carry -1 and rest 999,999,999.
  if (rest < 0) {
    rest += kNanosPerSecond;
    carry -= 1;
  }
  // Both stay far from overflow before the range check: any second of the
  // years 0000-9999 is within 2^39 of the epoch.
  constexpr std::int64_t kFar = std::int64_t{1} << 40;
  if (seconds > kFar || seconds < -kFar) return std::nullopt;
  const std::chrono::sys_seconds at{std::chrono::seconds{seconds + carry}};
  // Tested after the carry, so nanos can push a moment out of range: the last second of 9999 plus
  // 1,000,000,000 nanoseconds is refused.
  if (at < kFirstSecond || at > kLastSecond) return std::nullopt;
  return UtcTime{at, std::chrono::nanoseconds{rest}};
}

std::chrono::nanoseconds time_between(const UtcTime& earlier, const UtcTime& later) {
  const std::int64_t secs = (later.seconds - earlier.seconds).count();
  // The limit is 9,223,372,036 whole seconds; one less leaves room for the fractions, whose
  // difference is under a second either way.
  constexpr std::int64_t kMostSeconds = std::numeric_limits<std::int64_t>::max() / kNanosPerSecond - 1;
  if (secs > kMostSeconds) return std::chrono::nanoseconds::max();
  if (secs < -kMostSeconds) return std::chrono::nanoseconds::min();
  // The fraction difference may be negative: from 1.9 s to 3.1 s is 2 s - 0.8 s = 1.2 s.
  return std::chrono::nanoseconds{secs * kNanosPerSecond} + (later.fraction - earlier.fraction);
}

Result<UtcTime> parse_timestamp_rfc3339(std::string_view text) {
  using namespace std::chrono;
  Reader r{text};
  const int year_number = r.digits(4);
  r.expect("-");
  const int month_number = r.digits(2);
  r.expect("-");
  const int day_number = r.digits(2);
  r.expect("Tt ");
  const int hour = r.digits(2);
  r.expect(":");
  const int minute = r.digits(2);
  r.expect(":");
  const int second = r.digits(2);
  // Must come before the fraction is looked at: after a problem the cursor stands still in the
  // middle of the text.
  if (!r.ok()) return refused(r.problem);
  std::int64_t nanos = 0;
  if (!r.at_end() && text[r.at] == '.') {
    ++r.at;
    std::size_t count = 0;
    while (!r.at_end() && text[r.at] >= '0' && text[r.at] <= '9') {
      // Further digits are passed over but not added, which keeps nanos below one second.
      if (count < 9) nanos = nanos * 10 + (text[r.at] - '0');
      ++count;
      ++r.at;
    }
    if (count == 0) return refused(r.at_end() ? kPremature : kInvalid);
    // Scales short fractions up to nanoseconds: ".5" reads as 5 and is multiplied by ten eight
    // times, giving 500,000,000.
    for (std::size_t i = count; i < 9; ++i) nanos *= 10;
  }
  // The zone is required; a time without one is not taken as UTC.
  if (r.at_end()) return refused(kPremature);
  int offset_minutes = 0;
  const char zone = text[r.at++];
  if (zone == '+' || zone == '-') {
    const int oh = r.digits(2);
    r.expect(":");
    const int om = r.digits(2);
    if (!r.ok()) return refused(r.problem);
    if (oh > 23 || om > 59) return refused(kOutOfRange);
    // The sign covers hours and minutes alike: "-05:30" is -330.
    offset_minutes = (zone == '-' ? -1 : 1) * (oh * 60 + om);
  } else if (zone != 'Z' && zone != 'z') {
    return refused(kInvalid);
  }
  // Comes before the date is checked, so a text with both faults reports the trailing input.
  if (!r.at_end()) return refused(kTrailing);

  const year_month_day date{year(year_number), month(static_cast<unsigned>(month_number)),
                            day(static_cast<unsigned>(day_number))};
  // A leap second reads as the last second of its minute.
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return refused(kOutOfRange);
  // Whole seconds in 64 bits, so every year the text can hold is counted right.
  const sys_seconds local = sys_days(date) + hours(hour) + minutes(minute) + seconds(second == 60 ? 59 : second);
  // The offset is subtracted to reach UTC: 10:00-05:30 is 15:30. The range is judged on that
  // instant, so 0000-01-01T00:00:00+01:00 is refused although its written year fits.
  const auto at = utc_time_from((local - minutes(offset_minutes)).time_since_epoch().count(), nanos);
  if (!at) return refused(kOutOfRange);
  return *at;
}

std::string format_timestamp_millis_z(SystemTime t) {
  const UtcTime u = utc_time_of(t);
  // The division drops the rest instead of rounding, so .9996 prints as .999 and never spills into
  // the next second.
  return fmt::format("{}.{:03}Z", date_time_text(u.seconds), u.fraction.count() / 1'000'000);
}

std::string format_timestamp_rfc3339(const UtcTime& t) {
  const std::string date_time = date_time_text(t.seconds);
  const std::int64_t nanos = t.fraction.count();
  // Picks the shortest form that loses nothing: 500,000,000 gives ".500", 120,000 gives ".000120"
  // and 1,500 needs all nine digits, ".000001500".
  if (nanos == 0) return date_time + "+00:00";
  if (nanos % 1'000'000 == 0) return fmt::format("{}.{:03}+00:00", date_time, nanos / 1'000'000);
  if (nanos % 1'000 == 0) return fmt::format("{}.{:06}+00:00", date_time, nanos / 1'000);
  return fmt::format("{}.{:09}+00:00", date_time, nanos);
}

std::string format_timestamp_rfc3339(SystemTime t) { return format_timestamp_rfc3339(utc_time_of(t)); }

std::string now_rfc3339() { return format_timestamp_rfc3339(now_utc()); }

std::uint64_t elapsed_ms(SteadyTime since) {
  const auto elapsed = now_steady() - since;
  // Without this, a negative span would turn into a huge unsigned count. `since` must come from
  // now_steady, or the two clocks may not match.
  if (elapsed.count() <= 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

std::int64_t epoch_ms_now() {
  // A plain duration_cast would round towards zero and turn half a millisecond before 1970 into 0;
  // floor gives -1.
  return std::chrono::floor<std::chrono::milliseconds>(now_utc().time_since_epoch()).count();
}

}  // namespace kerbonix
