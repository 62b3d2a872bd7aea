/*
 * Turns the text of a supersede request into typed coordinator calls. One function picks a
 * material lane, checks it against the source and begins an operation in it; the other maps each
 * request to a result partition, gathers the claims and hands them over in a single call. Both
 * finish their checks before they call the coordinator, so a refusal halfway through a request
 * list leaves nothing claimed.
 */
#include "sources/selections/supersede.hpp"

#include <utility>

#include "core/utf8_text.hpp"
#include "services/not_found.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/source_result_keys.hpp"
#include "sources/pipeline/source_selection_helpers.hpp"

namespace kerbonix::sources::selections {

namespace {

namespace sp = sources::pipeline;

// KerboAI has the analysis and item specifics lanes but not results; every other source has
// results, with category added for eBay and the lot lane for Discogs. The last return covers a
// kind outside the cases.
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

}  // namespace

Result<void> supersede_source_material_operation(SourceCoordinator& coordinator, const ListingId& listing_id,
                                                 std::string_view source_id, const std::optional<std::string>& lane_arg,
                                                 std::optional<std::int64_t> lot_index) {
  const auto source = parse_source_id(source_id);
  if (!source) return fail("Unsupported source id: " + std::string(trim_unicode_whitespace(source_id)));
  SourceMaterialLane lane;
  // The lot lane is matched before the general lane parser because it has to carry the lot index:
  // " Discogs_Lot " with index 3 becomes `discogs_lot(3)`. In any other lane an index is an error.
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
  // Source and lane have each parsed by now, but may still not fit together: "category" for
  // Discogs gets this far and is refused here.
  if (!lane_allowed(lane, *source)) {
    return fail("Source material lane '" + std::string(source_material_lane_text(lane)) + "' is not supported for '" +
                std::string(source_id_text(*source)) + "'.");
  }
  (void)source_coordinator::begin_source_material_operation(coordinator, listing_id, *source, lane);
  return {};
}

Result<sp::SourceAuthoritySupersedeResponse> supersede_source_authority_claims(
    SourceCoordinator& coordinator, const ListingId& listing_id,
    const std::vector<sp::SourceAuthoritySupersedeClaimRequest>& requests, std::int64_t ingress_epoch_ms,
    SteadyTime started) {
  if (listing_id.empty()) return fail(ErrorKind::not_found, std::string(services::kListingNotFound));

  sp::SourceAuthoritySupersedeResponse response;
  response.listing_id = listing_id.str();
  std::vector<SourceAuthorityClaim> claims;
  for (const auto& request : requests) {
    const auto source = parse_source_id(request.sourceId);
    if (!source) return fail("Unsupported source id: " + std::string(trim_unicode_whitespace(request.sourceId)));
    if (request.lotIndex && *request.lotIndex < 0) return fail("Invalid Discogs lot index.");
    // The fallback scope: a request without a result id, or with one that does not normalise,
    // keeps the source's whole results unless a Discogs lot index narrows it.
    SourceResultPartition partition = SourceResultPartition::results();
    if (*source == SourceId::discogs) {
      std::optional<sp::DiscogsLotCandidateKey> lot_key;
      std::optional<std::string> key;
      if (request.resultId) {
        lot_key = sp::parse_discogs_lot_candidate_key(*request.resultId);
        if (lot_key) {
          // A lot candidate key carries its own lot index, so a separate index must agree with it:
          // index 2 beside a key of lot 3 is refused. Without a separate index the key's own is
          // used.
          if (request.lotIndex && *request.lotIndex != lot_key->lot_index) {
            return fail("Discogs lot scope does not match the result id.");
          }
          key = lot_key->candidate_key;
        } else {
          key = sp::normalize_source_result_id(SourceId::discogs, *request.resultId);
        }
      }
      // Index 2 with key k claims candidate k within lot 2; index 2 without a usable key claims
      // the whole of lot 2.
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
    // The source goes back in its identifier text, while result id and lot index are echoed as
    // requested, not as normalised for the claim.
    response.claims.push_back({std::string(source_id_text(*source)), request.resultId, request.lotIndex});
  }
  auto outcome = source_coordinator::claim_source_authorities(coordinator, listing_id, claims);
  sp::SourceAuthoritySupersedeTimings timings;
  timings.backend_total = elapsed_ms(started);
  timings.authority_claim_lock_wait = outcome.authority_claim_lock_wait_ms;
  timings.source_commit_lock_wait = outcome.source_commit_lock_wait_ms;
  timings.native_ingress_epoch_ms = ingress_epoch_ms;
  timings.native_response_ready_epoch_ms = epoch_ms_now();
  response.diagnostic_timings_ms = timings;
  return response;
}

}  // namespace kerbonix::sources::selections
