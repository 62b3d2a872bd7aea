#pragma once
// Making one Best Buy product, named by its SKU, the listing's chosen match.
// The product is fetched by SKU (through the answer cache) before any lock is
// taken, folded into the stored Best Buy summary as a manual selection, and
// written with the listing's Best Buy columns and the Best Buy source result
// in one transaction. The candidate scope of the SKU is claimed before the
// fetch; when a later lookup, search, apply or clear of the source overtook
// that claim the apply answers "stale" and writes nothing.

#include <cstdint>
#include <optional>
#include <string_view>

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

inline constexpr std::string_view kBestBuyMatchNotFound = "Best Buy match not found.";

// Applies the product `sku` to the listing. A missing origin is observed: the
// automation's choice, which leaves the listing's provenance for later;
// manual marks the selection the user's and refreshes it. Answers the
// mutation reply for the candidate scope of the SKU with the new summary as
// projection ("applied"), or the stored state ("stale"). Fails with the
// access, request and SQL texts, and with kBestBuyMatchNotFound when the
// answer holds no product.
Result<pipeline::SourceMutationResponse> bestbuy_apply_match(
    const AppState& state, platform::AppHandle& app, const ListingId& listing_id, std::int64_t sku,
    std::optional<pipeline::SourceSelectionUseOrigin> use_origin);

}  // namespace kerbonix::sources::bestbuy
