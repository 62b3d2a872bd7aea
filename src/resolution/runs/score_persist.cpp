/*
 * Stores the scores of one request as a cohort of rows under its listing and request signature,
 * inside a single write transaction. The public entry opens the transaction and hands it to a
 * helper, which checks that the request is still the latest and the sources are unchanged, filters
 * rows by their gates, settles conflicts with stored rows, moves score authority to this cohort
 * and trims old cohorts. An empty outcome or an error from the helper rolls all of it back. The
 * in-memory registry is read under its mutexes.
 */
#include "resolution/runs/score_persist.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "core/clock.hpp"
#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "db/row_columns.hpp"
#include "resolution/runs/cohort_members.hpp"

namespace kerbonix::resolution::runs {

namespace {

using WrittenKeys = std::unordered_set<std::string>;
using PersistOutcome = std::optional<WrittenKeys>;

constexpr std::string_view kCohortRows =
    "SELECT candidate_key, persist_keys_json, request_sequence FROM resolver_panel_score_snapshots "
    "WHERE listing_id = ?1 AND request_signature = ?2";

constexpr std::string_view kDeleteRow =
    "DELETE FROM resolver_panel_score_snapshots "
    "WHERE listing_id = ?1 AND request_signature = ?2 AND candidate_key = ?3";

// Writing a row also makes it active, on insert and on conflict alike, so a cohort that had lost
// its authority regains it row by row as it is scored again.
constexpr std::string_view kUpsertRow = R"sql(INSERT INTO resolver_panel_score_snapshots
  (listing_id, request_signature, request_sequence, candidate_key, source_id, candidate_content_hash,
   persist_keys_json, confidence_json, score_authority_active, updated_at)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1, ?9)
ON CONFLICT (listing_id, request_signature, candidate_key) DO UPDATE SET
  request_sequence = excluded.request_sequence,
  source_id = excluded.source_id,
  candidate_content_hash = excluded.candidate_content_hash,
  persist_keys_json = excluded.persist_keys_json,
  confidence_json = excluded.confidence_json,
  score_authority_active = 1,
  updated_at = excluded.updated_at)sql";

constexpr std::string_view kRetireOtherCohorts =
    "UPDATE resolver_panel_score_snapshots SET score_authority_active = 0 "
    "WHERE listing_id = ?1 AND request_signature <> ?2 AND score_authority_active = 1";

constexpr std::string_view kCohortExists =
    "SELECT 1 FROM resolver_panel_score_cohorts WHERE listing_id = ?1 AND request_signature = ?2";

// The cohort's sequence does not go down here: with 9 stored and 7 arriving it stays 9, so a late
// request does not age the cohort. An empty key hash leaves the stored one in place. The revision
// and time are taken from the incoming request in either case.
constexpr std::string_view kUpsertCohort = R"sql(INSERT INTO resolver_panel_score_cohorts
  (listing_id, request_signature, request_sequence, request_key_hash, context_revision, updated_at)
VALUES (?1, ?2, ?3, ?4, ?5, ?6)
ON CONFLICT (listing_id, request_signature) DO UPDATE SET
  request_sequence = max(request_sequence, excluded.request_sequence),
  request_key_hash = CASE WHEN excluded.request_key_hash <> '' THEN excluded.request_key_hash
                          ELSE request_key_hash END,
  context_revision = excluded.context_revision,
  updated_at = excluded.updated_at)sql";

// The listing's cohorts past the newest ?2, newest first.
#define KX_EXPIRED_COHORTS                                                                \
  "SELECT request_signature FROM resolver_panel_score_cohorts WHERE listing_id = ?1 "     \
  "ORDER BY request_sequence DESC, updated_at DESC, request_signature DESC LIMIT -1 OFFSET ?2"

// LIMIT -1 means no limit in SQLite, whose OFFSET needs a LIMIT before it. With ten cohorts and an
// offset of 8, the two oldest are returned.
constexpr std::string_view kExpiredCohorts = KX_EXPIRED_COHORTS;
// The snapshot rows go first, while their cohort rows still name them.
constexpr std::string_view kDeleteExpiredRows =
    "DELETE FROM resolver_panel_score_snapshots WHERE listing_id = ?1 AND request_signature IN (" KX_EXPIRED_COHORTS
    ")";
constexpr std::string_view kDeleteExpiredCohorts =
    "DELETE FROM resolver_panel_score_cohorts WHERE listing_id = ?1 AND request_signature IN (" KX_EXPIRED_COHORTS
    ")";

#undef KX_EXPIRED_COHORTS

// Persist keys are compared in this form, so " Title " and "title" count as one key.
std::string persist_index_key(std::string_view key) { return unicode_lowercase(trim_unicode_whitespace(key)); }

// The rows of the batch that may be kept under automatic authority: those
// whose source's gates read the same now as when scoring started, and are on.
db::DbResult<std::optional<WrittenKeys>> allowed_automatic_keys(db::Connection& conn,
                                                                const ScorePersistenceBatch& batch) {
  // Without expected gates the batch is not under automatic authority. The empty optional tells
  // the caller to filter nothing, unlike an empty set, which lets no row through.
  if (!batch.expected_gates) return std::optional<WrittenKeys>();
  std::set<SourceId> sources;
  for (const auto& entry : *batch.expected_gates) sources.insert(entry.first);
  auto fresh = load_score_authority_settings(conn, batch.listing_key, sources);
  if (!fresh) return std::unexpected(db::db_error(std::move(fresh.error())));
  WrittenKeys allowed;
  for (const auto& row : batch.rows) {
    const auto source = parse_source_id(row.source_id);
    // A row whose source id does not parse has no gate to compare, so it is left out.
    if (!source) continue;
    const auto expected = batch.expected_gates->find(*source);
    const auto now = fresh->find(*source);
    if (expected == batch.expected_gates->end() || now == fresh->end()) continue;
    // Unchanged is not enough: a gate that was off at the start and is still off equals itself but
    // blocks the row.
    if (expected->second == now->second && now->second.enabled) allowed.insert(row.candidate_key);
  }
  return std::optional<WrittenKeys>(std::move(allowed));
}

// What the cohort holds already: each candidate's sequence, and which
// candidates carry each persist key.
struct StoredCohort {
  std::unordered_map<std::string, std::int64_t> sequences;
  std::unordered_map<std::string, std::set<std::string>> persist_index;

  // Sets that become empty stay in the index; they add no conflicts when looked up.
  void forget(const std::string& candidate) {
    sequences.erase(candidate);
    for (auto& entry : persist_index) entry.second.erase(candidate);
  }
};

db::DbResult<StoredCohort> read_stored_cohort(db::Connection& conn, const ScorePersistenceBatch& batch) {
  StoredCohort cohort;
  const auto rows = TRY(conn.query(kCohortRows, batch.listing_key, batch.signature.request_signature));
  for (const auto& row : rows) {
    const db::RowColumns col(row);
    std::string candidate = TRY(col.text("candidate_key"));
    // An unreadable stored key list counts as no keys.
    const auto keys = parse_stored_persist_keys(TRY(col.get_text("persist_keys_json")));
    cohort.sequences.insert_or_assign(candidate, TRY(col.get_int("request_sequence")));
    for (const auto& key : keys) cohort.persist_index[persist_index_key(key)].insert(candidate);
  }
  return cohort;
}

db::DbResult<PersistOutcome> persist_in_transaction(db::Connection& conn, const ScorePersistenceBatch& batch,
                                                    ScoreRequestRegistry& registry, const std::string& now) {
  const std::string& listing = batch.listing_key.str();
  const std::string& signature = batch.signature.request_signature;

  // Checked inside the transaction, before anything is written. A listing absent from the register
  // also counts as not latest.
  if (!is_latest_score_request(registry, listing, signature)) return PersistOutcome();

  auto availability = settings::query_listing_source_availability(conn, listing);
  if (!availability) return std::unexpected(db::db_error(std::move(availability.error())));
  // A listing deleted meanwhile has no sources left.
  if (availability->value_or(settings::SourceAvailability{}) != batch.expected_availability) return PersistOutcome();

  const std::optional<WrittenKeys> allowed = TRY(allowed_automatic_keys(conn, batch));
  StoredCohort cohort = TRY(read_stored_cohort(conn, batch));

  WrittenKeys written;
  for (const auto& row : batch.rows) {
    if (allowed && !allowed->contains(row.candidate_key)) continue;

    // Collects the stored candidates that share at least one persist key with this row; they would
    // cover the same key twice if kept beside it.
    std::set<std::string> conflicting;
    std::vector<std::string> keys;
    for (const auto& key : row.persist_keys) {
      std::string index_key = persist_index_key(key);
      if (index_key.empty()) continue;
      if (const auto found = cohort.persist_index.find(index_key); found != cohort.persist_index.end()) {
        conflicting.insert(found->second.begin(), found->second.end());
      }
      keys.push_back(std::move(index_key));
    }
    // The row's own earlier version is replaced by the upsert, so it must not be deleted as a
    // conflict.
    conflicting.erase(row.candidate_key);

    // A newer request already stored this candidate, or one about the same thing.
    std::optional<std::int64_t> newest;
    auto consider = [&](const std::string& candidate) {
      if (const auto found = cohort.sequences.find(candidate); found != cohort.sequences.end()) {
        newest = std::max(newest.value_or(found->second), found->second);
      }
    };
    consider(row.candidate_key);
    for (const auto& candidate : conflicting) consider(candidate);
    // One newer row is enough to drop the incoming one: at sequence 7, with its own stored row at
    // 5 and a conflicting one at 9, newest is 9 and nothing is deleted or written. An equal
    // sequence passes, so a repeated request can write again.
    if (newest && *newest > batch.request_sequence) continue;

    for (const auto& candidate : conflicting) {
      TRY(conn.execute(kDeleteRow, listing, signature, candidate));
      cohort.forget(candidate);
    }
    TRY(conn.execute(kUpsertRow, listing, signature, batch.request_sequence, row.candidate_key, row.source_id,
                     row.candidate_content_hash, row.persist_keys_json, row.confidence_json, now));
    cohort.sequences.insert_or_assign(row.candidate_key, batch.request_sequence);
    // Keeping the picture current lets later rows of the same batch see this one. Two rows sharing
    // a key carry the same sequence, so the later one replaces the earlier.
    for (auto& key : keys) cohort.persist_index[std::move(key)].insert(row.candidate_key);
    written.insert(row.candidate_key);
  }

  // This cohort now holds the listing's score authority, written rows or not.
  TRY(conn.execute(kRetireOtherCohorts, listing, signature));

  // Asked before the upsert, after which the row would exist in either case. Only a new cohort
  // raises the listing's count, so an existing one needs no trimming.
  const bool is_new = !TRY(conn.query_one(kCohortExists, listing, signature)).has_value();
  TRY(conn.execute(kUpsertCohort, listing, signature, batch.request_sequence, batch.request_key_hash,
                   batch.signature.content_hash, now));

  if (is_new) {
    const auto expired = TRY(conn.query(kExpiredCohorts, listing, kKeptScoreCohorts));
    for (const auto& row : expired) {
      // Dropping the cohort just written would leave the listing without any
      // active scores, since the others lost their authority above: keep
      // everything as it was instead.
      if (row.get_text("request_signature") == signature) return PersistOutcome();
    }
    if (!expired.empty()) {
      TRY(conn.execute(kDeleteExpiredRows, listing, kKeptScoreCohorts));
      TRY(conn.execute(kDeleteExpiredCohorts, listing, kKeptScoreCohorts));
    }
  }
  // An empty set is still a success: authority has moved and the cohort row is stored even when
  // each row was skipped.
  return PersistOutcome(std::move(written));
}

}  // namespace

// Only the signature is compared, not the sequence, so a repeat of the same request still counts
// as the latest.
bool is_latest_score_request(ScoreRequestRegistry& registry, std::string_view listing_key,
                             std::string_view request_signature) {
  std::lock_guard hold(registry.latest_mutex);
  const auto found = registry.latest.find(std::string(listing_key));
  return found != registry.latest.end() && found->second.request_signature == request_signature;
}

bool has_inflight_scoring_for_listing(ScoreRequestRegistry& registry, std::string_view listing_key) {
  std::lock_guard hold(registry.inflight_mutex);
  return std::ranges::any_of(registry.inflight,
                             [&](const auto& entry) { return entry.first.listing_key == listing_key; });
}

db::DbResult<std::optional<std::unordered_set<std::string>>> persist_score_snapshots(
    db::Pool& pool, ScoreRequestRegistry& registry, const ScorePersistenceBatch& batch) {
  const std::string now = now_rfc3339();
  db::PooledConnection conn = TRY(pool.acquire());
  // BEGIN IMMEDIATE takes SQLite's write lock up front, so no other writer can change the rows
  // between the checks and the writes that rest on them.
  TRY(conn->exec("BEGIN IMMEDIATE"));
  auto outcome = persist_in_transaction(*conn, batch, registry, now);
  if (!outcome || !outcome->has_value()) {
    // Not persisted: whatever the attempt wrote goes. A failed rollback leaves
    // the connection to the pool, which rolls back before lending it again.
    (void)conn->exec("ROLLBACK");
    return outcome;
  }
  if (auto committed = conn->exec("COMMIT"); !committed) {
    // A failed COMMIT, for example on a busy database, can leave the transaction open. If SQLite
    // has already ended it, a ROLLBACK would itself fail, hence the test.
    if (conn->in_transaction()) (void)conn->exec("ROLLBACK");
    return std::unexpected(committed.error());
  }
  return outcome;
}

}  // namespace kerbonix::resolution::runs
