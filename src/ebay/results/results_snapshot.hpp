#pragma once
// The eBay source result of a listing is never fetched on its own: it is
// derived from the stored eBay results payload (candidates from the items,
// evidence from the details or the summary fields, selections from the match).
// Pure functions.

#include <optional>
#include <vector>

#include "ebay/api/ebay_results_records.hpp"
#include "sources/pipeline/source_records.hpp"

namespace kerbonix::ebay::results {

sources::pipeline::SourceResultSnapshot build_ebay_results_snapshot(const api::EbayResultsPayload& payload,
                                                                    sources::pipeline::SourceSelectionUseOrigin origin);

// The evidence a stored eBay snapshot that selects results but lost its
// evidence should carry again, rebuilt from the payload in its summary; none
// when it has evidence, selects nothing, or the rebuild does not cover every
// selected id.
std::optional<std::vector<sources::pipeline::SourceEvidenceCandidate>> rebuild_ebay_results_snapshot_from_payload(
    const sources::pipeline::SourceResultSnapshot& stored);

}  // namespace kerbonix::ebay::results
