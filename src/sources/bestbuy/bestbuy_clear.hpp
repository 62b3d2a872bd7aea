#pragma once
// Taking Best Buy products out of a listing's selection: the one product named
// by its SKU, or every product selected on behalf of the requested origin. One
// clear records an override for every cleared SKU (so a later lookup does not
// pick it again), rewrites the listing's Best Buy summary and match columns
// without those products, and removes them from the selections of the
// listing's Best Buy source result; a listing that never had one gets the
// result rebuilt from the cleared summary. All of it lands in one transaction.

#include <cstdint>
#include <optional>

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "sources/pipeline/source_records.hpp"
#include "sources/pipeline/source_responses.hpp"

namespace kerbonix {
struct AppState;
}
namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::sources::bestbuy {

struct BestBuyClearMatchRequest {
  ListingId listing_id;
  std::optional<std::int64_t> sku;  // none: every selected product the origin and scope cover
  pipeline::SourceMatchClearOrigin origin = pipeline::SourceMatchClearOrigin::user;
  // `origin` limits an automation clear to what the automation selected.
  pipeline::SourceSelectionClearScope scope = pipeline::SourceSelectionClearScope::origin;
};

// Claims the Best Buy selection authority for the call's scope (the SKU's
// candidate, or the whole result), then takes the listing write lock and the
// claim's commit lock and holds both to the answer. Answers "applied" with
// the new summary as projection; "unchanged" when nothing selected falls in
// the scope; "stale" when a later claim took over. The last two write nothing
// and carry the stored summary. Fails with "Listing not found. Refresh the list." for a listing
// without a row.
Result<pipeline::SourceMutationResponse> bestbuy_clear_match(const AppState& state, platform::AppHandle& app,
                                                             const BestBuyClearMatchRequest& request);

}  // namespace kerbonix::sources::bestbuy
