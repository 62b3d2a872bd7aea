#pragma once
// Taking comparable eBay listings over as the listing's match: each item's
// details come from what the caller knows, the stored results or eBay, the
// items join the match's selected results, and the eBay source result is
// finalised with them as its selections. The items' candidate scopes are
// claimed first, so a concurrent search, clear or second apply cannot
// interleave; an item whose claim was overtaken is answered, not written.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "ebay/api/ebay_results_records.hpp"
#include "ebay/results/browse_item_lookup.hpp"  // kMissingEbayItemIdMessage
#include "sources/pipeline/source_records.hpp"
#include "sources/pipeline/source_responses.hpp"

namespace kerbonix {
struct AppState;
}
namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::ebay::results {

inline constexpr std::string_view kMissingEbayItemIdsMessage = "Missing eBay item ids.";
inline constexpr std::string_view kNoCandidateReceiptMessage = "eBay selection command returned no candidate receipt.";

struct EbayResultSelectionsOutcome {
  // One per requested id, in request order: "applied" for the candidates
  // written, "stale" for those a newer claim overtook. No projection.
  std::vector<sources::pipeline::SourceMutationResponse> receipts;
  // The results stored after the call.
  api::EbayResultsPayload payload;
};

// Applies the items (ids trimmed, blank ones dropped) as the listing's match.
// Details missing from `known_details` and the stored results are fetched from
// eBay, four at a time, holding no lock. `use_origin` manual marks the
// selections the user's and refreshes the listing's provenance; otherwise
// (also when absent) they are the automation's and provenance waits.
Result<EbayResultSelectionsOutcome> apply_ebay_result_selections(
    const AppState& state, platform::AppHandle& app, const ListingId& listing_id,
    const std::vector<std::string>& item_ids, const std::optional<std::vector<api::EbayBrowseItemDetails>>& known_details,
    std::optional<sources::pipeline::SourceSelectionUseOrigin> use_origin);

// The command's answer: the first receipt with the stored results as its
// projection; kNoCandidateReceiptMessage without receipts.
Result<sources::pipeline::SourceMutationResponse> ebay_apply_match_response(EbayResultSelectionsOutcome outcome);

}  // namespace kerbonix::ebay::results
