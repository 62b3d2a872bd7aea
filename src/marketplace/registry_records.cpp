/*
 * Reads an optional snapshot with the general record decoder but writes it through
 * item_snapshot_json_value, so only encoding departs from the generic path; an absent snapshot
 * becomes an explicit null.
 */
#include "marketplace/registry_records.hpp"

#include <nlohmann/json.hpp>

#include "records/encode.hpp"

namespace kerbonix::marketplace {

records::Status CanonicalSnapshotCodec::decode(records::Node value, std::optional<EbayItemSnapshot>& out) {
  return records::Decoder<std::optional<EbayItemSnapshot>>::decode(value, out);
}

void CanonicalSnapshotCodec::encode(Json& out, const std::optional<EbayItemSnapshot>& snapshot) {
  if (snapshot) {
    out = item_snapshot_json_value(*snapshot);
  } else {
    out = nullptr;
  }
}

}  // namespace kerbonix::marketplace
