/*
 * Reduces the inputs of a category inference to one comparable line of text, and hands a stored
 * inference back only when it carries exactly that line. A caller builds the signature first and
 * passes it to the loader, so both sides rest on the same formatting: a change to how the weights,
 * the query or the detail terms are written can make earlier records stop matching.
 */
#include "ebay/categories/inference_signature.hpp"

#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/unicode_case.hpp"
#include "ebay/categories/inference_contract.hpp"
#include "records/decode.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::ebay::categories {

std::string format_signature_weight(double weight) {
  // std::round rounds halves away from zero; adding 0.0 turns -0 into 0.
  const double rounded = std::round(weight * 1000.0) / 1000.0 + 0.0;
  std::string text = fmt::format("{:.3f}", rounded);
  // Only a text with a point is trimmed, so an infinite weight stays "inf" and the zeros of a
  // whole number survive: 100 gives "100.000", then "100.", then "100".
  if (text.find('.') != std::string::npos) {
    while (text.ends_with('0')) text.pop_back();
    if (text.ends_with('.')) text.pop_back();
  }
  return text;
}

std::string build_category_inference_signature(std::string_view query, const std::optional<std::string>& gtin,
                                               std::string_view marketplace_id, std::int64_t site_id,
                                               const api::EbayCategoryScoringFormula& formula,
                                               std::span<const std::string> detail_terms) {
  const api::EbayCategoryInferenceContract& contract = load_ebay_category_inference_contract();
  std::string details;
  // Terms are joined in the order given, so the same terms in another order make another
  // signature.
  for (const std::string& term : detail_terms) {
    if (!details.empty()) details += '~';
    details += term;
  }
  // An absent GTIN and an empty one read the same here. An input that can change the result has to
  // be part of this line, or a record made with its old value would still match.
  return fmt::format("{}|q={}|gtin={}|market={}|site={}|sc={}|bt={}|ab={}|dt={}|details={}|market_signal={}",
                     contract.signature_version, unicode_lowercase(records::collapse_whitespace(query)),
                     gtin.value_or(""), marketplace_id, site_id,
                     format_signature_weight(formula.suggested_category_match),
                     format_signature_weight(formula.browse_trend_max),
                     format_signature_weight(formula.source_agreement_bonus),
                     format_signature_weight(formula.kerboai_detail_match), details, contract.market_signal);
}

std::optional<api::EbayCategoryInference> load_reusable_category_inference(std::string_view stored_text,
                                                                           std::string_view signature) {
  auto value = records::parse_json_text(stored_text);
  if (!value || !value->is_object()) return std::nullopt;
  // Only a matching signature earns the full decode: a stored record of an
  // older shape is turned away here.
  const auto found = value->find("input_signature");
  // The string test has to come before get_ref, which throws on a value of another type.
  if (found == value->end() || !found->is_string() || found->get_ref<const std::string&>() != signature) {
    return std::nullopt;
  }
  auto decoded = api::deserialize_ebay_category_inference(*value);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

}  // namespace kerbonix::ebay::categories
