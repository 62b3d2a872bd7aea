/*
 * Decodes eBay's condition policy reply through the records' field tables, with one list codec
 * that refuses null.
 */
#include "ebay/api/metadata_condition_records.hpp"

#include "records/decode.hpp"

namespace kerbonix::ebay::api {

Result<void> MetadataPresentListCodec::decode(records::Node value,
                                              std::optional<std::vector<MetadataItemCondition>>& out) {
  if (value.is_null()) return fail(records::invalid_type(value, "a sequence"));
  // The list must exist before the decoder can fill it; an empty array therefore gives an empty
  // list, not none.
  out.emplace();
  return records::Decoder<std::vector<MetadataItemCondition>>::decode(value, *out);
}

Result<MetadataItemConditionPoliciesResponse> parse_item_condition_policies_response(std::string_view body) {
  return records::decode_text<MetadataItemConditionPoliciesResponse>(body);
}

}  // namespace kerbonix::ebay::api
