#pragma once
// The state of a published eBay item as last seen (GetItem builds it), and how
// the program writes its JSON. The registry's own snapshot values are stored by
// marketplace/item_snapshot.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "records/fields.hpp"

namespace kerbonix::ebay::api {

struct EbayItemSnapshot {
  std::string item_id;
  std::string listing_type;
  std::string listing_duration;
  std::int64_t quantity = 0;
  std::int64_t quantity_sold = 0;
  std::int64_t bid_count = 0;
  std::string listing_status;
  std::optional<std::string> start_time;
  std::optional<std::string> end_time;
};

// The snapshot as compact JSON: all nine keys in ascending byte order, absent
// times as null.
std::string item_snapshot_json_text(const EbayItemSnapshot& snapshot);
// The same as a JSON value (keys ascending), for request bodies.
Json item_snapshot_json_value(const EbayItemSnapshot& snapshot);

// "ended" for the status words "ended", "deleted", "completed", "not_found" and
// "endedwithsales" (trimmed, ASCII case ignored); "published" for any other.
std::string_view listing_status_from_item_snapshot(const EbayItemSnapshot& snapshot);

// Whether the snapshot says the item is on sale, read as strictly as a
// decision to list a second item needs: live for eBay's word "Active", ended
// for the words listing_status_from_item_snapshot maps to "ended" (both read
// as it reads them), unknown for an empty status or any other word.
enum class ItemSaleState { live, ended, unknown };
ItemSaleState item_sale_state(const EbayItemSnapshot& snapshot);

}  // namespace kerbonix::ebay::api

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::EbayItemSnapshot> = records::fields(
    "EbayItemSnapshot", records::field("item_id", &ebay::api::EbayItemSnapshot::item_id),
    records::field("listing_type", &ebay::api::EbayItemSnapshot::listing_type),
    records::field("listing_duration", &ebay::api::EbayItemSnapshot::listing_duration),
    records::field("quantity", &ebay::api::EbayItemSnapshot::quantity),
    records::field("quantity_sold", &ebay::api::EbayItemSnapshot::quantity_sold),
    records::field("bid_count", &ebay::api::EbayItemSnapshot::bid_count),
    records::field("listing_status", &ebay::api::EbayItemSnapshot::listing_status),
    records::field("start_time", &ebay::api::EbayItemSnapshot::start_time),
    records::field("end_time", &ebay::api::EbayItemSnapshot::end_time));
