/*
 * Takes a listing's stored panel scores out of use and withdraws the selections they authorized.
 * The entry point trims its input, holds the listing's write lock, settles on one scope and key,
 * and runs the clear as one immediate write that may be retried. Inside that write the rows go
 * first, then the remaining cohort is loaded and the source authorities are refreshed against it.
 * Clear generations and the provenance refresh follow only once the write has succeeded.
 */
#include "resolution/runs/cohort_clear.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "db/write_retry.hpp"
#include "services/events.hpp"
#include "services/score_clear_generations.hpp"
#include "source_coordinator/source_scope.hpp"
#include "sources/pipeline/authorizing_scores.hpp"
#include "sources/pipeline/provenance_refresh.hpp"
#include "sources/pipeline/source_result_store.hpp"

namespace kerbonix::resolution::runs {

namespace {

// SQLite's trim() takes spaces only; stored keys may carry any of these.
#define KX_TRIM(x) "trim(" x ", char(32, 9, 10, 11, 12, 13))"

// ?1 listing id, ?2 the source's id text (lower case). A candidate key or a
// persist key names its source by its prefix ("discogs:r123").
constexpr std::string_view kSourceCondition =
    "listing_id = ?1 AND (lower(" KX_TRIM("source_id") ") = ?2"
    " OR substr(lower(" KX_TRIM("candidate_key") "), 1, length(?2) + 1) = ?2 || ':'"
    " OR (json_valid(persist_keys_json) AND EXISTS (SELECT 1 FROM json_each(persist_keys_json) AS k"
    " WHERE substr(lower(" KX_TRIM("CAST(k.value AS TEXT)") "), 1, length(?2) + 1) = ?2 || ':')))";

#undef KX_TRIM

// Decides how the accompanying key is read: a request signature, a canonical source id, or not at
// all when the whole listing is cleared.
enum class ClearMode { signature, source, listing };

// Has to run inside the caller's write transaction, so that no reader sees the scores gone while
// the authority they gave still stands. The notices returned describe the sources whose authority
// was refreshed.
db::DbResult<std::vector<sources::pipeline::SourceNotice>> clear_on_connection(db::Connection& conn,
                                                                             const std::string& listing_id,
                                                                             ClearMode mode,
                                                                             const std::string& key,
                                                                             bool retain) {
  const std::string timestamp = now_rfc3339();
  // Both forms end in WHERE, so the same condition can follow either one. Signature mode ignores
  // this choice and deletes in either case.
  const std::string verb = retain ? "UPDATE resolver_panel_score_snapshots SET score_authority_active = 0 WHERE "
                                  : "DELETE FROM resolver_panel_score_snapshots WHERE ";
  switch (mode) {
    case ClearMode::signature:
      // Retaining would leave a request's rows that nothing can reach again.
      TRY(conn.execute("DELETE FROM resolver_panel_score_snapshots WHERE listing_id = ?1 AND request_signature = ?2",
                       listing_id, key));
      break;
    case ClearMode::source:
      // With key "discogs" the prefix test compares eight characters: "discogs:r123" starts with
      // "discogs:" and matches, while "discogs2:r1" does not.
      TRY(conn.execute(verb + std::string(kSourceCondition), listing_id, key));
      break;
    case ClearMode::listing:
      TRY(conn.execute(verb + "listing_id = ?1", listing_id));
      break;
  }
  // Loaded after the rows were changed and on the same connection, so it reflects the clear. A
  // cohort read earlier would still contain the scores being withdrawn.
  auto cohort = sources::pipeline::load_active_score_cohort(conn, listing_id);
  if (!cohort) return std::unexpected(db::db_error(std::move(cohort.error())));
  // The callback borrows the local cohort by reference and must not be kept beyond this call.
  const sources::pipeline::SelectionDrop drop = [&](sources::pipeline::SourceResultSnapshot& snapshot) {
    return sources::pipeline::drop_selections_authorized_by_scores(snapshot, *cohort);
  };
  return sources::pipeline::refresh_listing_source_authorities(conn, listing_id, timestamp, drop);
}

}  // namespace

// Signature, source and listing are tried in that order. A signature or source id that is blank
// after trimming counts as not given, so a request with both blank clears the whole listing.
Result<void> clear_resolver_panel_score_snapshots(platform::AppHandle& app, const AppState& state,
                                                  const ScoreSnapshotClear& clear) {
  const ListingId& listing_id = clear.listing_id;
  if (listing_id.empty()) return {};
  std::string signature;
  if (clear.request_signature) signature = std::string(trim_unicode_whitespace(*clear.request_signature));

  // The handle is declared before the guard, so the mutex outlives the unlock. The guard lasts
  // until return and therefore also covers the generation bump and the scheduling.
  auto write_lock = db::listing_write_lock(*state.listing_write_locks, listing_id);
  std::unique_lock listing_guard(*write_lock);

  ClearMode mode = ClearMode::listing;
  std::string key;
  std::optional<SourceId> source;
  if (!signature.empty()) {
    mode = ClearMode::signature;
    key = signature;
  } else if (clear.source_id && !trim_unicode_whitespace(*clear.source_id).empty()) {
    const std::string_view text = trim_unicode_whitespace(*clear.source_id);
    source = parse_source_id(text);
    // An unrecognised source stops here, before any write, rather than falling through to the
    // wider listing clear.
    if (!source) return fail("Unknown source result '" + std::string(text) + "'.");
    mode = ClearMode::source;
    key = std::string(source_id_text(*source));
  }

  const bool retain = clear.retain_calculation_snapshots;
  bool listing_found = false;
  // The body can run more than once, so it assigns its outer variable afresh on each attempt and
  // leaves all lasting side effects outside the database until after the commit.
  const auto notices = TRY(db::run_write_with_retry([&] {
    return db::begin_immediate_write(
        *state.db, [&](db::Connection& conn) -> db::DbResult<std::vector<sources::pipeline::SourceNotice>> {
          listing_found = TRY(conn.query_one("SELECT 1 FROM listings WHERE id = ?1", listing_id)).has_value();
          return clear_on_connection(conn, listing_id.str(), mode, key, retain);
        });
  }));

  // Scores are only ever stored for a listing that exists: an id that names
  // none has no scoring run to stop, and leaves no generation behind.
  if (listing_found && source) {
    (void)services::bump_source_score_clear_generation(state, listing_id, *source);
  } else if (listing_found) {
    (void)services::bump_listing_score_clear_generation(state, listing_id);
  }
  if (!notices.empty()) {
    sources::pipeline::schedule_listing_provenance_refresh(
        app, state, listing_id, notices,
        {services::ListingChangeDomain::Resolution, services::ListingChangeDomain::Decisions,
         services::ListingChangeDomain::Provenance});
  }
  return {};
}

}  // namespace kerbonix::resolution::runs
