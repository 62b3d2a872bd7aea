#include "sources/discogs/apply_match.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <utility>

#include "core/clock.hpp"
#include "core/unicode_case.hpp"
#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "listings/listing.hpp"
#include "listings/template_record.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "settings/source_automation_gates.hpp"
#include "sources/discogs/discogs_listing_store.hpp"
#include "sources/discogs/discogs_preview_lookup.hpp"
#include "sources/discogs/lot_entries.hpp"
#include "sources/discogs/match_outcome.hpp"
#include "sources/discogs/match_summaries.hpp"
#include "sources/discogs/source_snapshot.hpp"
#include "sources/discogs/work_items.hpp"
#include "sources/pipeline/finalize_options.hpp"
#include "sources/pipeline/material_commit.hpp"
#include "sources/pipeline/source_match_mutations.hpp"
#include "sources/pipeline/source_match_overrides.hpp"
#include "sources/pipeline/source_result_keys.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "sources/pipeline/source_selection_helpers.hpp"
#include "templates/template_store.hpp"
#include "services/not_found.hpp"

namespace kerbonix::sources::discogs {

namespace discogs_apply_match_detail {

using pipeline::SourceFinalizeStatus;
using pipeline::SourceSelectionUseOrigin;

// Records fetched at the same time.
inline constexpr std::size_t kFetchChunk = 4;

Result<listings::Listing> read_listing(db::Pool& pool, const ListingId& listing_id) {
  const auto row = TRY(db::pool_query_one(pool, "SELECT * FROM listings WHERE id = ?1", listing_id.str()));
  if (!row) return fail(ErrorKind::not_found, std::string(services::kListingNotFound));
  return listings::decode_listing_row(*row);
}

// What the scope holds now: the listing's summary, or the lot item's.
std::optional<Json> stored_scope_value(std::optional<std::int64_t> lot_index,
                                       const std::optional<std::string>& summary_text,
                                       const std::optional<std::string>& lot_text) {
  if (!lot_index) return parse_optional_json_value(summary_text);
  return lot_entry_summary(lot_entry_for_index(parse_optional_json_list(lot_text), *lot_index));
}

// The record a fetch asks for: only its id and kind.
DiscogsCandidate fetch_candidate_of(const DiscogsMatchInput& input, std::string kind) {
  DiscogsCandidate candidate;
  candidate.id = input.id;
  candidate.kind = std::move(kind);
  return candidate;
}

// Fetches the kept work items four at a time, holding no lock; each chunk is
// awaited in order and the first failure ends the work before the next chunk
// starts.
Result<std::vector<DiscogsWorkItemResult>> fetch_records(db::Pool& pool,
                                                         std::span<const DiscogsCandidate> work_items,
                                                         std::span<const std::size_t> kept) {
  std::vector<DiscogsWorkItemResult> fetched;
  fetched.reserve(kept.size());
  for (std::size_t start = 0; start < kept.size(); start += kFetchChunk) {
    const std::size_t count = std::min(kFetchChunk, kept.size() - start);
    auto answers = spawn_discogs_work_item_summaries(pool, work_items, kept.subspan(start, count));
    for (auto& answer : answers) {
      if (!answer) return fail(std::move(answer.error()));
      fetched.push_back(std::move(answer));
    }
  }
  return fetched;
}

// {"master", "release"}: the fetched documents, null where there is none.
Json raw_documents(const DiscogsListingSearchResult& fetched) {
  Json raw = Json::object();
  raw["master"] = fetched.master ? *fetched.master : Json(nullptr);
  raw["release"] = fetched.release ? *fetched.release : Json(nullptr);
  return raw;
}

Result<DiscogsSourceState> load_state(db::Pool& pool, const ListingId& listing_id,
                                      std::optional<std::int64_t> lot_index, SourceFinalizeStatus status) {
  if (lot_index) return load_discogs_lot_source_state(pool, listing_id.str(), *lot_index, status);
  return load_discogs_source_state(pool, listing_id.str(), status);
}

// One receipt per operation: `status` for the current ones, "stale" for every other.
std::vector<pipeline::SourceMutationResponse> operation_receipts(const std::vector<SourceCandidateOperation>& operations,
                                                                 std::span<const std::size_t> current_positions,
                                                                 const pipeline::SourceResultRevisions& revisions,
                                                                 SourceFinalizeStatus status) {
  pipeline::LotApplyInputs inputs;
  inputs.entries = operations;
  for (const std::size_t position : current_positions) inputs.written_lots.insert(static_cast<std::int64_t>(position));
  inputs.status = status;
  inputs.revisions = revisions;
  return pipeline::build_lot_entry_responses(inputs);
}

// Every operation answered "stale" with what is stored: the call was overtaken
// and wrote nothing.
Result<DiscogsApplyResult> stale_result(db::Pool& pool, const ListingId& listing_id,
                                        std::optional<std::int64_t> lot_index,
                                        const std::vector<SourceCandidateOperation>& operations) {
  DiscogsSourceState stored = TRY(load_state(pool, listing_id, lot_index, SourceFinalizeStatus::stale));
  DiscogsApplyResult result;
  result.revisions = discogs_state_revisions(stored);
  result.status = SourceFinalizeStatus::stale;
  result.receipts = operation_receipts(operations, {}, result.revisions, SourceFinalizeStatus::stale);
  result.projection = std::move(stored.response.projection);
  return result;
}

// One applied record: its outcome and the texts its columns take.
struct AppliedRecord {
  Json outcome;
  Json raw;
  std::string match_text;
};

}  // namespace discogs_apply_match_detail

Result<DiscogsApplyResult> apply_discogs_matches(const AppState& state, platform::AppHandle& app,
                                                 const ListingId& listing_id,
                                                 const std::vector<DiscogsMatchInput>& inputs,
                                                 const std::vector<SourceCandidateOperation>& operations,
                                                 pipeline::SourceSelectionUseOrigin use_origin) {
  using namespace discogs_apply_match_detail;
  db::Pool& pool = *state.db;

  // Checks and reads, without a lock; nothing is written.
  const std::optional<std::int64_t> lot_index = TRY(discogs_match_lot_scope(inputs));
  const std::vector<std::string> selection_keys = TRY(discogs_match_selection_keys(inputs));
  const listings::Listing listing = TRY(read_listing(pool, listing_id));
  if (!lot_index) TRY_VOID(require_lot_item_for_discogs_lot(lot_index, listing.discogs_lot_json));
  const listings::Template tmpl = TRY(templates::get_template(pool, listing.template_id));
  const Json field_sources = merge_field_sources(tmpl.field_sources_json, listing.field_sources_override_json);
  const bool title_available = discogs_title_available(tmpl, field_sources);
  if (!settings::is_source_available_for_listing(tmpl.services_json, listing.field_sources_override_json,
                                                 SourceId::discogs))
    return fail(ErrorKind::invalid_input, std::string(kDiscogsOffForListingMessage));

  std::vector<DiscogsCandidate> candidates;
  candidates.reserve(inputs.size());
  for (const auto& input : inputs) {
    std::string kind = unicode_lowercase(input.kind);
    if (kind != "master" && kind != "release")
      return fail(ErrorKind::invalid_input, std::string(kUnsupportedDiscogsMatchType));
    candidates.push_back(fetch_candidate_of(input, std::move(kind)));
  }
  if (operations.size() != inputs.size())
    return fail(ErrorKind::internal, std::string(kDiscogsOperationCardinalityMessage));

  // One fetch per distinct scope, in first-seen order.
  const DiscogsOperationScopeIndex scopes = index_discogs_operations_by_scope(operations);
  const std::vector<DiscogsWorkItemResult> fetched = TRY(fetch_records(pool, candidates, scopes.first_positions));

  // Lock order: the listing's write lock, then the operations' commit
  // boundary; the commit's transaction runs inside both, and both are held
  // until this returns.
  const auto write_lock = db::listing_write_lock(*state.listing_write_locks, listing_id);
  std::unique_lock listing_guard(*write_lock);
  // Each operation also claims the record its fetch selected (a master's main
  // release), through the first operation of its scope.
  const std::vector<DiscogsScopeList> kept_keys =
      discogs_operation_candidate_keys(candidates, scopes.first_positions, fetched, operations);
  std::vector<DiscogsScopeList> further_keys;
  further_keys.reserve(operations.size());
  for (const std::size_t group : scopes.groups) further_keys.push_back(kept_keys[group]);
  SourceCandidateOperationsLock boundary =
      TRY(source_coordinator::lock_source_candidate_operations(operations, further_keys));

  std::vector<bool> current(operations.size(), false);
  for (const std::size_t position : boundary.current_positions) current[position] = true;
  if (boundary.current_positions.empty()) return stale_result(pool, listing_id, lot_index, operations);

  if (!lot_index) {
    // A lookup may have made the listing a lot while the records were fetched.
    const auto lot_text =
        TRY(pipeline::read_listing_source_column(pool, listing_id.str(), pipeline::SourceSummaryColumn::discogs_lot));
    if (!require_lot_item_for_discogs_lot(std::nullopt, lot_text))
      return stale_result(pool, listing_id, lot_index, operations);
  }

  // A lot item is judged as the lookup saw it: no title and no specifics of
  // its own, the listing's being the whole lot's.
  listings::Listing judged = listing;
  if (lot_index) {
    judged.title.clear();
    judged.item_specifics_json = "{}";
  }
  // A scope is written when one of its operations is still current.
  std::vector<bool> slot_current(scopes.first_positions.size(), false);
  for (std::size_t i = 0; i < operations.size(); ++i) {
    if (current[i]) slot_current[scopes.groups[i]] = true;
  }
  std::vector<AppliedRecord> applied;
  // What the seller picked: the records asked for, and the one each fetch
  // selected (a master's main release).
  std::vector<std::string> picks;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    if (current[i]) picks.push_back(selection_keys[i]);
  }
  for (std::size_t slot = 0; slot < scopes.first_positions.size(); ++slot) {
    if (!slot_current[slot]) continue;
    const DiscogsListingSearchResult& match = *fetched[slot];
    if (auto key = discogs_selected_candidate_key(match.match)) {
      picks.push_back(lot_index ? pipeline::discogs_lot_candidate_key_text(*lot_index, *key) : *key);
    }
    const DiscogsSourceSelection selection =
        build_discogs_source_selection(judged, match, field_sources, title_available);
    AppliedRecord record;
    record.outcome = build_discogs_match_outcome(match, selection);
    record.raw = raw_documents(match);
    record.match_text = records::json_text(match.match);
    applied.push_back(std::move(record));
  }
  if (applied.empty()) return fail(ErrorKind::invalid_input, std::string(kMissingDiscogsMatches));

  // What is stored decides, read again under the lock: every applied record
  // joins the scope's selected results in operation order.
  std::optional<std::string> summary_text;
  std::optional<std::string> lot_text;
  if (lot_index) {
    lot_text =
        TRY(pipeline::read_listing_source_column(pool, listing_id.str(), pipeline::SourceSummaryColumn::discogs_lot));
  } else {
    summary_text = TRY(
        pipeline::read_listing_source_column(pool, listing_id.str(), pipeline::SourceSummaryColumn::discogs_summary));
  }
  const std::optional<Json> stored = stored_scope_value(lot_index, summary_text, lot_text);
  std::optional<Json> working = stored;
  for (auto& record : applied) {
    merge_discogs_match_selection(working, record.outcome);
    working = record.outcome;
  }
  Json summary = std::move(*working);
  combine_discogs_match_summary(*state.source_coordinator, listing_id, lot_index, stored, summary);
  const AppliedRecord& last = applied.back();

  const std::string updated_at = now_rfc3339();
  const bool manual = use_origin == SourceSelectionUseOrigin::manual;

  std::vector<pipeline::SourceMatchOverrideMutation> restores;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    if (current[i]) restores.emplace_back(pipeline::SourceMatchOverrideUse{selection_keys[i]});
  }

  pipeline::MaterialCommit commit;
  commit.listing_id = listing_id;
  commit.source = SourceId::discogs;
  commit.listing_write_lock = pipeline::ListingWriteLockHold::held_by_caller;
  commit.options = pipeline::new_finalized_source_operation("finalized", !manual);
  if (manual) commit.options.seller_picks = std::move(picks);
  // A listing deleted while the records were fetched gets no source result;
  // the stale answer then reports it gone.
  commit.currency = pipeline::listing_row_still_there(listing_id);
  if (!lot_index) {
    commit.snapshot = build_discogs_source_result(summary, updated_at, use_origin);
    const std::string raw_text = records::json_text(last.raw);
    const std::string summary_json = records::json_text(summary);
    commit.pre_finalize = [&, raw_text, summary_json](db::Connection& conn,
                                                      pipeline::SourceResultSnapshot&) -> db::DbResult<void> {
      return write_discogs_source_json(conn, listing_id.str(), raw_text, last.match_text, summary_json, updated_at,
                                       restores);
    };
  } else {
    pipeline::SourceResultSnapshot snapshot;
    const auto stored_row = TRY(pipeline::load_source_result_state(pool, listing_id.str(), SourceId::discogs));
    if (stored_row) snapshot = TRY(pipeline::decode_state_snapshot(*stored_row));
    merge_discogs_lot_source_result(snapshot, build_discogs_source_result(summary, updated_at, use_origin),
                                    *lot_index, updated_at);
    pipeline::promote_latest_claimed_selection(*state.source_coordinator, listing_id, SourceId::discogs, snapshot);
    commit.snapshot = std::move(snapshot);
    const std::string lot_summary_text = records::json_text(build_discogs_lot_summary());
    commit.pre_finalize = [&, lot_summary_text](db::Connection& conn,
                                                pipeline::SourceResultSnapshot&) -> db::DbResult<void> {
      return write_discogs_lot_entry_match(conn, listing_id.str(), *lot_index, summary, last.raw, lot_summary_text,
                                           updated_at, restores);
    };
  }

  auto committed = pipeline::commit_source_material_operation(state, app, commit);
  if (!committed) return fail(pipeline::to_error(std::move(committed.error())));
  // The held boundary cannot be overtaken, so only a vanished listing lands
  // here: loading its state answers "Listing not found. Refresh the list.".
  if (committed->superseded) return stale_result(pool, listing_id, lot_index, operations);

  DiscogsApplyResult result;
  result.revisions = committed->revisions;
  result.status = SourceFinalizeStatus::applied;
  result.receipts =
      operation_receipts(operations, boundary.current_positions, result.revisions, SourceFinalizeStatus::applied);
  result.projection = std::move(summary);
  return result;
}

Result<pipeline::SourceMutationResponse> apply_discogs_match(
    const AppState& state, platform::AppHandle& app, const ListingId& listing_id, const DiscogsMatchInput& input,
    std::optional<pipeline::SourceSelectionUseOrigin> use_origin) {
  const SourceResultPartition scope = TRY(discogs_match_partition(input));
  const std::vector<SourceResultPartition> scopes{scope};
  // Registers the claim under the coordinator's locks, which it releases again.
  const std::vector<SourceCandidateOperation> operations = source_coordinator::begin_source_candidate_operations(
      *state.source_coordinator, listing_id, SourceId::discogs, scopes);
  DiscogsApplyResult result =
      TRY(apply_discogs_matches(state, app, listing_id, std::vector<DiscogsMatchInput>{input}, operations,
                                use_origin.value_or(pipeline::SourceSelectionUseOrigin::observed)));
  if (result.receipts.empty()) return fail(std::string(kDiscogsNoCandidateReceiptMessage));
  pipeline::SourceMutationResponse response = std::move(result.receipts.front());
  response.projection = std::move(result.projection);
  return response;
}

}  // namespace kerbonix::sources::discogs
