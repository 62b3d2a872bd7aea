/*
 * Writes an item snapshot as JSON through its field table, and reads its status word in two ways.
 * Both readings share one cleaned word and one list of ended words, so they agree on what has
 * ended. They part on the rest: the text form answers "published" for any other word, while the
 * enum form keeps "active" apart from words it does not know.
 */
#include "ebay/api/item_snapshot.hpp"

#include <nlohmann/json.hpp>

#include "core/utf8_text.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::ebay::api {

Json item_snapshot_json_value(const EbayItemSnapshot& snapshot) { return records::to_json_value(snapshot); }

std::string item_snapshot_json_text(const EbayItemSnapshot& snapshot) {
  return records::json_text(item_snapshot_json_value(snapshot));
}

namespace item_snapshot_detail {

// The status word trimmed and ASCII lower-cased.
std::string status_word(const EbayItemSnapshot& snapshot) {
  std::string status(trim_unicode_whitespace(snapshot.listing_status));
  for (char& c : status) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return status;
}

bool is_ended_word(std::string_view status) {
  return status == "ended" || status == "deleted" || status == "completed" || status == "not_found" ||
         status == "endedwithsales";
}

}  // namespace item_snapshot_detail

std::string_view listing_status_from_item_snapshot(const EbayItemSnapshot& snapshot) {
  // An empty status gives "published" too. Both answers are literals, so the returned view does
  // not depend on the snapshot's lifetime.
  return item_snapshot_detail::is_ended_word(item_snapshot_detail::status_word(snapshot)) ? "ended" : "published";
}

ItemSaleState item_sale_state(const EbayItemSnapshot& snapshot) {
  const std::string status = item_snapshot_detail::status_word(snapshot);
  if (status == "active") return ItemSaleState::live;
  if (item_snapshot_detail::is_ended_word(status)) return ItemSaleState::ended;
  return ItemSaleState::unknown;
}

}  // namespace kerbonix::ebay::api
