#pragma once
// Bringing listing states back from the cloud listing registry's changes feed:
// one page per call, starting after the cursor the last complete page left.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "records/fields.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::marketplace {

inline constexpr std::string_view kMarketplaceStatusCursorKey = "marketplace_status_last_synced_at";
inline constexpr std::string_view kChangesPath = "/marketplace/listings/changes";
inline constexpr int kChangesPageSize = 200;

struct MarketplaceStatusSyncResult {
  bool ok = true;
  std::uint64_t checked_count = 0;
  std::uint64_t applied_count = 0;
  bool skipped = false;  // no cloud token: nothing was asked or changed
};

// Reads one page of changes, applies each record to its listing, stores the
// page's cursor and emits "listings:changed" once when any listing changed. A
// database failure stops the page at once and leaves the cursor where it was.
Result<MarketplaceStatusSyncResult> sync_marketplace_statuses(platform::AppHandle& app, db::Pool& pool);

// The feed's path and query for a cursor (no `since` when it is blank).
std::string marketplace_changes_path(std::string_view cursor);

}  // namespace kerbonix::marketplace

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::marketplace::MarketplaceStatusSyncResult> =
    records::fields("MarketplaceStatusSyncResult", records::field("ok", &marketplace::MarketplaceStatusSyncResult::ok),
                    records::field("checked_count", &marketplace::MarketplaceStatusSyncResult::checked_count),
                    records::field("applied_count", &marketplace::MarketplaceStatusSyncResult::applied_count),
                    records::field("skipped", &marketplace::MarketplaceStatusSyncResult::skipped));
