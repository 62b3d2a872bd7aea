/*
 * Binds the record types to the generic codec in `records`, where the `kFields` tables of the
 * header decide keys and order. Cloud answers come in as text, a stored analysis as a parsed
 * value, and each function adds no checks of its own, so a decoding failure reaches the caller
 * unchanged.
 */
#include "kerboai/analysis_records.hpp"

#include "records/decode.hpp"
#include "records/encode.hpp"

namespace kerbonix::kerboai {

Result<AnalyzeResponse> parse_analyze_response_text(std::string_view text) {
  return records::decode_text<AnalyzeResponse>(text);
}

Result<CloudKerboAiCacheCheckResponse> parse_cloud_kerboai_cache_check_response_text(std::string_view text) {
  return records::decode_text<CloudKerboAiCacheCheckResponse>(text);
}

Result<VerifyUploadsResponse> parse_verify_uploads_response_text(std::string_view text) {
  return records::decode_text<VerifyUploadsResponse>(text);
}

Result<CloudSignResponse> parse_cloud_sign_response_text(std::string_view text) {
  return records::decode_text<CloudSignResponse>(text);
}

Result<AnalyzeResponse> analyze_response_from_json_value(const Json& value) {
  return records::decode<AnalyzeResponse>(value);
}

Json analyze_response_to_json_value(const AnalyzeResponse& response) { return records::to_json_value(response); }

Json analyze_data_to_json_value(const AnalyzeData& data) { return records::to_json_value(data); }

Json analyze_lot_item_to_json_value(const AnalyzeLotItem& item) { return records::to_json_value(item); }

// Unlike the value form, which starts with "cached" by key order, this text starts with "success",
// the first entry of the field table.
std::string analyze_response_json_text(const AnalyzeResponse& response) { return records::encode_text(response); }

}  // namespace kerbonix::kerboai
