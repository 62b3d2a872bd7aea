/*
 * Changes how a listing's source results are used, loads its selection authority, and supersedes
 * source operations or authority claims. The use-origin and hydration handlers mainly unpack
 * arguments and pass them on. The supersede handlers hold logic of their own: they turn source
 * ids, lanes, result ids and lot indexes into typed lanes or partitions, then call the source
 * coordinator shared through the app state. That call comes after the validation, so a rejected
 * request leaves the coordinator untouched.
 */
#include "commands/sources/source_selection_commands.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "auto_fill/plan/proposed_preparation.hpp"
#include "sources/pipeline/selection_hydration.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "platform/app_handle.hpp"
#include "records/encode.hpp"
#include "resolution/inputs/input_signatures.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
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
#include "sources/pipeline/source_responses.hpp"
#include "sources/pipeline/source_selection_helpers.hpp"
#include "sources/pipeline/source_result_keys.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "sources/pipeline/source_selection_keys.hpp"
#include "sources/selections/use_origin.hpp"

namespace kerbonix::commands {

namespace sp = sources::pipeline;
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

// ---- set_source_result_selection_use_origin ----

Result<Json> set_source_result_selection_use_origin(services::CommandContext& ctx) {
  // Of the update's fields only the source id is required. The others stay empty when not sent, so
  // a sent false or 0 remains distinct from no value.
  sp::SourceResultSelectionUseOriginUpdate update;
  update.sourceId = TRY(services::arg<std::string>(ctx, "sourceId"));
  const ListingId listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  update.resultId = TRY(services::optional_arg<std::string>(ctx, "resultId"));
  update.useOrigin = TRY(services::optional_arg<SourceSelectionUseOrigin>(ctx, "useOrigin"));
  update.assessmentScore = TRY(services::optional_arg<double>(ctx, "assessmentScore"));
  update.supportingSourceIds = TRY(services::optional_arg<std::vector<std::string>>(ctx, "supportingSourceIds"));
  update.assessmentRefreshOnly = TRY(services::optional_arg<bool>(ctx, "assessmentRefreshOnly"));
  update.used = TRY(services::optional_arg<bool>(ctx, "used"));
  update.clearScope = TRY(services::optional_arg<SourceSelectionClearScope>(ctx, "clearScope"));
  // The expected revision travels beside the update, not inside it. The batch command below passes
  // no such argument.
  const auto expected = TRY(services::optional_arg<std::int64_t>(ctx, "expectedAuthorityRevision"));
  AppState& state = *TRY(ctx.state());
  return records::encode(TRY(sources::selections::set_selection_use_origin(ctx.app(), state, listing_id, update, expected)));
}

// ---- set_source_result_selections_use_origin ----

Result<Json> set_source_result_selections_use_origin(services::CommandContext& ctx) {
  // Both clocks are read before the arguments are decoded, so decoding counts towards the measured
  // time. The epoch value can be compared with other wall-clock stamps, while the steady one suits
  // durations because clock adjustments don't affect it.
  const std::int64_t ingress = epoch_ms_now();
  const SteadyTime started = now_steady();
  const ListingId listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  const auto updates = TRY(services::arg<std::vector<sp::SourceResultSelectionUseOriginUpdate>>(ctx, "selections"));
  AppState& state = *TRY(ctx.state());
  return records::encode(
      TRY(sources::selections::set_selections_use_origin(ctx.app(), state, listing_id, updates, ingress, started)));
}

// ---- hydrate_listing_source_selection_authority ----

Result<Json> hydrate_listing_source_selection_authority(services::CommandContext& ctx) {
  const ListingId listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  AppState& state = *TRY(ctx.state());
  auto hydration = TRY(sp::hydrate_source_selection_authority(*state.db, listing_id));
  return sp::source_authority_hydration_to_json(hydration);
}

// ---- supersede_source_material_operation ----

bool lane_allowed(const SourceMaterialLane& lane, SourceId source) {
  using Kind = SourceMaterialLane::Kind;
  // Pairs each lane with the sources that may use it. A source can fit more than one: discogs
  // passes for results and discogs_lot, ebay for results and category, and kerboai for analysis
  // and item_specifics but not results. With no default label, compilers can warn when a new kind
  // isn't handled; a value outside the listed kinds is refused by the final return.
  switch (lane.kind) {
    case Kind::analysis:
    case Kind::item_specifics: return source == SourceId::kerboai;
    case Kind::category: return source == SourceId::ebay;
    case Kind::discogs_lot: return source == SourceId::discogs;
    case Kind::results: return source != SourceId::kerboai;
  }
  return false;
}

// Settles the source first, then the lane, and checks the pair last. A lot index is accepted only
// together with the discogs_lot lane; elsewhere it is an error and isn't silently dropped.
Result<Json> supersede_source_material_operation(services::CommandContext& ctx) {
  const ListingId listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  const std::string source_arg = TRY(services::arg<std::string>(ctx, "sourceId"));
  const auto lane_arg = TRY(services::optional_arg<std::string>(ctx, "lane"));
  const auto lot_index = TRY(services::optional_arg<std::int64_t>(ctx, "lotIndex"));
  AppState& state = *TRY(ctx.state());

  const auto source = parse_source_id(source_arg);
  if (!source) return fail("Unsupported source id: " + std::string(trim_unicode_whitespace(source_arg)));
  SourceMaterialLane lane;
  // The lot lane is handled apart because it needs an index as well as a name. The text is trimmed
  // and lowercased for the comparison, so " Discogs_Lot " with lotIndex 2 gives lot 2. Index 0 is
  // valid and -1 is refused.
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
    // The default depends on the source because kerboai isn't allowed the results lane. Either
    // default passes the check below.
    lane = *source == SourceId::kerboai ? SourceMaterialLane::analysis() : SourceMaterialLane::results();
  }
  // Catches a lane and a source that are each valid but don't belong together, such as discogs_lot
  // with ebay. It must come before the begin call, which acts on the shared coordinator.
  if (!lane_allowed(lane, *source)) {
    return fail("Source material lane '" + std::string(source_material_lane_text(lane)) + "' is not supported for '" +
                std::string(source_id_text(*source)) + "'.");
  }
  (void)source_coordinator::begin_source_material_operation(*state.source_coordinator, listing_id, *source, lane);
  return Json(nullptr);
}

// ---- supersede_source_authority_claims ----

Result<Json> supersede_source_authority_claims(services::CommandContext& ctx) {
  const std::int64_t ingress = epoch_ms_now();
  const SteadyTime started = now_steady();
  const ListingId listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  const auto requests = TRY(services::arg<std::vector<sp::SourceAuthoritySupersedeClaimRequest>>(ctx, "claims"));
  AppState& state = *TRY(ctx.state());
  // This check precedes the loop, so an empty listing id is reported even when a claim is
  // malformed too.
  if (listing_id.empty()) return fail(ErrorKind::not_found, std::string(kListingNotFoundRefresh));

  sp::SourceAuthoritySupersedeResponse response;
  response.listing_id = listing_id;
  // Two lists grow side by side, one entry per request in the same order: the claims carry the
  // derived partition for the coordinator, and the response repeats the result id and lot index as
  // they were sent.
  std::vector<SourceAuthorityClaim> claims;
  for (const auto& request : requests) {
    const auto source = parse_source_id(request.sourceId);
    if (!source) return fail("Unsupported source id: " + std::string(trim_unicode_whitespace(request.sourceId)));
    // The sign check covers every source, though only the discogs branch below uses the index to
    // choose a partition.
    if (request.lotIndex && *request.lotIndex < 0) return fail("Invalid Discogs lot index.");
    // The claim starts at the whole results partition and is narrowed below. It stays there when
    // no result id or lot index applies, or when a result id normalises to nothing.
    SourceResultPartition partition = SourceResultPartition::results();
    if (*source == SourceId::discogs) {
      std::optional<sp::DiscogsLotCandidateKey> lot_key;
      std::optional<std::string> key;
      if (request.resultId) {
        // A Discogs result id can itself name a lot. If its key says lot 2, a sent lotIndex of 3
        // is an error, and with no lotIndex the key's own 2 is used. An id that isn't a lot key is
        // normalised as a plain result id.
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
      // The partition is as narrow as the input allows. With lotIndex 2, a key gives that
      // candidate in lot 2, and no key gives the whole lot. Without lotIndex, a lot key gives its
      // candidate in its own lot, and a plain key gives a candidate outside any lot. The lot key
      // must be tested before the plain key, because it fills both variables and its lot would
      // otherwise be lost.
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
  // The claims go to the coordinator in one call after the loop, so one bad entry returns an error
  // before any claim is made.
  auto outcome = source_coordinator::claim_source_authorities(*state.source_coordinator, listing_id, claims);
  sp::SourceAuthoritySupersedeTimings timings;
  // Taken after the claim call has returned, so the total includes the two lock waits reported
  // beside it.
  timings.backend_total = elapsed_ms(started);
  timings.authority_claim_lock_wait = outcome.authority_claim_lock_wait_ms;
  timings.source_commit_lock_wait = outcome.source_commit_lock_wait_ms;
  timings.native_ingress_epoch_ms = ingress;
  timings.native_response_ready_epoch_ms = epoch_ms_now();
  response.diagnostic_timings_ms = timings;
  return sp::source_authority_supersede_response_to_json(response);
}

}  // namespace

// Two of the names differ by a single letter: "selection" takes one update in separate arguments,
// "selections" takes a list of them.
void register_source_selection_commands(services::CommandTable& table) {
  table.add("set_source_result_selection_use_origin", set_source_result_selection_use_origin);
  table.add("set_source_result_selections_use_origin", set_source_result_selections_use_origin);
  table.add("hydrate_listing_source_selection_authority", hydrate_listing_source_selection_authority);
  table.add("supersede_source_material_operation", supersede_source_material_operation);
  table.add("supersede_source_authority_claims", supersede_source_authority_claims);
}

}  // namespace kerbonix::commands
