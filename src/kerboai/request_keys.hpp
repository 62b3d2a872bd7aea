#pragma once
// The two texts that name a KerboAI request: the idempotency key the cloud
// caches and de-duplicates by, and the request digest that also covers the
// analysis mode and the whole payload. Equal inputs always give equal texts.

#include <string>
#include <string_view>
#include <vector>

#include "core/listing_id.hpp"
#include "core/json.hpp"

namespace kerbonix::kerboai {

// One photo as sent to KerboAI: the file to upload and the key of its content.
struct PreparedAnalysisImage {
  std::string path;
  std::string key;  // "prepared:v1:<sha256 hex>" or "photo:v1:<photo hash>"

  bool operator==(const PreparedAnalysisImage&) const = default;
};

// "kerboai:<listing id>:<24 hex digits>" over the listing id and the image keys.
std::string compute_kerboai_idempotency_key(std::string_view listing_id,
                                            const std::vector<PreparedAnalysisImage>& images);

// "kerboai:<mode>:<listing id>:<24 hex digits>" over the mode, the listing id,
// the image keys and the canonical payload, each part fenced by zero bytes.
std::string compute_kerboai_request_digest(std::string_view mode, const ListingId& listing_id,
                                           const std::vector<PreparedAnalysisImage>& images, const Json& payload);

}  // namespace kerbonix::kerboai
