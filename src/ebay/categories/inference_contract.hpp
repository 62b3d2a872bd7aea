#pragma once
// The fixed inputs of the category inference: the contract compiled into the
// program (the tag that opens every input signature and the market signal the
// inference counts) and the scoring formula in effect for one run.

#include <optional>
#include <string>
#include <string_view>

#include "ebay/api/category_inference_records.hpp"

namespace kerbonix::ebay::categories {

// The process-wide contract: decoded and checked on the first call (a broken
// document ends the program), the same value afterwards. Safe from any thread.
const api::EbayCategoryInferenceContract& load_ebay_category_inference_contract();

// Decodes and checks a contract text; any failure ends the program with the
// message of the first rule broken (decoding, schema version, a "v" and ASCII
// digits as signature version, a non-blank market signal).
api::EbayCategoryInferenceContract decode_ebay_category_inference_contract(std::string_view text);

// Each weight limited to 0..100.
api::EbayCategoryScoringFormula clamp_category_scoring_formula(api::EbayCategoryScoringFormula formula);

// The formula of one run from the text of `ebay_category_formula_json` (absent
// when the setting has no row or could not be read): the text decoded as a
// whole and clamped, or the defaults when there is no text or it does not
// decode (no partial use, nothing reported).
api::EbayCategoryScoringFormula resolve_ebay_category_scoring_formula(const std::optional<std::string>& setting_text);

}  // namespace kerbonix::ebay::categories
