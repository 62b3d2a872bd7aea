#pragma once
// Appending a batch of recorded events to a running diagnostics session: the
// event rows, their attribute index and their flow steps, all in one
// transaction, all or nothing.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "diagnostic_log/event_record.hpp"

namespace kerbonix::diagnostic_log {

inline constexpr std::size_t kMaxDiagnosticEventBatch = 500;

inline constexpr std::string_view kDiagnosticBatchTooLarge = "Diagnostics event batch is too large.";
inline constexpr std::string_view kDiagnosticBatchSessionMismatch =
    "Diagnostics event session does not match batch session.";
inline constexpr std::string_view kDiagnosticSessionNotStarted = "Diagnostics session was not started.";
inline constexpr std::string_view kDiagnosticSessionStopped = "Diagnostics session is already stopped.";

// Stores `events` (every one of `session_id`, at most 500) for a session that
// was started and not stopped; an event stored before under the same sequence
// number is replaced with its attributes and flow step. Returns the number of
// events. An empty batch returns 0 without touching the database. Runs as one
// "BEGIN IMMEDIATE" transaction, tried again while the database is locked; the
// session is checked inside it.
Result<std::int64_t> store_diagnostic_event_batch(db::Pool& pool, std::string_view session_id,
                                                  std::span<const DiagnosticLogEntry> events);

// The attribute rows of a batch's events, replaced on the caller's connection
// and transaction; every row gets `created_at`.
db::DbResult<void> replace_batch_attributes(db::Connection& conn, std::string_view session_id,
                                            std::span<const DiagnosticLogEntry> events, std::string_view created_at);

}  // namespace kerbonix::diagnostic_log
