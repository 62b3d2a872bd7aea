/*
 * Walks the stored events in key order, extracts their attributes again and writes them back in
 * small transactions, on a background task guarded by a shared flag. Before a chunk is loaded the
 * run waits until no recording is active; then it loads, decodes and writes the chunk, retrying on
 * lock errors, and stores the chunk's last key as progress. A later run resumes from that key. The
 * extractor version is written only when no events are left, and a run that finds the current
 * version there returns at once.
 */
#include "diagnostic_log/maintenance.hpp"

#include <array>
#include <atomic>
#include <expected>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "db/pool_statements.hpp"
#include "diagnostic_log/attributes.hpp"
#include "diagnostic_log/db.hpp"
#include "diagnostic_log/payload.hpp"
#include "platform/runtime.hpp"

namespace kerbonix::diagnostic_log {
namespace {

// With four delays a chunk gets at most five attempts, and the waits add up to 875 ms before the
// lock error is returned.
constexpr std::array<std::chrono::milliseconds, 4> kRetryDelays{
    std::chrono::milliseconds{25}, std::chrono::milliseconds{100}, std::chrono::milliseconds{250},
    std::chrono::milliseconds{500}};

// Names the last event dealt with, in the order of session_id and then seq; the next chunk starts
// strictly after it.
struct Cursor {
  std::string session_id;
  std::int64_t seq = 0;
};

struct ChunkElement {
  DiagnosticEventRow event;
  std::vector<DiagnosticEventAttribute> attributes;
};

// `last` is empty only when the query returned no rows. A chunk may have `last` set and no
// elements, when none of its rows could be decoded.
struct Chunk {
  std::vector<ChunkElement> elements;
  std::optional<Cursor> last;  // key of the chunk's last row, read or not
  UnreadableEvents skipped;
};

// Anything but a well-formed record of the current extractor version gives no cursor, and the run
// then starts from the first event. A position reached under other extractor rules must not be
// resumed, since the events before it would keep their old attributes.
std::optional<Cursor> read_progress(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto record = nlohmann::json::parse(*text, nullptr, false);
  if (record.is_discarded() || !record.is_object()) return std::nullopt;
  auto version = record.find("targetVersion");
  auto session = record.find("sessionId");
  auto seq = record.find("seq");
  if (version == record.end() || !version->is_string() || *version != kEventAttributeExtractorVersion) return std::nullopt;
  if (session == record.end() || !session->is_string()) return std::nullopt;
  if (seq == record.end() || !seq->is_number_integer()) return std::nullopt;
  // The JSON library stores non-negative integers as unsigned, so a value such as
  // 9223372036854775808 passes the integer test above but would not fit the signed cursor.
  if (seq->is_number_unsigned() && seq->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::nullopt;
  return Cursor{session->get<std::string>(), seq->get<std::int64_t>()};
}

// The replace handler keeps dump from throwing when the session id holds bytes that are not valid
// UTF-8.
std::string progress_record(const Cursor& c) {
  nlohmann::ordered_json record;
  record["seq"] = c.seq;
  record["sessionId"] = c.session_id;
  record["targetVersion"] = kEventAttributeExtractorVersion;
  return record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string error_record(const std::string& message) {
  nlohmann::ordered_json record;
  record["error"] = message;
  record["targetVersion"] = kEventAttributeExtractorVersion;
  return record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

db::DbResult<bool> recording_active(db::Pool& pool) {
  auto row = TRY(db::pool_query_one(
      pool,
      "SELECT EXISTS( SELECT 1 FROM diagnostic_log_sessions s WHERE s.stopped_at IS NULL AND COALESCE( ( SELECT "
      "julianday(e.created_at) FROM diagnostic_log_events e WHERE e.session_id = s.id ORDER BY e.seq DESC LIMIT 1 ), "
      "julianday(s.created_at) ) >= julianday('now', '-2 seconds') ) AS active"));
  // SELECT EXISTS yields exactly one row, so the optional is filled here.
  return row->get_int("active") != 0;
}

// Null both for a missing column and for a value that is not text. The pointer leads into the row
// and is valid only as long as the row is.
const std::string* text_at(const db::Row& row, std::string_view column) {
  int i = row.index_of(column);
  return i < 0 ? nullptr : std::get_if<std::string>(&row.at(static_cast<std::size_t>(i)));
}

// More lenient than the legacy move's reader: a value of another type reads as absent and does not
// reject the row.
std::optional<std::string> optional_text(const db::Row& row, std::string_view column) {
  const std::string* v = text_at(row, column);
  return v ? std::optional<std::string>(*v) : std::nullopt;
}

// The chunk element of one row, or why the row can't serve: a required column
// empty or of another type, or a payload that is not JSON.
std::expected<ChunkElement, std::string> decode_row(const db::Row& row) {
  ChunkElement element;
  DiagnosticEventRow& e = element.event;
  // The row's identity is read again here because the failing column may be the session id or the
  // sequence number itself.
  auto unreadable = [&](std::string reason) {
    return std::unexpected(unreadable_event_message(row.get_text("session_id"), row.opt_int("seq"), reason));
  };
  // A required text is any TEXT value; the strict read only words why another one fails.
  auto not_text = [&](std::string_view column) {
    auto strict = row.text(column);
    return unreadable(strict ? fmt::format("the column \"{}\" is not text", column) : strict.error().message);
  };
  auto not_integer = [&](std::string_view column) {
    return unreadable(fmt::format("the column \"{}\" is not an integer", column));
  };
  const std::string* session_id = text_at(row, "session_id");
  const std::string* payload_json = text_at(row, "payload_json");
  // The index is used unchecked, which relies on the row coming from load_chunk's SELECT, where
  // the column is named.
  const std::int64_t* seq = std::get_if<std::int64_t>(&row.at(static_cast<std::size_t>(row.index_of("seq"))));
  // Session and sequence number are settled before the payload is parsed, because the payload's
  // error message names them.
  if (!session_id) return not_text("session_id");
  if (!seq) return not_integer("seq");
  if (!payload_json) return not_text("payload_json");
  auto payload = read_diagnostic_payload(*payload_json);
  if (!payload) return std::unexpected(invalid_diagnostic_payload_message(*session_id, *seq, payload.error().message));
  // trace_id, app_version and scope are not copied into the element, yet a row without them is
  // still rejected.
  for (std::string_view required : {"ts", "trace_id", "workflow", "app_version", "scope", "event", "category", "created_at"}) {
    if (!text_at(row, required)) return not_text(required);
  }
  if (!std::holds_alternative<std::int64_t>(row.at(static_cast<std::size_t>(row.index_of("schema_version")))))
    return not_integer("schema_version");
  e.session_id = *session_id;
  e.seq = *seq;
  e.ts = *text_at(row, "ts");
  e.workflow = *text_at(row, "workflow");
  e.event = *text_at(row, "event");
  e.category = *text_at(row, "category");
  e.created_at = *text_at(row, "created_at");
  e.listing_id = optional_text(row, "listing_id");
  e.source_kind = optional_text(row, "source_kind");
  e.run_id = optional_text(row, "run_id");
  e.field_path = optional_text(row, "field_path");
  // Extraction happens while the chunk is loaded, before write_chunk takes the write lock, so the
  // lock isn't held during parsing.
  element.attributes = extract_event_attributes(*payload);
  return element;
}

// Pages by key rather than by offset. After the cursor ("a", 7) come the events of "a" from seq 8
// on, then those of sessions sorting after "a". Without a cursor ?1 is NULL, the first condition
// holds for every row and ?2 has no effect.
db::DbResult<Chunk> load_chunk(db::Pool& pool, const std::optional<Cursor>& cursor) {
  const std::vector<db::Row> rows = TRY(db::pool_query(
      pool,
      "SELECT e.schema_version, e.ts, e.seq, e.session_id, e.trace_id, e.parent_trace_id, e.workflow, e.listing_id, "
      "e.run_id, e.source_kind, e.field_path, e.route, e.app_version, e.scope, e.event, e.category, e.payload_json, "
      "e.created_at FROM diagnostic_log_events e WHERE ?1 IS NULL OR e.session_id > ?1 OR (e.session_id = ?1 AND "
      "e.seq > ?2) ORDER BY e.session_id ASC, e.seq ASC LIMIT ?3",
      cursor ? db::Value{cursor->session_id} : db::Value{},
      cursor ? cursor->seq : std::numeric_limits<std::int64_t>::min(), kAttributeBackfillChunkSize));
  Chunk chunk;
  for (const db::Row& row : rows) {
    // Set before decoding, so an unreadable row moves the cursor as well. Otherwise a chunk made
    // up of such rows would be loaded again and again.
    chunk.last = Cursor{row.get_text("session_id"), row.get_int("seq")};
    if (auto element = decode_row(row)) {
      chunk.elements.push_back(std::move(*element));
    } else {
      chunk.skipped.add(element.error());
    }
  }
  return chunk;
}

// The chunk and the completion take the write lock when they begin, so a writer
// that commits on another connection meanwhile makes them wait (busy timeout,
// then the retries above) rather than fail on a stale snapshot.
db::DbResult<void> write_chunk(db::Pool& pool, const Chunk& chunk) {
  db::Transaction tx = TRY(db::Transaction::begin_immediate(pool));
  std::size_t start = 0;
  // Cuts the chunk into runs of one session, since the replace call takes one session at a time.
  // The load order keeps a session's events together: sessions a, a, b give one call with two
  // items and one with a single item. The items point into the chunk, which must stay unchanged
  // until the call returns.
  while (start < chunk.elements.size()) {
    std::size_t end = start;
    std::vector<EventAttributesItem> items;
    while (end < chunk.elements.size() && chunk.elements[end].event.session_id == chunk.elements[start].event.session_id) {
      items.push_back({&chunk.elements[end].event, &chunk.elements[end].attributes});
      ++end;
    }
    TRY(replace_event_attributes(tx.connection(), chunk.elements[start].event.session_id, items));
    start = end;
  }
  return tx.commit();
}

// The version and the removal of the progress and error records are committed together, so a
// finished version never stands beside progress left from the same run.
db::DbResult<void> complete_run(db::Pool& pool) {
  db::Transaction tx = TRY(db::Transaction::begin_immediate(pool));
  TRY(tx->execute("INSERT INTO diagnostic_log_meta (key, value, updated_at) VALUES (?1, ?2, "
                  "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')) ON CONFLICT(key) DO UPDATE SET value = "
                  "excluded.value, updated_at = excluded.updated_at",
                  kAttributeExtractorVersionKey, kEventAttributeExtractorVersion));
  TRY(tx->execute("DELETE FROM diagnostic_log_meta WHERE key IN (?1, ?2)", kAttributeBackfillProgressKey,
                  kAttributeBackfillErrorKey));
  return tx.commit();
}

// How a run ends that the end of the process cut short: stopped at one of its
// pauses, or refused by the databases closing under it (a closed pool answers
// cancelled). Nothing failed: the progress record stays, and the next start
// goes on from it.
Error stopped_before_done() {
  return Error::cancelled(
      "Kerbonix stopped before the attribute index was brought up to date. The next start goes on from here.");
}

void run_maintenance(db::PoolPtr pool, std::atomic<bool>& running, std::stop_token stop) {
  // The pause lets start-up finish first; a stop meanwhile ends it, and the
  // run then ends before it begins.
  (void)kerbonix::sleep_for(kAttributeIndexMaintenanceStartDelay, stop);
  if (auto r = backfill_event_attributes(*pool, stop); !r && !r.error().is(ErrorKind::cancelled)) {
    (void)write_diagnostic_meta(*pool, kAttributeBackfillErrorKey, error_record(r.error().message));
    log_error("Diagnostic attribute index maintenance failed: {}", r.error().message);
  }
  // The pool is let go before the flag is cleared, so whoever sees the flag free can rely on this
  // run no longer holding the pool.
  pool.reset();
  running.store(false, std::memory_order_release);
}

}  // namespace

Result<void> backfill_event_attributes(db::Pool& pool, std::stop_token stop) {
  if (stop.stop_requested()) return fail(stopped_before_done());
  if (TRY(read_diagnostic_meta(pool, kAttributeExtractorVersionKey)) == kEventAttributeExtractorVersion) return {};
  std::optional<Cursor> cursor = read_progress(TRY(read_diagnostic_meta(pool, kAttributeBackfillProgressKey)));

  UnreadableEvents skipped;
  while (true) {
    // Checked before each chunk, not just once, so a recording that starts midway pauses the run
    // at the next chunk.
    while (TRY(recording_active(pool))) {
      if (!kerbonix::sleep_for(kActiveRecordingPollInterval, stop)) return fail(stopped_before_done());
    }

    std::size_t retries = 0;
    db::DbResult<Chunk> chunk;
    // An attempt covers loading and writing together, so a retry reads the rows afresh instead of
    // writing what an earlier attempt had loaded.
    while (true) {
      chunk = load_chunk(pool, cursor);
      // A failed load is turned into a failed write, so the checks below handle both. Once the
      // loop is left by break, `chunk` holds a value.
      db::DbResult<void> written = chunk ? write_chunk(pool, *chunk) : db::DbResult<void>(std::unexpected(chunk.error()));
      if (written) break;
      // Only a database busy with another writer is worth another try.
      if (!written.error().is_transient_lock() || retries >= kRetryDelays.size()) return fail(written.error());
      if (!kerbonix::sleep_for(kRetryDelays[retries], stop)) return fail(stopped_before_done());
      ++retries;
    }
    if (!chunk->last) break;  // no events left
    // Merged only after the write succeeded, so a chunk that needed several attempts is counted
    // once.
    skipped.merge(chunk->skipped);
    // Stored after the chunk's commit. A run cut off between the two does that chunk again,
    // whereas the reverse order could leave it out.
    TRY(write_diagnostic_meta(pool, kAttributeBackfillProgressKey, progress_record(*chunk->last)));
    cursor = std::move(chunk->last);
    if (!kerbonix::sleep_for(kAttributeBackfillChunkPause, stop)) return fail(stopped_before_done());
  }

  TRY(complete_run(pool));
  // The tally lives in memory only, so a resumed run reports just the events passed over since it
  // resumed.
  if (skipped.count() > 0) {
    log_warn(
        "Diagnostic attribute index maintenance passed over {} stored events that could not be read (payload not "
        "JSON or a required column empty).{}",
        skipped.count(), skipped.first_text());
  }
  return {};
}

bool spawn_diagnostic_attribute_index_maintenance_once(platform::Runtime& runtime, db::PoolPtr pool,
                                                       std::shared_ptr<std::atomic<bool>> running) {
  bool expected = false;
  // The flag is claimed here and not inside the task, so two calls in quick succession can't both
  // start one.
  if (!running->compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return false;
  // The task shares ownership of the flag, which therefore outlives the caller. It is mutable
  // because the pool and the stop token are moved on out of the captures.
  runtime.spawn_blocking([pool = std::move(pool), running = std::move(running), stop = runtime.stop_token()]() mutable {
    run_maintenance(std::move(pool), *running, std::move(stop));
  });
  return true;
}

}  // namespace kerbonix::diagnostic_log
