#pragma once
// Applying a chosen Discogs release or master to a listing, or to one item of
// its KerboAI lot: the record is fetched in full (a master with its main
// release), turned into a match outcome, folded into the stored summary of
// the scope, and written with the listing's Discogs columns and the Discogs
// source result in one transaction. The scopes are claimed before the fetch;
// a claim that a later apply or clear overtook answers "stale" and writes
// nothing.

#include <optional>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/discogs/discogs_records.hpp"
#include "sources/pipeline/source_records.hpp"
#include "sources/pipeline/source_responses.hpp"

namespace kerbonix {
struct AppState;
}
namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::sources::discogs {

inline constexpr std::string_view kDiscogsOffForListingMessage = "Discogs is off for this listing. Turn it on in Sources.";
inline constexpr std::string_view kDiscogsOperationCardinalityMessage =
    "Discogs selection operation cardinality mismatch.";
inline constexpr std::string_view kDiscogsNoCandidateReceiptMessage =
    "Discogs selection command returned no candidate receipt.";

struct DiscogsApplyResult {
  // One per candidate operation, in operation order.
  std::vector<pipeline::SourceMutationResponse> receipts;
  // The new summary of the scope (a lot item's own summary), or what is stored
  // when every claim was overtaken.
  Json projection;
  pipeline::SourceResultRevisions revisions;
  pipeline::SourceFinalizeStatus status = pipeline::SourceFinalizeStatus::applied;
};

// Applies `inputs` (all of one scope: the whole listing or one lot item) with
// `operations[i]` the claim of `inputs[i]`. The records are fetched four at a
// time before any lock is taken; the write runs under the listing's write
// lock and the operations' commit boundary. `use_origin` manual marks the
// selections the user's and refreshes the listing's provenance.
Result<DiscogsApplyResult> apply_discogs_matches(const AppState& state, platform::AppHandle& app,
                                                 const ListingId& listing_id,
                                                 const std::vector<DiscogsMatchInput>& inputs,
                                                 const std::vector<SourceCandidateOperation>& operations,
                                                 pipeline::SourceSelectionUseOrigin use_origin);

// The command's path for one input: its scope is claimed, the input applied,
// and the first receipt answered with the result's projection. A missing
// origin is observed.
Result<pipeline::SourceMutationResponse> apply_discogs_match(
    const AppState& state, platform::AppHandle& app, const ListingId& listing_id, const DiscogsMatchInput& input,
    std::optional<pipeline::SourceSelectionUseOrigin> use_origin);

}  // namespace kerbonix::sources::discogs
