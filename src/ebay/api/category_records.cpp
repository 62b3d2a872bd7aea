/*
 * Reads the cloud's category replies from JSON text and writes nodes and category lists back as
 * text. The header's field tables decide which keys are required, so they hold the rules for both
 * directions.
 */
#include "ebay/api/category_records.hpp"

#include "records/decode.hpp"
#include "records/encode.hpp"

namespace kerbonix::ebay::api {

Result<CloudCategoryMetaResponse> parse_cloud_category_meta_response(std::string_view body) {
  return records::decode_text<CloudCategoryMetaResponse>(body);
}

// Needs `categories` and `total`; `{}`, which the meta reply accepts, fails here.
Result<CloudCategorySnapshotResponse> parse_cloud_category_snapshot_response(std::string_view body) {
  return records::decode_text<CloudCategorySnapshotResponse>(body);
}

Result<EbayCategoryListResponse> parse_ebay_category_list_response(std::string_view body) {
  return records::decode_text<EbayCategoryListResponse>(body);
}

std::string serialize_ebay_category_node(const EbayCategoryNode& node) { return records::encode_text(node); }

std::string encode_ebay_category_list_response_json(const EbayCategoryListResponse& response) {
  return records::encode_text(response);
}

}  // namespace kerbonix::ebay::api
