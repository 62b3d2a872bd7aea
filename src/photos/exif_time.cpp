#include "photos/exif_time.hpp"

#include <time.h>

#include <array>
#include <chrono>
#include <cstdio>

#include "core/clock.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix::photos {

namespace {

std::string lossy_utf8(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const Utf8Sequence seq = next_utf8_sequence(text);
    if (seq.valid) {
      out.append(text.substr(0, seq.length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    text.remove_prefix(seq.length);
  }
  return out;
}

bool parse_digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// The offset from UTC, in seconds, that the local zone has at `t`.
long local_offset_at(std::time_t t) {
  std::tm local{};
  ::localtime_r(&t, &local);
  return local.tm_gmtoff;
}

// Whether `t` shows as the given wall-clock time in the local zone.
bool shows_as(std::time_t t, const std::tm& wall) {
  std::tm local{};
  ::localtime_r(&t, &local);
  return local.tm_year == wall.tm_year && local.tm_mon == wall.tm_mon && local.tm_mday == wall.tm_mday &&
         local.tm_hour == wall.tm_hour && local.tm_min == wall.tm_min && local.tm_sec == wall.tm_sec;
}

}  // namespace

std::optional<std::string> exif_capture_time_utc(std::string_view raw) {
  const std::string decoded = lossy_utf8(raw);
  const std::string_view text = trim_unicode_whitespace(decoded);
  // "%Y:%m:%d %H:%M:%S" as a whole: four-digit year, two digits for the rest.
  if (text.size() != 19 || text[4] != ':' || text[7] != ':' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  int year, month, day, hour, minute, second;
  if (!parse_digits(text, 0, 4, year) || !parse_digits(text, 5, 2, month) || !parse_digits(text, 8, 2, day) ||
      !parse_digits(text, 11, 2, hour) || !parse_digits(text, 14, 2, minute) || !parse_digits(text, 17, 2, second)) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;

  std::tm wall{};
  wall.tm_year = year - 1900;
  wall.tm_mon = month - 1;
  wall.tm_mday = day;
  wall.tm_hour = hour;
  wall.tm_min = minute;
  wall.tm_sec = second;
  const std::time_t as_utc = ::timegm(&wall);

  ::tzset();
  // The zone's offsets a day either side cover any change near this time; each
  // candidate instant counts when the zone shows it as this wall-clock time.
  std::array<std::time_t, 2> candidates{as_utc - local_offset_at(as_utc - 86400),
                                        as_utc - local_offset_at(as_utc + 86400)};
  std::optional<std::time_t> found;
  int matches = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (i == 1 && candidates[1] == candidates[0]) break;
    if (shows_as(candidates[i], wall)) {
      found = candidates[i];
      ++matches;
    }
  }
  const std::time_t instant = matches == 1 ? *found : as_utc;
  // Counted in whole seconds: SystemTime's nanoseconds would wrap outside 1677-2262.
  const auto at = utc_time_from(static_cast<std::int64_t>(instant));
  if (!at) return std::nullopt;
  return format_timestamp_rfc3339(*at);
}

}  // namespace kerbonix::photos
