#pragma once
// The attribute index maintenance: one background task per app that brings
// the attribute rows of every stored event up to the current extractor rules,
// chunk by chunk, out of the way of a recording in progress.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::platform {
class Runtime;
}

namespace kerbonix::diagnostic_log {

inline constexpr std::chrono::seconds kAttributeIndexMaintenanceStartDelay{1};
inline constexpr std::chrono::milliseconds kActiveRecordingPollInterval{500};
inline constexpr std::int64_t kAttributeBackfillChunkSize = 100;
inline constexpr std::chrono::milliseconds kAttributeBackfillChunkPause{25};

inline constexpr std::string_view kAttributeExtractorVersionKey = "event_attribute_extractor_version";
inline constexpr std::string_view kAttributeBackfillProgressKey = "event_attribute_extractor_backfill_progress";
inline constexpr std::string_view kAttributeBackfillErrorKey = "event_attribute_extractor_backfill_error";

// Starts the maintenance on the runtime's blocking pool unless `running` (the
// app's flag, diagnostic_log_state) says one is; true when it started one. The
// run clears the flag when it ends. Returns at once and never fails: a failed
// run is recorded in the meta store and reported on standard error. A run
// that the end of the process cuts short (the runtime's stop, or the
// databases closed under it) ends without either, and the next start goes on
// after its last chunk.
bool spawn_diagnostic_attribute_index_maintenance_once(platform::Runtime& runtime, db::PoolPtr pool,
                                                       std::shared_ptr<std::atomic<bool>> running);

// One complete run (without the start delay). A stop requested on `stop`
// ends it at its next pause with a cancelled error, as a closed pool does.
Result<void> backfill_event_attributes(db::Pool& pool, std::stop_token stop = {});

}  // namespace kerbonix::diagnostic_log
