#pragma once
// The records exchanged with the cloud's listing registry: the two request
// bodies the program sends and the three answers it reads.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "marketplace/item_snapshot.hpp"
#include "records/decode.hpp"
#include "records/fields.hpp"

namespace kerbonix::marketplace {

// The registry's record of one listing. Every key is optional; a JSON null is
// the same as a missing key. `last_snapshot_json` is a JSON value (usually an
// object), not text, despite its name.
struct MarketplaceListingPayload {
  std::optional<std::string> provider_listing_id;
  std::optional<std::string> local_listing_id;
  std::optional<std::string> app_status;
  std::optional<Json> last_snapshot_json;
  std::optional<std::string> last_reconciled_at;
  std::optional<std::string> updated_at;
};

// The answer of a registration and of a reconciliation.
struct MarketplaceListingEnvelope {
  std::optional<MarketplaceListingPayload> listing;
};

// One page of the changes feed; `items` is required.
struct MarketplaceChangesEnvelope {
  std::optional<std::string> synced_at;
  std::vector<MarketplaceListingPayload> items;
};

struct MarketplaceListingRegisterRequest {
  std::string provider_listing_id;
  std::string local_listing_id;
  std::string marketplace_id;
  std::int64_t provider_site_id = 0;
  bool sandbox = false;
  std::string provider_status;
  std::optional<EbayItemSnapshot> snapshot;
};

struct MarketplaceListingReconcileRequest {
  std::string provider_listing_id;
  std::string local_listing_id;
  std::string marketplace_id;
  std::int64_t provider_site_id = 0;
  bool sandbox = false;
};

// A snapshot inside a request body is written like every other snapshot the
// program writes: keys in ascending byte order, or null when there is none.
struct CanonicalSnapshotCodec {
  static records::Status decode(records::Node value, std::optional<EbayItemSnapshot>& out);
  static void encode(Json& out, const std::optional<EbayItemSnapshot>& snapshot);
};

}  // namespace kerbonix::marketplace

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::marketplace::MarketplaceListingPayload> = records::fields(
    "MarketplaceListingPayload",
    records::field("provider_listing_id", &marketplace::MarketplaceListingPayload::provider_listing_id),
    records::field("local_listing_id", &marketplace::MarketplaceListingPayload::local_listing_id),
    records::field("app_status", &marketplace::MarketplaceListingPayload::app_status),
    records::field("last_snapshot_json", &marketplace::MarketplaceListingPayload::last_snapshot_json),
    records::field("last_reconciled_at", &marketplace::MarketplaceListingPayload::last_reconciled_at),
    records::field("updated_at", &marketplace::MarketplaceListingPayload::updated_at));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::marketplace::MarketplaceListingEnvelope> =
    records::fields("MarketplaceListingEnvelope",
                    records::field("listing", &marketplace::MarketplaceListingEnvelope::listing));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::marketplace::MarketplaceChangesEnvelope> =
    records::fields("MarketplaceChangesEnvelope",
                    records::field("synced_at", &marketplace::MarketplaceChangesEnvelope::synced_at),
                    records::field("items", &marketplace::MarketplaceChangesEnvelope::items));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::marketplace::MarketplaceListingRegisterRequest> =
    records::fields(
        "MarketplaceListingRegisterRequest",
        records::field("provider_listing_id", &marketplace::MarketplaceListingRegisterRequest::provider_listing_id),
        records::field("local_listing_id", &marketplace::MarketplaceListingRegisterRequest::local_listing_id),
        records::field("marketplace_id", &marketplace::MarketplaceListingRegisterRequest::marketplace_id),
        records::field("provider_site_id", &marketplace::MarketplaceListingRegisterRequest::provider_site_id),
        records::field("sandbox", &marketplace::MarketplaceListingRegisterRequest::sandbox),
        records::field("provider_status", &marketplace::MarketplaceListingRegisterRequest::provider_status),
        records::field("snapshot", &marketplace::MarketplaceListingRegisterRequest::snapshot,
                       records::codec<marketplace::CanonicalSnapshotCodec>));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::marketplace::MarketplaceListingReconcileRequest> =
    records::fields(
        "MarketplaceListingReconcileRequest",
        records::field("provider_listing_id", &marketplace::MarketplaceListingReconcileRequest::provider_listing_id),
        records::field("local_listing_id", &marketplace::MarketplaceListingReconcileRequest::local_listing_id),
        records::field("marketplace_id", &marketplace::MarketplaceListingReconcileRequest::marketplace_id),
        records::field("provider_site_id", &marketplace::MarketplaceListingReconcileRequest::provider_site_id),
        records::field("sandbox", &marketplace::MarketplaceListingReconcileRequest::sandbox));
