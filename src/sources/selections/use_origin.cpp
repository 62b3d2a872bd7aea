/*
 * Applies use-origin updates to a listing's stored source selections, either one at a time or as a
 * batch. Both paths claim authority from the coordinator first, then take the listing's write
 * lock, then the commit locks of the sources concerned, and only then evaluate the updates against
 * the stored snapshots and write the resulting authority. An update that no longer fits the
 * current state comes back as a stale outcome with a reason, while a database failure ends the
 * call with an error. The batch path also starts an Auto Fill preparation before locking and, once
 * the write has gone through without stale outcomes, asks for its promotion.
 */
#include "sources/selections/use_origin.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "auto_fill/plan/proposed_preparation.hpp"
#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "platform/app_handle.hpp"
#include "records/encode.hpp"
#include "resolution/inputs/input_signatures.hpp"
#include "resolution/inputs/inputs_state.hpp"
#include "services/app_state.hpp"
#include "services/not_found.hpp"
#include "settings/automation_setting_reads.hpp"
#include "settings/source_auto_use.hpp"
#include "settings/source_automation_gates.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/listing_notifications.hpp"
#include "sources/pipeline/provenance_refresh.hpp"
#include "sources/pipeline/selection_evaluation.hpp"
#include "sources/pipeline/source_authority.hpp"
#include "sources/pipeline/source_finalize.hpp"
#include "sources/pipeline/source_match_overrides.hpp"
#include "sources/pipeline/source_result_keys.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "sources/pipeline/source_selection_helpers.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::sources::selections {

namespace sp = sources::pipeline;
using sp::SourceFinalizeStatus;
using sp::SourceResultRevisions;
using sp::SourceResultSnapshot;
using sp::SourceResultStateRow;
using sp::SourceSelection;
using sp::SourceSelectionAuthority;
using sp::SourceSelectionUseOrigin;

namespace {


using Reason = sp::SourceAuthorityOutcomeReason;
using Status = sp::SelectionUpdateStatus;

// Callers must deal with `applied` and `unchanged` first, since reaching this with either is
// fatal. They sort out the accepted statuses with `>= Status::unchanged`, so each refusal listed
// here has to compare below `unchanged` in the enum.
sp::SourceAuthorityOutcomeReason stale_reason_for_status(Status status) {
  switch (status) {
    case Status::missing_snapshot: return Reason::missing_snapshot;
    case Status::missing_candidate: return Reason::missing_candidate;
    case Status::missing_evidence: return Reason::missing_evidence;
    case Status::missing_selection: return Reason::missing_selection;
    case Status::invalid_assessment_score: return Reason::invalid_assessment_score;
    case Status::invalid_supporting_sources: return Reason::invalid_supporting_sources;
    case Status::applied:
    case Status::unchanged: break;
  }
  fatal("internal error: entered unreachable code: accepted selection statuses do not have stale reasons");
}

using sp::SourceRevisionState;

// A row without an authority revision counts as revision 0, and one without a based-on revision
// counts as based on its own material. Material 7 with both columns empty gives authority 0, based
// on 7.
SourceRevisionState revision_state_of(const SourceResultStateRow& row) {
  return {row.source_id, row.material_revision, row.projection_revision, row.authority_revision.value_or(0),
          row.based_on_material_revision.value_or(row.material_revision)};
}

// A source with no stored row is a success holding an empty optional, which keeps it apart from a
// failed read.
Result<std::optional<SourceRevisionState>> load_source_revisions(AppState& state, std::string_view listing_id,
                                                                 SourceId source) {
  auto row = TRY(sp::load_source_result_state(*state.db, listing_id, source));
  if (!row) return std::optional<SourceRevisionState>();
  return std::optional<SourceRevisionState>(revision_state_of(*row));
}

// Without stored revisions both revision numbers are reported as 0. `authority_generation` is a
// different count: the sequence of the coordinator claim behind this request, which is filled in
// even when the update was refused.
sp::SourceMutationResponse build_use_origin_response(std::string_view listing_id, const SourceAuthorityToken& token,
                                                     const std::optional<SourceRevisionState>& revisions,
                                                     SourceFinalizeStatus status, std::optional<Reason> reason) {
  sp::SourceMutationResponse response;
  response.listing_id = std::string(listing_id);
  response.source_id = std::string(source_id_text(token.source_id));
  response.result_id = sp::partition_result_id(token.partition);
  response.partition = token.partition;
  response.authority_generation = token.sequence;
  response.authority_revision = revisions ? revisions->authority_revision : 0;
  response.projection_revision = revisions ? revisions->projection_revision : 0;
  response.status = status;
  response.reason = reason;
  response.projection = nullptr;
  return response;
}

// Loads what an observed use is judged against. A listing without availability data is treated as
// having no source available. The connection is acquired only after the two reads through
// `state.db`, so it is not held while they run.
Result<sp::SelectionAuthorityContext> load_cohort_context(AppState& state, const ListingId& listing_id) {
  auto availability = TRY(settings::load_listing_source_availability(*state.db, listing_id.view()));
  const auto keys = settings::source_auto_use_setting_keys();
  auto values = TRY(settings::load_automation_setting_values(*state.db, listing_id, keys));
  auto conn = TRY(state.db->acquire());
  return settings::load_selection_score_cohort(*conn, listing_id.view(), availability.value_or(settings::SourceAvailability{}),
                                               values);
}

}  // namespace

// Only an empty listing id, an unknown source or a failed read or write is returned as an error;
// other refusals are ordinary responses with a stale status. An empty `expected` turns the
// authority revision check off.
Result<sp::SourceMutationResponse> set_selection_use_origin(platform::AppHandle& app, AppState& state,
                                                            const ListingId& listing_id,
                                                            const sp::SourceResultSelectionUseOriginUpdate& update,
                                                            std::optional<std::int64_t> expected) {
  if (listing_id.empty()) return fail(ErrorKind::not_found, std::string(services::kListingNotFound));
  const auto source = parse_source_id(update.sourceId);
  if (!source) return fail("Unknown source result.");

  const SourceResultPartition scope = sp::normalize_candidate_key_for_source(*source, update.resultId);
  // The claim is made before waiting for any lock, so a later request can supersede this one while
  // it waits. The claim stands even if the update is refused further down.
  const SourceAuthorityToken token =
      source_coordinator::claim_source_authority(*state.source_coordinator, listing_id, scope, *source);
  auto write_lock = db::listing_write_lock(*state.listing_write_locks, listing_id);
  std::unique_lock listing_guard(*write_lock);
  auto answer = [&](const std::optional<SourceRevisionState>& revisions, SourceFinalizeStatus status,
                    std::optional<Reason> reason) {
    return build_use_origin_response(listing_id.view(), token, revisions, status, reason);
  };
  // For refusals made before the row has been loaded: reads the stored revisions at that point, so
  // that the caller still learns where the source stands.
  auto stale_with_stored = [&](Reason reason) -> Result<sp::SourceMutationResponse> {
    auto revisions = TRY(load_source_revisions(state, listing_id.view(), *source));
    return answer(revisions, SourceFinalizeStatus::stale, reason);
  };

  // No guard means the claim was superseded between claiming and getting here. While the guard is
  // held, the token's authority is settled for the evaluation and the write below.
  auto commit_guard = source_coordinator::lock_source_authority_token(token);
  if (!commit_guard) return stale_with_stored(Reason::authority_superseded);

  // An update that leaves out all three options is an observed use and not a refresh, so it takes
  // the strictest path: the source must be available and its auto-use gate open.
  const auto origin = update.useOrigin.value_or(SourceSelectionUseOrigin::observed);
  const bool refresh_only = update.assessmentRefreshOnly.value_or(false);
  const bool used = update.used.value_or(true);
  const bool observed = origin == SourceSelectionUseOrigin::observed;

  // Clearing a selection skips both checks, so a selection of a source that has since been turned
  // off can still be removed.
  if (used) {
    auto availability = TRY(settings::load_listing_source_availability(*state.db, listing_id.view()));
    if (!availability || !availability->contains(*source)) return stale_with_stored(Reason::source_disabled);
    // The auto-use gate applies to observed uses only. A user's own choice passes with the gate
    // closed, and so does a refresh of an assessment.
    if (observed && !refresh_only) {
      // The transaction writes nothing; it gives the gate reads one view of the database and is
      // closed at once, well before the write transaction begins.
      auto tx = TRY(db::Transaction::begin(*state.db));
      auto gates = TRY(settings::load_source_automation_gates_on_connection(tx.connection(), listing_id.view()));
      TRY(tx.commit());
      if (!settings::automation_gate_enabled(gates, settings::AutomationGateKind::auto_use, *source)) {
        return stale_with_stored(Reason::auto_use_disabled);
      }
    }
  }

  auto revisions = TRY(load_source_revisions(state, listing_id.view(), *source));
  // A missing row and a row without an authority revision both count as 0, so an expected 0
  // matches either. An expected 4 against a stored 5 is stale, and the response carries the 5.
  if (expected && *expected != (revisions ? revisions->authority_revision : 0)) {
    return answer(revisions, SourceFinalizeStatus::stale, Reason::authority_revision_changed);
  }

  auto row = TRY(sp::load_source_result_state(*state.db, listing_id.view(), *source));
  if (!row) return answer(std::nullopt, SourceFinalizeStatus::stale, Reason::missing_snapshot);
  // Taken from the same row as the snapshot, so the unchanged and stale answers below report the
  // revisions that the evaluation was made on.
  const std::optional<SourceRevisionState> stored = revision_state_of(*row);
  SourceResultSnapshot snapshot = TRY(sp::decode_state_snapshot(*row));

  // Only an observed use is measured against the score cohort. User choices and clears get the
  // empty context, which spares them the settings and score reads.
  const sp::SelectionAuthorityContext context =
      observed && used ? TRY(load_cohort_context(state, listing_id)) : sp::empty_selection_authority_context();
  const sp::SelectionUpdateEvaluation evaluation =
      sp::evaluate_source_selection_update(snapshot, *source, update, context);
  if (evaluation.status != Status::applied) {
    if (evaluation.status >= Status::unchanged) return answer(stored, SourceFinalizeStatus::unchanged, std::nullopt);
    return answer(stored, SourceFinalizeStatus::stale, stale_reason_for_status(evaluation.status));
  }

  // Must come before the split: `authority` is cut from the snapshot as it stands after the
  // evaluation and this step, and it is what gets written. With the order reversed, changes made
  // here would not reach the database.
  sp::promote_latest_claimed_selection(*state.source_coordinator, listing_id, *source, snapshot);
  const SourceSelectionAuthority authority = sp::split_source_selection_authority(snapshot).second;
  const auto mutations = sp::selection_match_override_mutations(*source, update.resultId, observed, used);

  sp::SourceFinalizeOptions options;
  // The revision check above ran outside the write transaction; the expected revision is handed on
  // to the finalising step inside it.
  options.expected_authority_revision = expected;
  options.event_type = used ? "selection_use_origin_updated" : "selection_use_origin_cleared";
  options.record_event = true;
  // Provenance is refreshed here for a change that is the user's, not for an observed one.
  options.refresh_provenance = !observed;
  options.announce_source_results = true;
  options.announce_listings = false;
  options.selection_mutation = true;
  options.rekey_selections = false;

  // A retry repeats the whole transaction. The match override and the authority are written
  // together, so neither is stored without the other. The lambdas only read their captured values
  // and move nothing out of them, so a second attempt starts from the same input as the first.
  const SourceResultRevisions written = TRY(db::run_write_with_retry([&] {
    return db::begin_immediate_write(*state.db, [&](db::Connection& conn) -> db::DbResult<SourceResultRevisions> {
      TRY(sp::set_source_match_override(conn, listing_id.view(), *source, mutations));
      return sp::finalize_source_selection_authority(conn, listing_id.view(), *source, authority, options);
    });
  }));
  // The source's commit lock is given up before anyone is notified, while the listing's write lock
  // stays held until the function returns.
  commit_guard->release();
  sp::notify_source_finalize_committed(app, listing_id, *source, written.projection_revision, options);
  // The answer is built from what the write returned and not from `stored`, which holds the
  // revisions from before it.
  SourceRevisionState after{std::string(source_id_text(*source)), written.material_revision,
                            written.projection_revision, written.authority_revision,
                            written.based_on_material_revision};
  return answer(after, SourceFinalizeStatus::applied, std::nullopt);
}

namespace {

// ---- set_source_result_selections_use_origin ----

struct SelectionWriteOutcome {
  // Kept as the request spelled it, because it may name no source at all; the response builder
  // parses it again and falls back to the trimmed, lower-cased text.
  std::string source_id;
  std::optional<std::string> result_id;
  SourceFinalizeStatus status = SourceFinalizeStatus::stale;
  std::optional<Reason> reason;
};

// What one applied update did, kept until its source has been committed, because the event written
// from it needs the revisions which that commit produces.
struct SelectionUseOriginChange {
  std::optional<double> assessment_score;
  std::vector<std::string> supporting_source_ids;
  std::optional<std::string> result_id;
  SourceSelectionUseOrigin use_origin = SourceSelectionUseOrigin::observed;
  bool assessment_refresh_only = false;
  bool used = true;
  bool selection_changed = false;
  bool evidence_changed = false;
};

// The result of one attempt, built from scratch each time so that a retry cannot count anything
// twice. Each update gets exactly one outcome, so `applied` plus `skipped` equals the number of
// updates. Outcomes are not in request order: refusals from the first pass come first, then the
// rest source by source.
struct SelectionBatchWrite {
  std::vector<SelectionWriteOutcome> outcomes;
  // The listing's inputs fingerprint after the writes, in the form the Auto Fill
  // plan snapshot stores, so a prepared plan can be compared with it.
  std::string input_signature;
  std::vector<SourceRevisionState> revisions;
  // Holds only the sources this batch wrote, whereas `revisions` is what the listing's revision
  // read returned. The notices are made from this map.
  std::map<SourceId, std::int64_t> projection_revisions;
  std::uint64_t applied = 0;
  std::uint64_t skipped = 0;
  std::uint64_t attempt_ms = 0;
  // The part of `attempt_ms` that passed before the transaction body began to run.
  std::uint64_t begin_wait_ms = 0;
};

// An absent flag means use, the same default as in the single update; likewise an absent origin
// means observed.
bool is_use(const sp::SourceResultSelectionUseOriginUpdate& u) { return u.used.value_or(true); }
bool is_observed(const sp::SourceResultSelectionUseOriginUpdate& u) {
  return u.useOrigin.value_or(SourceSelectionUseOrigin::observed) == SourceSelectionUseOrigin::observed;
}

// The event of one changed selection: the change and the revisions it left.
struct ChangeEventPayload {
  bool assessment_refresh_only = false;
  std::optional<double> assessment_score;
  std::int64_t authority_revision = 0;
  std::int64_t based_on_material_revision = 0;
  bool evidence_changed = false;
  std::int64_t material_revision = 0;
  std::int64_t projection_revision = 0;
  std::optional<std::string> result_id;
  bool selection_changed = false;
  std::vector<std::string> supporting_source_ids;
  SourceSelectionUseOrigin use_origin = SourceSelectionUseOrigin::observed;
};

}  // namespace
}  // namespace kerbonix::sources::selections

namespace kerbonix::records {
// A specialisation has to stand in a namespace enclosing the template, which is why the selections
// namespace is closed and reopened around it. It must also come before the first `encode` of the
// payload below, which would otherwise use the unspecialised template. A new payload member needs
// an entry here as well.
template <>
inline constexpr auto kFields<sources::selections::ChangeEventPayload> = fields(
    "ChangeEventPayload",
    field("assessment_refresh_only", &sources::selections::ChangeEventPayload::assessment_refresh_only),
    field("assessment_score", &sources::selections::ChangeEventPayload::assessment_score),
    field("authority_revision", &sources::selections::ChangeEventPayload::authority_revision),
    field("based_on_material_revision", &sources::selections::ChangeEventPayload::based_on_material_revision),
    field("evidence_changed", &sources::selections::ChangeEventPayload::evidence_changed),
    field("material_revision", &sources::selections::ChangeEventPayload::material_revision),
    field("projection_revision", &sources::selections::ChangeEventPayload::projection_revision),
    field("result_id", &sources::selections::ChangeEventPayload::result_id),
    field("selection_changed", &sources::selections::ChangeEventPayload::selection_changed),
    field("supporting_source_ids", &sources::selections::ChangeEventPayload::supporting_source_ids),
    field("use_origin", &sources::selections::ChangeEventPayload::use_origin));
}  // namespace kerbonix::records

namespace kerbonix::sources::selections {
namespace {

// The revisions are those of the source's single commit, so two changes to one source in a batch
// carry the same numbers. Designated initialisers have to follow the order in which the members
// are declared.
Json change_event_payload(const SelectionUseOriginChange& change, const SourceResultRevisions& revisions) {
  return records::encode(ChangeEventPayload{
      .assessment_refresh_only = change.assessment_refresh_only,
      .assessment_score = change.assessment_score,
      .authority_revision = revisions.authority_revision,
      .based_on_material_revision = revisions.based_on_material_revision,
      .evidence_changed = change.evidence_changed,
      .material_revision = revisions.material_revision,
      .projection_revision = revisions.projection_revision,
      .result_id = change.result_id,
      .selection_changed = change.selection_changed,
      .supporting_source_ids = change.supporting_source_ids,
      .use_origin = change.use_origin,
  });
}

std::string change_event_type(const SelectionUseOriginChange& change) {
  // The evidence event is for changes that left the selection itself alone. If both flags are set,
  // the event is named after the selection change, and `used` decides between updated and cleared.
  if (!change.selection_changed && change.evidence_changed) return "selection_evidence_updated";
  return change.used ? "selection_use_origin_updated" : "selection_use_origin_cleared";
}

// One write attempt of the batch: classify, evaluate source by source, write
// the changed authorities and their events, all in one BEGIN IMMEDIATE.
db::DbResult<SelectionBatchWrite> write_selection_use_origin_batch(
    AppState& state, const ListingId& listing_id, const std::vector<sp::SourceResultSelectionUseOriginUpdate>& updates,
    const std::vector<SourceScope>& current_scopes, const std::string& operation_timestamp) {
  const SteadyTime started = now_steady();
  SelectionBatchWrite out;
  auto written = db::begin_immediate_write(*state.db, [&](db::Connection& conn) -> db::DbResult<SelectionBatchWrite> {
    SelectionBatchWrite batch;
    // Measured on entry to the body, so it covers the wait for the immediate transaction to begin.
    batch.begin_wait_ms = elapsed_ms(started);
    // Availability, settings and scores are read on the transaction's own connection. BEGIN
    // IMMEDIATE already holds SQLite's write lock, so no other connection can change them between
    // these checks and the writes.
    auto availability = settings::query_listing_source_availability(conn, listing_id.view());
    if (!availability) return std::unexpected(db::db_error(std::move(availability.error())));
    const settings::SourceAvailability available = availability->value_or(settings::SourceAvailability{});

    sp::SelectionAuthorityContext context = sp::empty_selection_authority_context();
    std::optional<settings::SourceAutomationGates> gates;
    // A batch of nothing but clears and user choices skips these reads and keeps the empty
    // context. One observed use is enough to load them for the whole batch.
    if (std::ranges::any_of(updates, [](const auto& u) { return is_observed(u) && is_use(u); })) {
      const auto keys = settings::source_auto_use_setting_keys();
      auto values = settings::query_automation_setting_values(conn, listing_id.view(), keys);
      if (!values) return std::unexpected(db::db_error(std::move(values.error())));
      auto cohort = settings::load_selection_score_cohort(conn, listing_id.view(), available, *values);
      if (!cohort) return std::unexpected(db::db_error(std::move(cohort.error())));
      context = std::move(*cohort);
      gates = settings::build_source_automation_gates(*values, available);
    }

    // Keeps the sources in the order in which they first appear, which the map alone would lose.
    // Updates for ebay, discogs, ebay give ebay with the first and third, then discogs with the
    // second. The groups hold pointers into `updates`, which outlives them.
    std::vector<SourceId> group_order;
    std::map<SourceId, std::vector<const sp::SourceResultSelectionUseOriginUpdate*>> groups;
    auto refuse = [&](const sp::SourceResultSelectionUseOriginUpdate& u, Reason reason) {
      batch.outcomes.push_back({u.sourceId, u.resultId, SourceFinalizeStatus::stale, reason});
      ++batch.skipped;
    };
    // The first pass needs no snapshot. The first check that fails decides the reason, so an
    // update for a disabled source whose claim was also superseded is reported as
    // `source_disabled`.
    for (const auto& u : updates) {
      auto source = parse_source_id(u.sourceId);
      if (!source) {
        refuse(u, Reason::unsupported_source);
        continue;
      }
      if (is_use(u) && !available.contains(*source)) {
        refuse(u, Reason::source_disabled);
        continue;
      }
      // Has to be normalised exactly as it was for the claim, since the scope is looked up among
      // the claimed ones by equality; a different form would be refused as superseded.
      const SourceScope scope{*source, sp::normalize_candidate_key_for_source(*source, u.resultId)};
      if (std::ranges::find(current_scopes, scope) == current_scopes.end()) {
        refuse(u, Reason::authority_superseded);
        continue;
      }
      // Whenever the first three conditions hold, the gates were loaded above, because they
      // include the condition for loading them. If they were absent, the update would be refused
      // and not let through.
      if (is_observed(u) && is_use(u) && !u.assessmentRefreshOnly.value_or(false) &&
          (!gates || !settings::automation_gate_enabled(*gates, settings::AutomationGateKind::auto_use, *source))) {
        refuse(u, Reason::auto_use_disabled);
        continue;
      }
      if (!groups.contains(*source)) group_order.push_back(*source);
      groups[*source].push_back(&u);
    }

    // The updates of one source are evaluated in request order on one decoded snapshot, so a later
    // one sees what an earlier one applied, and the source is committed once for all of them.
    for (SourceId source : group_order) {
      const auto& group = groups[source];
      auto row = TRY(sp::fetch_source_result_state(conn, listing_id.view(), source));
      if (!row) {
        for (const auto* u : group) refuse(*u, Reason::source_results_missing);
        continue;
      }
      auto decoded = sp::decode_state_snapshot(*row);
      if (!decoded) return std::unexpected(db::db_error(std::move(decoded.error())));
      SourceResultSnapshot snapshot = std::move(*decoded);
      const std::int64_t stored_authority = row->authority_revision.value_or(0);

      std::vector<SelectionUseOriginChange> changes;
      for (const auto* u : group) {
        // Each update of the group is compared with the revision stored before the batch. With
        // revision 4 stored, two updates that both expect 4 pass, because the first does not raise
        // the number the second is checked against.
        if (u->expectedAuthorityRevision && *u->expectedAuthorityRevision != stored_authority) {
          refuse(*u, Reason::authority_revision_changed);
          continue;
        }
        const auto evaluation = sp::evaluate_source_selection_update(snapshot, source, *u, context);
        if (evaluation.status == Status::applied) {
          batch.outcomes.push_back({u->sourceId, u->resultId, SourceFinalizeStatus::applied, std::nullopt});
          ++batch.applied;
          SelectionUseOriginChange change;
          // If the evaluation found a score that authorises the change, the event records that
          // score and its sources. Otherwise it records the request's own score, with its
          // supporting sources reduced to sorted families, each once.
          if (evaluation.authorizing_score) {
            change.assessment_score = evaluation.authorizing_score->score;
            change.supporting_source_ids = evaluation.authorizing_score->supporting_source_ids;
          } else {
            change.assessment_score = u->assessmentScore;
            change.supporting_source_ids =
                sp::sorted_source_family_keys(u->supportingSourceIds.value_or(std::vector<std::string>{}));
          }
          change.result_id = u->resultId;
          change.use_origin = u->useOrigin.value_or(SourceSelectionUseOrigin::observed);
          change.assessment_refresh_only = u->assessmentRefreshOnly.value_or(false);
          change.used = is_use(*u);
          change.selection_changed = evaluation.selection_changed;
          change.evidence_changed = evaluation.evidence_changed;
          changes.push_back(std::move(change));
        } else if (evaluation.status >= Status::unchanged) {
          batch.outcomes.push_back({u->sourceId, u->resultId, SourceFinalizeStatus::unchanged, std::nullopt});
          ++batch.skipped;
        } else {
          batch.outcomes.push_back(
              {u->sourceId, u->resultId, SourceFinalizeStatus::stale, stale_reason_for_status(evaluation.status)});
          ++batch.skipped;
        }
      }
      // Without an applied change the source is neither committed nor given an event.
      if (changes.empty()) continue;
      // Runs once after all updates of the source and before the split, so that the committed
      // authority includes its effect.
      sp::promote_latest_claimed_selection(*state.source_coordinator, listing_id, source, snapshot);
      // Starts from the batch's operation time and the row's last update, not from the clock, so a
      // retried attempt works from the same time as the first.
      const std::string timestamp = sp::next_snapshot_updated_at(operation_timestamp, row->updated_at);
      const auto authority = sp::split_source_selection_authority(snapshot).second;
      const SourceResultRevisions revisions =
          TRY(sp::commit_source_selection_authority(conn, listing_id.view(), source, authority, timestamp));
      // One event for each applied update, written in the same transaction as the authority, so
      // that neither is stored without the other.
      for (const auto& change : changes) {
        TRY(sp::insert_listing_source_event(conn, listing_id.view(), source, change_event_type(change), snapshot.run_id,
                                            change_event_payload(change, revisions)));
      }
      batch.projection_revisions[source] = revisions.projection_revision;
    }
    // Computed after the writes and on the same connection, so the signatures take in changes that
    // are not yet committed. This also happens when nothing was applied.
    auto signatures = resolution::inputs::load_resolution_input_signatures_on_connection(
        resolution::inputs::signature_hash_memo(state), conn, listing_id.view());
    if (!signatures) return std::unexpected(db::db_error(std::move(signatures.error())));
    batch.input_signature = resolution::inputs::plan_snapshot_signature_text(*signatures);
    batch.revisions = TRY(sp::read_listing_source_revisions(conn, listing_id.view()));
    return batch;
  });
  if (!written) return written;
  out = std::move(*written);
  // Taken after the transaction call has returned, so the time includes the commit.
  // `begin_wait_ms` was measured from the same start.
  out.attempt_ms = elapsed_ms(started);
  return out;
}

}  // namespace

// Updates that cannot be applied do not fail the batch: the others are still written, and each
// refused one gets its own reason in the response. A database error that outlasts the retries
// fails the whole call, and nothing is written.
Result<sp::SourceResultSelectionsUseOriginResponse> set_selections_use_origin(
    platform::AppHandle& app, AppState& state, const ListingId& listing_id,
    const std::vector<sp::SourceResultSelectionUseOriginUpdate>& updates, std::int64_t ingress_epoch_ms,
    SteadyTime started) {
  sp::SourceResultSelectionsUseOriginResponse response;
  auto& timings = response.diagnostic_timings_ms;
  timings.native_ingress_epoch_ms = ingress_epoch_ms;
  if (listing_id.empty()) return fail(ErrorKind::not_found, std::string(services::kListingNotFound));
  // Ties a preparation to this exact set of updates. The lookup and the later promotion must be
  // given the same fingerprint, so it is computed once.
  const std::string request_fingerprint = sp::canonical_selection_updates_json(updates);

  std::vector<SourceAuthorityClaim> claims;
  // An update with an unknown source gets no claim but stays in the batch, where the write step
  // refuses it as unsupported.
  for (const auto& u : updates) {
    if (auto source = parse_source_id(u.sourceId)) {
      claims.push_back({sp::normalize_candidate_key_for_source(*source, u.resultId), *source});
    }
  }
  const SteadyTime claim_started = now_steady();
  SourceAuthorityClaimOutcome claimed;
  // With no claims, `claimed` stays empty: no commit locks are taken below and there are no
  // current scopes.
  if (!claims.empty()) {
    claimed = source_coordinator::claim_source_authorities(*state.source_coordinator, listing_id, claims);
  }
  timings.authority_claim_total = elapsed_ms(claim_started);
  timings.authority_claim_lock_wait = claimed.authority_claim_lock_wait_ms;
  timings.authority_source_commit_lock_wait = claimed.source_commit_lock_wait_ms;

  // A batch that puts a result to use prepares the listing's next Auto Fill
  // plan meanwhile, before any lock is taken; the transaction writes with the
  // preparation's time stamp, so the preparation can predict what it writes.
  const bool preparation_requested = std::ranges::any_of(
      updates, [](const auto& u) { return is_use(u) && !u.assessmentRefreshOnly.value_or(false); });
  std::optional<std::string> preparation_id;
  auto_fill::plan::SharedProposedPreparation preparation;
  if (preparation_requested) {
    auto started_id =
        auto_fill::plan::start_proposed_auto_fill_preparation(app.runtime(), state, listing_id, updates);
    // A preparation that cannot be started is no error for the batch. `preparation` then stays
    // empty, the current time serves as the operation time, and the promotion is asked for without
    // an id.
    if (started_id) {
      preparation_id = std::move(*started_id);
      preparation =
          auto_fill::plan::find_proposed_auto_fill_preparation(state, *preparation_id, listing_id.view(), request_fingerprint);
    }
  }
  const std::string operation_timestamp = preparation ? preparation->operation_timestamp : now_rfc3339();

  SelectionBatchWrite written;
  {
    const SteadyTime lock_started = now_steady();
    auto write_lock = db::listing_write_lock(*state.listing_write_locks, listing_id);
    std::unique_lock listing_guard(*write_lock);
    timings.listing_write_lock_wait = elapsed_ms(lock_started);

    // The coordinator's one order for holders of several commit locks.
    std::vector<SourceId> sources;
    // Several claims may belong to one source, as with two candidates of one Discogs result, but
    // they share its commit lock. It has to be taken once only, since a second acquire on the same
    // thread could wait on itself.
    for (const auto& token : claimed.tokens) {
      if (std::ranges::find(sources, token.source_id) == sources.end()) sources.push_back(token.source_id);
    }
    sort_source_ids_by_text(sources);
    const SteadyTime commit_started = now_steady();
    std::vector<SourceCommitGuard> commit_guards;
    for (SourceId source : sources) {
      // Any token of the source will do, as only its commit lock is needed. The search cannot
      // fail, because `sources` was built from these same tokens.
      auto token = std::ranges::find(claimed.tokens, source, &SourceAuthorityToken::source_id);
      commit_guards.push_back(SourceCommitGuard::acquire(token->commit_lock));
    }
    timings.selection_commit_boundary_lock_wait = elapsed_ms(commit_started);
    // Which claims still stand is decided only once all commit locks are held. A claim superseded
    // during the waits is absent from this list, and its update is refused as
    // `authority_superseded`.
    const std::vector<SourceScope> current = source_coordinator::current_authority_scopes(claimed.tokens);

    const SteadyTime retry_started = now_steady();
    // Each attempt reads and evaluates everything afresh, but the scopes and the operation time
    // stay fixed across retries. If the last attempt fails, the early return leaves the block and
    // its guards release the locks.
    written = TRY(db::run_write_with_retry([&] {
      return write_selection_use_origin_batch(state, listing_id, updates, current, operation_timestamp);
    }));
    timings.sqlite_retry_total = elapsed_ms(retry_started);
    // The commit locks go before the refresh is scheduled; the listing's write lock is held to the
    // end of the block.
    commit_guards.clear();

    if (written.applied != 0) {
      std::vector<sp::SourceNotice> notices;
      for (const auto& [source, revision] : written.projection_revisions) {
        notices.emplace_back(std::string(source_id_text(source)), revision);
      }
      sp::schedule_listing_provenance_refresh(app, state, listing_id, notices, {});
    }
  }

  response.requested = updates.size();
  response.applied = written.applied;
  response.skipped = written.skipped;
  // Entries follow the order of the write outcomes, not of the request, so a caller must match
  // them by source and result id and not by position.
  for (const auto& outcome : written.outcomes) {
    sp::SourceMutationResponse entry;
    entry.listing_id = listing_id.str();
    const auto source = parse_source_id(outcome.source_id);
    entry.source_id = source ? std::string(source_id_text(*source)) : ascii_lower(trim_unicode_whitespace(outcome.source_id));
    // Normalised as for the claim, so that the token lookup by partition finds the claim of this
    // update.
    entry.partition = source ? sp::normalize_candidate_key_for_source(*source, outcome.result_id)
                             : SourceResultPartition::results();
    entry.result_id = sp::partition_result_id(entry.partition);
    if (source) {
      auto token = std::ranges::find_if(claimed.tokens, [&](const SourceAuthorityToken& t) {
        return t.source_id == *source && t.partition == entry.partition;
      });
      if (token != claimed.tokens.end()) entry.authority_generation = token->sequence;
    }
    // These revisions were read after all writes of the batch, so even a refused or unchanged
    // entry reports its source's current numbers. An entry without a match keeps the response's
    // defaults.
    auto revisions = std::ranges::find_if(written.revisions, [&](const SourceRevisionState& r) {
      return ascii_lower(r.source_id) == ascii_lower(entry.source_id);
    });
    if (revisions != written.revisions.end()) {
      entry.authority_revision = revisions->authority_revision;
      entry.projection_revision = revisions->projection_revision;
    }
    entry.status = outcome.status;
    entry.reason = outcome.reason;
    entry.projection = nullptr;
    response.outcomes.push_back(std::move(entry));
  }

  const SteadyTime decision_started = now_steady();
  timings.auto_fill_preparation_lead = preparation ? elapsed_ms(preparation->started) : 0;
  if (!preparation_requested) {
    timings.auto_fill_preparation_status = "not_requested";
  } else if (std::ranges::any_of(response.outcomes,
                                 [](const auto& o) { return o.status == SourceFinalizeStatus::stale; })) {
    timings.auto_fill_preparation_status = "authority_unproven";
  } else if (auto_fill::plan::schedule_proposed_auto_fill_promotion(app.runtime(), state, listing_id.view(),
                                                                    request_fingerprint, preparation_id,
                                                                    written.input_signature, written.revisions)) {
    timings.auto_fill_preparation_status = "background_promotion_scheduled";
  } else {
    // Superseded, evicted or never started: the next plan builds its own.
    timings.auto_fill_preparation_status = "deferred_to_auto_fill_plan";
  }
  timings.auto_fill_plan_prepare = elapsed_ms(decision_started);
  timings.sqlite_successful_attempt = written.attempt_ms;
  timings.sqlite_begin_immediate_wait = written.begin_wait_ms;
  timings.native_response_ready_epoch_ms = epoch_ms_now();
  timings.backend_total = elapsed_ms(started);
  const std::uint64_t attributed = timings.authority_claim_total + timings.listing_write_lock_wait +
                                   timings.selection_commit_boundary_lock_wait + timings.sqlite_retry_total +
                                   timings.auto_fill_plan_prepare;
  // The subtraction is unsigned and would wrap below zero: parts adding up to 41 ms against a
  // total of 40 give 0. The separate lock wait and SQLite attempt times are left out of the sum
  // because the claim and retry totals already contain them.
  timings.backend_unattributed = attributed > timings.backend_total ? 0 : timings.backend_total - attributed;
  return response;
}


}  // namespace kerbonix::sources::selections
