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

std::string_view listing_status_from_item_snapshot(const EbayItemSnapshot& snapshot) {
  std::string status(trim_unicode_whitespace(snapshot.listing_status));
  for (char& c : status) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (status == "ended" || status == "deleted" || status == "completed" || status == "not_found" ||
      status == "endedwithsales") {
    return "ended";
  }
  return "published";
}

}  // namespace kerbonix::ebay::api
