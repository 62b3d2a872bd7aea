#pragma once
// The state of a published eBay item as last seen, and how its JSON is
// written: the program's own snapshots through item_snapshot_json_text, the
// registry's value through snapshot_storage_text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "records/fields.hpp"

namespace kerbonix::marketplace {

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

// The text to store for a snapshot value from the registry: the value as it
// was sent, whatever it holds, in compact JSON with the keys of every object in
// ascending byte order. Members the record lacks are kept and nothing is
// added, so the stored text is the registry's and not our reading of it.
std::string snapshot_storage_text(const Json& value);

// The snapshot as compact JSON: all nine keys in ascending byte order, absent
// times as null.
std::string item_snapshot_json_text(const EbayItemSnapshot& snapshot);
// The same as a JSON value (keys ascending), for request bodies.
Json item_snapshot_json_value(const EbayItemSnapshot& snapshot);

// "ended" for the status words "ended", "deleted", "completed", "not_found" and
// "endedwithsales" (trimmed, ASCII case ignored); "published" for any other.
std::string_view listing_status_from_item_snapshot(const EbayItemSnapshot& snapshot);

}  // namespace kerbonix::marketplace

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::marketplace::EbayItemSnapshot> = records::fields(
    "EbayItemSnapshot", records::field("item_id", &marketplace::EbayItemSnapshot::item_id),
    records::field("listing_type", &marketplace::EbayItemSnapshot::listing_type),
    records::field("listing_duration", &marketplace::EbayItemSnapshot::listing_duration),
    records::field("quantity", &marketplace::EbayItemSnapshot::quantity),
    records::field("quantity_sold", &marketplace::EbayItemSnapshot::quantity_sold),
    records::field("bid_count", &marketplace::EbayItemSnapshot::bid_count),
    records::field("listing_status", &marketplace::EbayItemSnapshot::listing_status),
    records::field("start_time", &marketplace::EbayItemSnapshot::start_time),
    records::field("end_time", &marketplace::EbayItemSnapshot::end_time));
