/*
 * Stores source replies as JSON text in the source_api_cache table, one row per source and cache
 * key, and reads them back with or without an age limit. Both readers go through the same row
 * fetch, which also turns the stored text time into a SystemTime. An absent or too old row is an
 * empty optional, while database and timestamp errors are returned as failures.
 */
#include "source_pipeline/source_api_cache.hpp"

#include "db/pool_statements.hpp"

namespace kerbonix::source_pipeline {
namespace {

constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kPremature = "premature end of input";
constexpr std::string_view kTrailing = "trailing input";
constexpr std::string_view kOutOfRange = "input is out of range";

// A cursor over the text that reads fixed-width numbers and separators.
struct Reader {
  std::string_view text;
  std::size_t at = 0;

  // Takes exactly `count` ASCII digits, so "7:" fails where two are wanted. On failure `at` stays
  // on the offending character, behind the digits already read.
  Result<int> digits(std::size_t count) {
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (at >= text.size()) return fail(std::string(kPremature));
      const char c = text[at];
      if (c < '0' || c > '9') return fail(std::string(kInvalid));
      value = value * 10 + (c - '0');
      ++at;
    }
    return value;
  }
  // Steps over one character if it is among `allowed`, which is a set of choices and not a
  // sequence: "Tt " accepts any one of the three.
  Result<void> expect(std::string_view allowed) {
    if (at >= text.size()) return fail(std::string(kPremature));
    if (allowed.find(text[at]) == std::string_view::npos) return fail(std::string(kInvalid));
    ++at;
    return {};
  }
};

}  // namespace

// Reads the fields strictly from left to right and checks most ranges only once the whole text has
// been consumed, so a malformed text is reported as such before an impossible date is.
Result<SystemTime> parse_rfc3339_timestamp(std::string_view text) {
  using namespace std::chrono;
  Reader r{text};
  const int year = TRY(r.digits(4));
  TRY_VOID(r.expect("-"));
  const int month = TRY(r.digits(2));
  TRY_VOID(r.expect("-"));
  const int day = TRY(r.digits(2));
  TRY_VOID(r.expect("Tt "));
  const int hour = TRY(r.digits(2));
  TRY_VOID(r.expect(":"));
  const int minute = TRY(r.digits(2));
  TRY_VOID(r.expect(":"));
  const int second = TRY(r.digits(2));
  std::int64_t nanos = 0;
  if (r.at < text.size() && text[r.at] == '.') {
    ++r.at;
    std::size_t count = 0;
    while (r.at < text.size() && text[r.at] >= '0' && text[r.at] <= '9') {
      // Digits after the ninth are consumed but dropped, so finer fractions are cut off, not
      // rounded.
      if (count < 9) nanos = nanos * 10 + (text[r.at] - '0');
      ++count;
      ++r.at;
    }
    if (count == 0) return fail(std::string(r.at >= text.size() ? kPremature : kInvalid));
    // Scales a short fraction up to nanoseconds: ".25" gives 25, and seven more factors of ten
    // make 250000000.
    for (std::size_t i = count; i < 9; ++i) nanos *= 10;
  }
  if (r.at >= text.size()) return fail(std::string(kPremature));
  int offset_minutes = 0;
  const char zone = text[r.at++];
  if (zone == 'Z' || zone == 'z') {
    offset_minutes = 0;
  } else if (zone == '+' || zone == '-') {
    const int oh = TRY(r.digits(2));
    TRY_VOID(r.expect(":"));
    const int om = TRY(r.digits(2));
    if (oh > 23 || om > 59) return fail(std::string(kOutOfRange));
    // The offset is local time minus UTC, hence subtracted below: "+02:30" gives 150, so 10:00
    // local becomes 07:30 UTC.
    offset_minutes = (zone == '-' ? -1 : 1) * (oh * 60 + om);
  } else {
    return fail(std::string(kInvalid));
  }
  if (r.at != text.size()) return fail(std::string(kTrailing));

  const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  // A leap second reads as the last second of its minute.
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return fail(std::string(kOutOfRange));
  const auto local = sys_days(date) + hours(hour) + minutes(minute) + seconds(second == 60 ? 59 : second);
  return time_point_cast<SystemTime::duration>(local - minutes(offset_minutes) + nanoseconds(nanos));
}

Result<std::optional<SourceApiCacheRow>> fetch_source_api_cache_row(db::Pool& pool, std::string_view source,
                                                                    std::string_view cache_key) {
  auto row = TRY(db::pool_query_one(pool,
                                    "SELECT payload_json, updated_at\n         FROM source_api_cache\n         WHERE "
                                    "source = ?1 AND cache_key = ?2",
                                    source, cache_key));
  if (!row) return std::optional<SourceApiCacheRow>{};
  SourceApiCacheRow out;
  out.payload_json = TRY(row->text("payload_json"));
  const std::string updated_at = TRY(row->text("updated_at"));
  // An unreadable updated_at fails the whole fetch, even for the reader that ignores age.
  out.stored_at = TRY(parse_rfc3339_timestamp(updated_at));
  return std::optional<SourceApiCacheRow>{std::move(out)};
}

// Writing an existing source and key replaces the payload and restarts its age from now.
Result<void> upsert_source_api_cache(db::Pool& pool, std::string_view source, std::string_view cache_key,
                                     std::string_view payload_json) {
  TRY(db::pool_execute(pool,
                       "INSERT INTO source_api_cache (source, cache_key, payload_json, updated_at)\n         VALUES "
                       "(?1, ?2, ?3, ?4)\n         ON CONFLICT(source, cache_key) DO UPDATE SET\n           "
                       "payload_json = excluded.payload_json,\n           updated_at = excluded.updated_at",
                       source, cache_key, payload_json, now_rfc3339()));
  return {};
}

Result<std::optional<std::string>> read_fresh_source_api_cache(db::Pool& pool, std::string_view source,
                                                               std::string_view cache_key,
                                                               std::chrono::nanoseconds max_age) {
  auto row = TRY(fetch_source_api_cache_row(pool, source, cache_key));
  if (!row) return std::optional<std::string>{};
  const auto age = std::chrono::duration_cast<std::chrono::nanoseconds>(now_utc() - row->stored_at);
  // An age equal to max_age still counts as fresh, as does a row stamped later than the current
  // clock. A stale row stays in the table.
  if (age > max_age) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(row->payload_json)};
}

Result<std::optional<std::string>> read_source_api_cache(db::Pool& pool, std::string_view source,
                                                         std::string_view cache_key) {
  auto row = TRY(fetch_source_api_cache_row(pool, source, cache_key));
  if (!row) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(row->payload_json)};
}

}  // namespace kerbonix::source_pipeline
