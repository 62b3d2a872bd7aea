#include "commands/sources/source_selection_commands.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "auto_fill_plan/proposed_preparation.hpp"
#include "commands/sources/source_hydration.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "platform/app_handle.hpp"
#include "records/encode.hpp"
#include "resolution_inputs/input_signatures.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "settings/automation_setting_reads.hpp"
#include "settings/source_auto_use.hpp"
#include "settings/source_automation_gates.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "source_pipeline/listing_notifications.hpp"
#include "source_pipeline/provenance_refresh.hpp"
#include "source_pipeline/selection_evaluation.hpp"
#include "source_pipeline/source_authority.hpp"
#include "source_pipeline/source_finalize.hpp"
#include "source_pipeline/source_match_overrides.hpp"
#include "source_pipeline/source_responses.hpp"
#include "source_pipeline/source_selection_helpers.hpp"
#include "source_pipeline/source_result_keys.hpp"
#include "source_pipeline/source_result_store.hpp"
#include "source_pipeline/source_selection_keys.hpp"

namespace kerbonix::commands {

namespace sp = source_pipeline;
using sp::SourceFinalizeStatus;
using sp::SourceResultRevisions;
using sp::SourceResultSnapshot;
using sp::SourceResultStateRow;
using sp::SourceSelection;
using sp::SourceSelectionAuthority;
using sp::SourceSelectionClearScope;
using sp::SourceSelectionUseOrigin;

namespace {

constexpr std::string_view kListingNotFoundRefresh = "Listing not found. Refresh the list.";

using Reason = sp::SourceAuthorityOutcomeReason;
using Status = sp::SelectionUpdateStatus;

// Whole milliseconds, rounded down; a clock that went backwards reads 0.
std::uint64_t elapsed_ms(SteadyTime since) {
  auto d = std::chrono::floor<std::chrono::milliseconds>(now_steady() - since).count();
  return d < 0 ? 0 : static_cast<std::uint64_t>(d);
}

// Rounded down, also before 1970, so an instant never reads later than it was.
std::int64_t epoch_ms() {
  return std::chrono::floor<std::chrono::milliseconds>(now_utc().time_since_epoch()).count();
}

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

SourceRevisionState revision_state_of(const SourceResultStateRow& row) {
  return {row.source_id, row.material_revision, row.projection_revision, row.authority_revision.value_or(0),
          row.based_on_material_revision.value_or(row.material_revision)};
}

Result<std::optional<SourceRevisionState>> load_source_revisions(AppState& state, std::string_view listing_id,
                                                                 SourceId source) {
  auto row = TRY(sp::load_source_result_state(*state.db, listing_id, source));
  if (!row) return std::optional<SourceRevisionState>();
  return std::optional<SourceRevisionState>(revision_state_of(*row));
}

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

Result<sp::SelectionAuthorityContext> load_cohort_context(AppState& state, std::string_view listing_id) {
  auto availability = TRY(settings::load_listing_source_availability(*state.db, listing_id));
  const auto keys = settings::source_auto_use_setting_keys();
  auto values = TRY(settings::load_automation_setting_values(*state.db, listing_id, keys));
  auto conn = TRY(state.db->acquire());
  return settings::load_selection_score_cohort(*conn, listing_id, availability.value_or(settings::SourceAvailability{}),
                                               values);
}

// ---- set_source_result_selection_use_origin ----

Result<Json> set_source_result_selection_use_origin(services::CommandContext& ctx) {
  sp::SourceResultSelectionUseOriginUpdate update;
  update.sourceId = TRY(services::arg<std::string>(ctx, "sourceId"));
  const std::string listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  update.resultId = TRY(services::optional_arg<std::string>(ctx, "resultId"));
  update.useOrigin = TRY(services::optional_arg<SourceSelectionUseOrigin>(ctx, "useOrigin"));
  update.assessmentScore = TRY(services::optional_arg<double>(ctx, "assessmentScore"));
  update.supportingSourceIds = TRY(services::optional_arg<std::vector<std::string>>(ctx, "supportingSourceIds"));
  update.assessmentRefreshOnly = TRY(services::optional_arg<bool>(ctx, "assessmentRefreshOnly"));
  update.used = TRY(services::optional_arg<bool>(ctx, "used"));
  update.clearScope = TRY(services::optional_arg<SourceSelectionClearScope>(ctx, "clearScope"));
  const auto expected = TRY(services::optional_arg<std::int64_t>(ctx, "expectedAuthorityRevision"));
  AppState& state = *TRY(ctx.state());

  if (listing_id.empty()) return fail(ErrorKind::not_found, std::string(kListingNotFoundRefresh));
  const auto source = parse_source_id(update.sourceId);
  if (!source) return fail("Unknown source result.");

  const SourceResultPartition scope = sp::normalize_candidate_key_for_source(*source, update.resultId);
  const SourceAuthorityToken token =
      source_coordinator::claim_source_authority(*state.source_coordinator, listing_id, scope, *source);
  auto write_lock = db::listing_write_lock(*state.listing_write_locks, listing_id);
  std::unique_lock listing_guard(*write_lock);
  auto answer = [&](const std::optional<SourceRevisionState>& revisions, SourceFinalizeStatus status,
                    std::optional<Reason> reason) {
    return records::encode(build_use_origin_response(listing_id, token, revisions, status, reason));
  };
  auto stale_with_stored = [&](Reason reason) -> Result<Json> {
    auto revisions = TRY(load_source_revisions(state, listing_id, *source));
    return answer(revisions, SourceFinalizeStatus::stale, reason);
  };

  auto commit_guard = source_coordinator::lock_source_authority_token(token);
  if (!commit_guard) return stale_with_stored(Reason::authority_superseded);

  const auto origin = update.useOrigin.value_or(SourceSelectionUseOrigin::observed);
  const bool refresh_only = update.assessmentRefreshOnly.value_or(false);
  const bool used = update.used.value_or(true);
  const bool observed = origin == SourceSelectionUseOrigin::observed;

  if (used) {
    auto availability = TRY(settings::load_listing_source_availability(*state.db, listing_id));
    if (!availability || !availability->contains(*source)) return stale_with_stored(Reason::source_disabled);
    if (observed && !refresh_only) {
      auto tx = TRY(db::Transaction::begin(*state.db));
      auto gates = TRY(settings::load_source_automation_gates_on_connection(tx.connection(), listing_id));
      TRY(tx.commit());
      if (!settings::automation_gate_enabled(gates, settings::AutomationGateKind::auto_use, *source)) {
        return stale_with_stored(Reason::auto_use_disabled);
      }
    }
  }

  auto revisions = TRY(load_source_revisions(state, listing_id, *source));
  if (expected && *expected != (revisions ? revisions->authority_revision : 0)) {
    return answer(revisions, SourceFinalizeStatus::stale, Reason::authority_revision_changed);
  }

  auto row = TRY(sp::load_source_result_state(*state.db, listing_id, *source));
  if (!row) return answer(std::nullopt, SourceFinalizeStatus::stale, Reason::missing_snapshot);
  const std::optional<SourceRevisionState> stored = revision_state_of(*row);
  SourceResultSnapshot snapshot = TRY(sp::decode_state_snapshot(*row));

  const sp::SelectionAuthorityContext context =
      observed && used ? TRY(load_cohort_context(state, listing_id)) : sp::empty_selection_authority_context();
  const sp::SelectionUpdateEvaluation evaluation =
      sp::evaluate_source_selection_update(snapshot, *source, update, context);
  if (evaluation.status != Status::applied) {
    if (evaluation.status >= Status::unchanged) return answer(stored, SourceFinalizeStatus::unchanged, std::nullopt);
    return answer(stored, SourceFinalizeStatus::stale, stale_reason_for_status(evaluation.status));
  }

  sp::promote_latest_claimed_selection(*state.source_coordinator, listing_id, *source, snapshot);
  const SourceSelectionAuthority authority = sp::split_source_selection_authority(snapshot).second;
  const auto mutations = sp::selection_match_override_mutations(*source, update.resultId, observed, used);

  sp::SourceFinalizeOptions options;
  options.expected_authority_revision = expected;
  options.event_type = used ? "selection_use_origin_updated" : "selection_use_origin_cleared";
  options.record_event = true;
  options.refresh_provenance = !observed;
  options.announce_source_results = true;
  options.announce_listings = false;
  options.selection_mutation = true;
  options.rekey_selections = false;

  const SourceResultRevisions written = TRY(db::run_write_with_retry([&] {
    return db::begin_immediate_write(*state.db, [&](db::Connection& conn) -> db::DbResult<SourceResultRevisions> {
      TRY(sp::set_source_match_override(conn, listing_id, *source, mutations));
      return sp::finalize_source_selection_authority(conn, listing_id, *source, authority, options);
    });
  }));
  commit_guard->release();
  sp::notify_source_finalize_committed(ctx.app(), listing_id, *source, written.projection_revision, options);
  SourceRevisionState after{std::string(source_id_text(*source)), written.material_revision,
                            written.projection_revision, written.authority_revision,
                            written.based_on_material_revision};
  return answer(after, SourceFinalizeStatus::applied, std::nullopt);
}

// ---- set_source_result_selections_use_origin ----

struct SelectionWriteOutcome {
  std::string source_id;
  std::optional<std::string> result_id;
  SourceFinalizeStatus status = SourceFinalizeStatus::stale;
  std::optional<Reason> reason;
};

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

struct SelectionBatchWrite {
  std::vector<SelectionWriteOutcome> outcomes;
  // The listing's inputs fingerprint after the writes, in the form the Auto Fill
  // plan snapshot stores, so a prepared plan can be compared with it.
  std::string input_signature;
  std::vector<SourceRevisionState> revisions;
  std::map<SourceId, std::int64_t> projection_revisions;
  std::uint64_t applied = 0;
  std::uint64_t skipped = 0;
  std::uint64_t attempt_ms = 0;
  std::uint64_t begin_wait_ms = 0;
};

bool is_use(const sp::SourceResultSelectionUseOriginUpdate& u) { return u.used.value_or(true); }
bool is_observed(const sp::SourceResultSelectionUseOriginUpdate& u) {
  return u.useOrigin.value_or(SourceSelectionUseOrigin::observed) == SourceSelectionUseOrigin::observed;
}

Json change_event_payload(const SelectionUseOriginChange& change, const SourceResultRevisions& revisions) {
  Json payload = Json::object();
  payload["assessment_refresh_only"] = change.assessment_refresh_only;
  payload["assessment_score"] = change.assessment_score ? Json(*change.assessment_score) : Json(nullptr);
  payload["authority_revision"] = revisions.authority_revision;
  payload["based_on_material_revision"] = revisions.based_on_material_revision;
  payload["evidence_changed"] = change.evidence_changed;
  payload["material_revision"] = revisions.material_revision;
  payload["projection_revision"] = revisions.projection_revision;
  payload["result_id"] = change.result_id ? Json(*change.result_id) : Json(nullptr);
  payload["selection_changed"] = change.selection_changed;
  payload["supporting_source_ids"] = change.supporting_source_ids;
  payload["use_origin"] = change.use_origin == SourceSelectionUseOrigin::observed ? "observed" : "manual";
  return payload;
}

std::string change_event_type(const SelectionUseOriginChange& change) {
  if (!change.selection_changed && change.evidence_changed) return "selection_evidence_updated";
  return change.used ? "selection_use_origin_updated" : "selection_use_origin_cleared";
}

// One write attempt of the batch: classify, evaluate source by source, write
// the changed authorities and their events, all in one BEGIN IMMEDIATE.
db::DbResult<SelectionBatchWrite> write_selection_use_origin_batch(
    AppState& state, const std::string& listing_id, const std::vector<sp::SourceResultSelectionUseOriginUpdate>& updates,
    const std::vector<SourceScope>& current_scopes, const std::string& operation_timestamp) {
  const SteadyTime started = now_steady();
  SelectionBatchWrite out;
  auto written = db::begin_immediate_write(*state.db, [&](db::Connection& conn) -> db::DbResult<SelectionBatchWrite> {
    SelectionBatchWrite batch;
    batch.begin_wait_ms = elapsed_ms(started);
    auto availability = settings::query_listing_source_availability(conn, listing_id);
    if (!availability) return std::unexpected(db::layer_error(availability.error()));
    const settings::SourceAvailability available = availability->value_or(settings::SourceAvailability{});

    sp::SelectionAuthorityContext context = sp::empty_selection_authority_context();
    std::optional<settings::SourceAutomationGates> gates;
    if (std::ranges::any_of(updates, [](const auto& u) { return is_observed(u) && is_use(u); })) {
      const auto keys = settings::source_auto_use_setting_keys();
      auto values = settings::query_automation_setting_values(conn, listing_id, keys);
      if (!values) return std::unexpected(db::layer_error(values.error()));
      auto cohort = settings::load_selection_score_cohort(conn, listing_id, available, *values);
      if (!cohort) return std::unexpected(db::layer_error(cohort.error()));
      context = std::move(*cohort);
      gates = settings::build_source_automation_gates(*values, available);
    }

    std::vector<SourceId> group_order;
    std::map<SourceId, std::vector<const sp::SourceResultSelectionUseOriginUpdate*>> groups;
    auto refuse = [&](const sp::SourceResultSelectionUseOriginUpdate& u, Reason reason) {
      batch.outcomes.push_back({u.sourceId, u.resultId, SourceFinalizeStatus::stale, reason});
      ++batch.skipped;
    };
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
      const SourceScope scope{*source, sp::normalize_candidate_key_for_source(*source, u.resultId)};
      if (std::ranges::find(current_scopes, scope) == current_scopes.end()) {
        refuse(u, Reason::authority_superseded);
        continue;
      }
      if (is_observed(u) && is_use(u) && !u.assessmentRefreshOnly.value_or(false) &&
          (!gates || !settings::automation_gate_enabled(*gates, settings::AutomationGateKind::auto_use, *source))) {
        refuse(u, Reason::auto_use_disabled);
        continue;
      }
      if (!groups.contains(*source)) group_order.push_back(*source);
      groups[*source].push_back(&u);
    }

    for (SourceId source : group_order) {
      const auto& group = groups[source];
      auto row = TRY(sp::fetch_source_result_state(conn, listing_id, source));
      if (!row) {
        for (const auto* u : group) refuse(*u, Reason::source_results_missing);
        continue;
      }
      auto decoded = sp::decode_state_snapshot(*row);
      if (!decoded) return std::unexpected(db::layer_error(decoded.error()));
      SourceResultSnapshot snapshot = std::move(*decoded);
      const std::int64_t stored_authority = row->authority_revision.value_or(0);

      std::vector<SelectionUseOriginChange> changes;
      for (const auto* u : group) {
        if (u->expectedAuthorityRevision && *u->expectedAuthorityRevision != stored_authority) {
          refuse(*u, Reason::authority_revision_changed);
          continue;
        }
        const auto evaluation = sp::evaluate_source_selection_update(snapshot, source, *u, context);
        if (evaluation.status == Status::applied) {
          batch.outcomes.push_back({u->sourceId, u->resultId, SourceFinalizeStatus::applied, std::nullopt});
          ++batch.applied;
          SelectionUseOriginChange change;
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
      if (changes.empty()) continue;
      sp::promote_latest_claimed_selection(*state.source_coordinator, listing_id, source, snapshot);
      const std::string timestamp = sp::next_snapshot_updated_at(operation_timestamp, row->updated_at);
      const auto authority = sp::split_source_selection_authority(snapshot).second;
      const SourceResultRevisions revisions =
          TRY(sp::commit_source_selection_authority(conn, listing_id, source, authority, timestamp));
      for (const auto& change : changes) {
        TRY(sp::insert_listing_source_event(conn, listing_id, source, change_event_type(change), snapshot.run_id,
                                            change_event_payload(change, revisions)));
      }
      batch.projection_revisions[source] = revisions.projection_revision;
    }
    auto signatures = resolution_inputs::load_resolution_input_signatures_on_connection(conn, listing_id);
    if (!signatures) return std::unexpected(db::layer_error(signatures.error()));
    batch.input_signature = resolution_inputs::plan_snapshot_signature_text(*signatures);
    batch.revisions = TRY(sp::read_listing_source_revisions(conn, listing_id));
    return batch;
  });
  if (!written) return written;
  out = std::move(*written);
  out.attempt_ms = elapsed_ms(started);
  return out;
}

Result<Json> set_source_result_selections_use_origin(services::CommandContext& ctx) {
  const SteadyTime started = now_steady();
  sp::SourceResultSelectionsUseOriginResponse response;
  auto& timings = response.diagnostic_timings_ms;
  timings.native_ingress_epoch_ms = epoch_ms();
  const std::string listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  const auto updates = TRY(services::arg<std::vector<sp::SourceResultSelectionUseOriginUpdate>>(ctx, "selections"));
  AppState& state = *TRY(ctx.state());
  if (listing_id.empty()) return fail(ErrorKind::not_found, std::string(kListingNotFoundRefresh));
  const std::string request_fingerprint = sp::canonical_selection_updates_json(updates);

  std::vector<SourceAuthorityClaim> claims;
  for (const auto& u : updates) {
    if (auto source = parse_source_id(u.sourceId)) {
      claims.push_back({sp::normalize_candidate_key_for_source(*source, u.resultId), *source});
    }
  }
  const SteadyTime claim_started = now_steady();
  SourceAuthorityClaimOutcome claimed;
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
  auto_fill_plan::SharedProposedPreparation preparation;
  if (preparation_requested) {
    auto started_id =
        auto_fill_plan::start_proposed_auto_fill_preparation(ctx.app().runtime(), state, listing_id, updates);
    if (started_id) {
      preparation_id = std::move(*started_id);
      preparation =
          auto_fill_plan::find_proposed_auto_fill_preparation(*preparation_id, listing_id, request_fingerprint);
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
    for (const auto& token : claimed.tokens) {
      if (std::ranges::find(sources, token.source_id) == sources.end()) sources.push_back(token.source_id);
    }
    sort_source_ids_by_text(sources);
    const SteadyTime commit_started = now_steady();
    std::vector<SourceCommitGuard> commit_guards;
    for (SourceId source : sources) {
      auto token = std::ranges::find(claimed.tokens, source, &SourceAuthorityToken::source_id);
      commit_guards.push_back(SourceCommitGuard::acquire(token->commit_lock));
    }
    timings.selection_commit_boundary_lock_wait = elapsed_ms(commit_started);
    const std::vector<SourceScope> current = source_coordinator::current_authority_scopes(claimed.tokens);

    const SteadyTime retry_started = now_steady();
    written = TRY(db::run_write_with_retry([&] {
      return write_selection_use_origin_batch(state, listing_id, updates, current, operation_timestamp);
    }));
    timings.sqlite_retry_total = elapsed_ms(retry_started);
    commit_guards.clear();

    if (written.applied != 0) {
      std::vector<sp::SourceNotice> notices;
      for (const auto& [source, revision] : written.projection_revisions) {
        notices.emplace_back(std::string(source_id_text(source)), revision);
      }
      sp::schedule_listing_provenance_refresh(ctx.app(), state, listing_id, notices, {});
    }
  }

  response.requested = updates.size();
  response.applied = written.applied;
  response.skipped = written.skipped;
  for (const auto& outcome : written.outcomes) {
    sp::SourceMutationResponse entry;
    entry.listing_id = listing_id;
    const auto source = parse_source_id(outcome.source_id);
    entry.source_id = source ? std::string(source_id_text(*source)) : ascii_lower(trim_unicode_whitespace(outcome.source_id));
    entry.partition = source ? sp::normalize_candidate_key_for_source(*source, outcome.result_id)
                             : SourceResultPartition::results();
    entry.result_id = sp::partition_result_id(entry.partition);
    if (source) {
      auto token = std::ranges::find_if(claimed.tokens, [&](const SourceAuthorityToken& t) {
        return t.source_id == *source && t.partition == entry.partition;
      });
      if (token != claimed.tokens.end()) entry.authority_generation = token->sequence;
    }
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
  } else if (auto_fill_plan::schedule_proposed_auto_fill_promotion(ctx.app().runtime(), state, listing_id,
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
  timings.native_response_ready_epoch_ms = epoch_ms();
  timings.backend_total = elapsed_ms(started);
  const std::uint64_t attributed = timings.authority_claim_total + timings.listing_write_lock_wait +
                                   timings.selection_commit_boundary_lock_wait + timings.sqlite_retry_total +
                                   timings.auto_fill_plan_prepare;
  timings.backend_unattributed = attributed > timings.backend_total ? 0 : timings.backend_total - attributed;
  return records::encode(response);
}

// ---- hydrate_listing_source_selection_authority ----

Result<Json> hydrate_listing_source_selection_authority(services::CommandContext& ctx) {
  const std::string listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  AppState& state = *TRY(ctx.state());
  auto hydration = TRY(hydrate_source_selection_authority(*state.db, listing_id));
  return sp::source_authority_hydration_to_json(hydration);
}

// ---- supersede_source_material_operation ----

bool lane_allowed(const SourceMaterialLane& lane, SourceId source) {
  using Kind = SourceMaterialLane::Kind;
  switch (lane.kind) {
    case Kind::analysis:
    case Kind::item_specifics: return source == SourceId::kerboai;
    case Kind::category: return source == SourceId::ebay;
    case Kind::discogs_lot: return source == SourceId::discogs;
    case Kind::results: return source != SourceId::kerboai;
  }
  return false;
}

Result<Json> supersede_source_material_operation(services::CommandContext& ctx) {
  const std::string listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  const std::string source_arg = TRY(services::arg<std::string>(ctx, "sourceId"));
  const auto lane_arg = TRY(services::optional_arg<std::string>(ctx, "lane"));
  const auto lot_index = TRY(services::optional_arg<std::int64_t>(ctx, "lotIndex"));
  AppState& state = *TRY(ctx.state());

  const auto source = parse_source_id(source_arg);
  if (!source) return fail("Unsupported source id: " + std::string(trim_unicode_whitespace(source_arg)));
  SourceMaterialLane lane;
  if (lane_arg && ascii_lower(trim_unicode_whitespace(*lane_arg)) == "discogs_lot") {
    if (!lot_index) return fail("A Discogs lot index is required.");
    if (*lot_index < 0) return fail("Invalid Discogs lot index.");
    lane = SourceMaterialLane::discogs_lot(*lot_index);
  } else if (lane_arg) {
    if (lot_index) return fail("A lot index is valid only for Discogs lot material.");
    auto parsed = sp::parse_source_lane(*lane_arg);
    if (!parsed) return fail("Unsupported source material lane: " + std::string(trim_unicode_whitespace(*lane_arg)));
    lane = *parsed;
  } else {
    if (lot_index) return fail("A Discogs lot material lane is required with a lot index.");
    lane = *source == SourceId::kerboai ? SourceMaterialLane::analysis() : SourceMaterialLane::results();
  }
  if (!lane_allowed(lane, *source)) {
    return fail("Source material lane '" + std::string(source_material_lane_text(lane)) + "' is not supported for '" +
                std::string(source_id_text(*source)) + "'.");
  }
  (void)source_coordinator::begin_source_material_operation(*state.source_coordinator, listing_id, *source, lane);
  return Json(nullptr);
}

// ---- supersede_source_authority_claims ----

Result<Json> supersede_source_authority_claims(services::CommandContext& ctx) {
  const std::int64_t ingress = epoch_ms();
  const SteadyTime started = now_steady();
  const std::string listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  const auto requests = TRY(services::arg<std::vector<sp::SourceAuthoritySupersedeClaimRequest>>(ctx, "claims"));
  AppState& state = *TRY(ctx.state());
  if (listing_id.empty()) return fail(ErrorKind::not_found, std::string(kListingNotFoundRefresh));

  sp::SourceAuthoritySupersedeResponse response;
  response.listing_id = listing_id;
  std::vector<SourceAuthorityClaim> claims;
  for (const auto& request : requests) {
    const auto source = parse_source_id(request.sourceId);
    if (!source) return fail("Unsupported source id: " + std::string(trim_unicode_whitespace(request.sourceId)));
    if (request.lotIndex && *request.lotIndex < 0) return fail("Invalid Discogs lot index.");
    SourceResultPartition partition = SourceResultPartition::results();
    if (*source == SourceId::discogs) {
      std::optional<sp::DiscogsLotCandidateKey> lot_key;
      std::optional<std::string> key;
      if (request.resultId) {
        lot_key = sp::parse_discogs_lot_candidate_key(*request.resultId);
        if (lot_key) {
          if (request.lotIndex && *request.lotIndex != lot_key->lot_index) {
            return fail("Discogs lot scope does not match the result id.");
          }
          key = lot_key->candidate_key;
        } else {
          key = sp::normalize_source_result_id(SourceId::discogs, *request.resultId);
        }
      }
      if (request.lotIndex) {
        partition = key ? SourceResultPartition::discogs_lot_candidate(*request.lotIndex, *key)
                        : SourceResultPartition::discogs_lot(*request.lotIndex);
      } else if (lot_key) {
        partition = SourceResultPartition::discogs_lot_candidate(lot_key->lot_index, lot_key->candidate_key);
      } else if (key) {
        partition = SourceResultPartition::candidate(*key);
      }
    } else if (request.resultId) {
      if (auto key = sp::normalize_source_result_id(*source, *request.resultId)) {
        partition = SourceResultPartition::candidate(*key);
      }
    }
    claims.push_back({std::move(partition), *source});
    response.claims.push_back({std::string(source_id_text(*source)), request.resultId, request.lotIndex});
  }
  auto outcome = source_coordinator::claim_source_authorities(*state.source_coordinator, listing_id, claims);
  sp::SourceAuthoritySupersedeTimings timings;
  timings.backend_total = elapsed_ms(started);
  timings.authority_claim_lock_wait = outcome.authority_claim_lock_wait_ms;
  timings.source_commit_lock_wait = outcome.source_commit_lock_wait_ms;
  timings.native_ingress_epoch_ms = ingress;
  timings.native_response_ready_epoch_ms = epoch_ms();
  response.diagnostic_timings_ms = timings;
  return sp::source_authority_supersede_response_to_json(response);
}

}  // namespace

void register_source_selection_commands(services::CommandTable& table) {
  table.add("set_source_result_selection_use_origin", set_source_result_selection_use_origin);
  table.add("set_source_result_selections_use_origin", set_source_result_selections_use_origin);
  table.add("hydrate_listing_source_selection_authority", hydrate_listing_source_selection_authority);
  table.add("supersede_source_material_operation", supersede_source_material_operation);
  table.add("supersede_source_authority_claims", supersede_source_authority_claims);
}

}  // namespace kerbonix::commands
