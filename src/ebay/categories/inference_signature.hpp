#pragma once
// The input signature of a category inference, one plain line of everything the
// result depends on, and the test whether a listing's stored inference can be
// handed back instead of asking eBay again.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ebay/api/category_inference_records.hpp"

namespace kerbonix::ebay::categories {

// Rounded to 3 decimals (halves away from zero), trailing zeros and a trailing
// point dropped: 35 -> "35", 12.3456 -> "12.346".
std::string format_signature_weight(double weight);

// Eleven parts joined by "|": the contract's signature version, "q=" with the
// query's words lower-cased between single spaces, "gtin=", "market=",
// "site=", the four weights ("sc=", "bt=", "ab=", "dt="), "details=" with the
// normalized detail terms joined by "~", and "market_signal=". Nothing is
// escaped. `formula` is the clamped one in effect.
std::string build_category_inference_signature(std::string_view query, const std::optional<std::string>& gtin,
                                               std::string_view marketplace_id, std::int64_t site_id,
                                               const api::EbayCategoryScoringFormula& formula,
                                               std::span<const std::string> detail_terms);

// The stored inference when its text is one JSON object whose "input_signature"
// string equals `signature` byte for byte and the whole object decodes; none
// otherwise, silently. The record comes back as stored, its outcome included.
std::optional<api::EbayCategoryInference> load_reusable_category_inference(std::string_view stored_text,
                                                                           std::string_view signature);

}  // namespace kerbonix::ebay::categories
