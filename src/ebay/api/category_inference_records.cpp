/*
 * Turns category inference records into JSON text and back through the shared record encoder and
 * decoder. The accepted keys and their order come from the `kFields` tables in the header, so
 * changing a table changes these functions too. Failed decoding is returned as an error, except by
 * the optional reader.
 */
#include "ebay/api/category_inference_records.hpp"

#include "records/decode.hpp"
#include "records/encode.hpp"

namespace kerbonix::ebay::api {

std::string serialize_ebay_category_inference(const EbayCategoryInference& inference) {
  return records::encode_text(inference);
}

Result<EbayCategoryInference> parse_ebay_category_inference_json(std::string_view text) {
  return records::decode_text<EbayCategoryInference>(text);
}

Result<EbayCategoryInference> deserialize_ebay_category_inference(const Json& value) {
  return records::decode<EbayCategoryInference>(value);
}

// Empty text is not the same as absent text: it goes through the parser, fails there as no JSON
// value, and also ends as none.
std::optional<EbayCategoryInference> parse_optional_category_inference(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto parsed = parse_ebay_category_inference_json(*text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

Result<StoredEbayCategorySuggestion> parse_stored_ebay_category_suggestion(std::string_view text) {
  return records::decode_text<StoredEbayCategorySuggestion>(text);
}

Result<EbayCategoryScoringFormula> parse_ebay_category_scoring_formula_json(std::string_view text) {
  return records::decode_text<EbayCategoryScoringFormula>(text);
}

Result<EbayCategoryInferenceContract> parse_ebay_category_inference_contract_json(std::string_view text) {
  return records::decode_text<EbayCategoryInferenceContract>(text);
}

}  // namespace kerbonix::ebay::api
