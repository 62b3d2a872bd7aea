#pragma once
// The capture time an EXIF date text names, as a UTC timestamp.

#include <optional>
#include <string>
#include <string_view>

namespace kerbonix::photos {

// `raw` is the tag's text as stored ("2024:03:31 02:30:00"). It is read as
// UTF-8 (invalid bytes replaced), trimmed, and must match
// "YYYY:MM:DD HH:MM:SS" exactly. The wall-clock time is taken in the computer's
// time zone; a time that zone skips or repeats (a daylight-saving change) names
// no single instant and is read as UTC instead. The result is RFC 3339 with
// "+00:00"; absent when the text is no such date, or when the zone moves it
// out of the years 0000 to 9999.
std::optional<std::string> exif_capture_time_utc(std::string_view raw);

}  // namespace kerbonix::photos
