#pragma once
// The Discogs response cache: one answer per request key in `discogs_cache`,
// with the time it was written. Each operation is one statement on its own
// pooled connection, outside any transaction.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::sources::discogs {

// A row stays fresh while its age in whole seconds is at most this: 168 whole
// hours and the 3,599 seconds of the hour that follows.
inline constexpr std::chrono::seconds kDiscogsCacheFreshFor{608399};

// Whether a row written at `written` still counts as fresh at `now`; a row
// dated in the future is fresh.
bool is_discogs_cache_fresh(const UtcTime& written, const UtcTime& now);

// The payload of a fresh row; none when the row is missing, stale or its
// time stamp does not read as RFC 3339.
Result<std::optional<std::string>> read_discogs_cache_entry(db::Pool& pool, std::string_view key);
// The payload whatever its age.
Result<std::optional<std::string>> read_discogs_cache_payload(db::Pool& pool, std::string_view key);
// Stores the payload under the key with the current time, replacing the row.
Result<void> write_discogs_cache_entry(db::Pool& pool, std::string_view key, std::string_view payload_json);

}  // namespace kerbonix::sources::discogs
