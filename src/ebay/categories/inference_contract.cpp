/*
 * Supplies the contract and the scoring weights that category inference runs with, and treats
 * their failures in opposite ways. The contract is part of the program, so a text that breaks a
 * rule is fatal. The formula comes from a setting, so unreadable text quietly gives the default
 * weights, and weights that do decode are clamped before use.
 */
#include "ebay/categories/inference_contract.hpp"

#include <algorithm>

#include "core/result.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix::ebay::categories {

namespace {

// A new signature version makes every stored inference run afresh once.
constexpr std::string_view kCategoryInferenceContractDocument = R"json({
  "schemaVersion": 1,
  "signatureVersion": "v11",
  "marketSignal": "category_totals"
}
)json";

// "v11" passes; "v", "V11" and "v1a" do not. The length test also rules out a bare "v", for which
// all_of over no digits would be true.
bool is_signature_version_tag(std::string_view tag) {
  if (tag.size() < 2 || tag.front() != 'v') return false;
  return std::all_of(tag.begin() + 1, tag.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The negated test catches NaN as well as negative weights. A weight of -5 becomes 0 and 250
// becomes 100.
double clamp_formula_weight(double weight) {
  // NaN cannot come from JSON; a clamp keeps it out of the score all the same.
  if (!(weight >= 0)) return 0;
  return std::min(weight, 100.0);
}

}  // namespace

// The checks below read the decoded value, so they rely on fatal not returning when decoding
// failed.
api::EbayCategoryInferenceContract decode_ebay_category_inference_contract(std::string_view text) {
  auto decoded = api::parse_ebay_category_inference_contract_json(text);
  if (!decoded) fatal("shared eBay category inference contract must be valid JSON: " + decoded.error().message);
  if (decoded->schema_version == 0) fatal("shared eBay category inference contract must declare a schema version");
  if (!is_signature_version_tag(decoded->signature_version)) {
    fatal("shared eBay category inference contract must declare a vN signature version");
  }
  if (is_unicode_blank(decoded->market_signal)) {
    fatal("shared eBay category inference contract must declare a market signal");
  }
  return std::move(*decoded);
}

// The reference stays valid until the program ends, so callers may keep it.
const api::EbayCategoryInferenceContract& load_ebay_category_inference_contract() {
  // A function-local static is initialised once; other first callers wait for it.
  static const api::EbayCategoryInferenceContract contract = decode_ebay_category_inference_contract(kCategoryInferenceContractDocument);
  return contract;
}

api::EbayCategoryScoringFormula clamp_category_scoring_formula(api::EbayCategoryScoringFormula formula) {
  formula.suggested_category_match = clamp_formula_weight(formula.suggested_category_match);
  formula.browse_trend_max = clamp_formula_weight(formula.browse_trend_max);
  formula.source_agreement_bonus = clamp_formula_weight(formula.source_agreement_bonus);
  formula.kerboai_detail_match = clamp_formula_weight(formula.kerboai_detail_match);
  return formula;
}

api::EbayCategoryScoringFormula resolve_ebay_category_scoring_formula(const std::optional<std::string>& setting_text) {
  if (!setting_text) return api::EbayCategoryScoringFormula{};
  auto decoded = api::parse_ebay_category_scoring_formula_json(*setting_text);
  // One undecodable member discards the whole text, so stored and default weights are not mixed
  // here.
  if (!decoded) return api::EbayCategoryScoringFormula{};
  return clamp_category_scoring_formula(*decoded);
}

}  // namespace kerbonix::ebay::categories
