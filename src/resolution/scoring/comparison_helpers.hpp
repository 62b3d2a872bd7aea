#pragma once
// Small decisions the cross-source checks share: how a source is shown, whether
// a value's own source found the item by an exact identifier, which field
// values a comparison source holds, and how much a field's checks count.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "resolution/scoring/panel_comparison.hpp"
#include "resolution/scoring/tuning.hpp"

namespace kerbonix::resolution::scoring {

// The source's label ("Best Buy"), else its folded key as a label ("My Shop").
std::string source_display_label(std::string_view source);

// The given value, else how Discogs or Best Buy found their stored result.
std::optional<std::string> own_source_match_value(const SourcePanelComparison& comparison, std::string_view source,
                                                  const std::optional<std::string>& given);

// Discogs found by barcode, Best Buy by UPC, GTIN or model.
bool is_exact_identifier_match(std::string_view source, std::optional<std::string_view> match_value);

// The source's stored values and its entries' values under normalised keys (the
// given field value only where the source has none), in key order.
std::vector<std::pair<std::string, std::string>> comparison_source_field_values(
    const SourcePanelComparison& comparison, std::string_view source,
    std::optional<std::string_view> field_key = std::nullopt, std::optional<std::string_view> value = std::nullopt);

// The weight of a field's checks for a source: its field weight or role weight,
// raised for the category's own attributes and the listing's own marketplace,
// 0 for excluded fields, or the field policy's weight.
double compute_field_importance(const SourcePanelComparison& comparison, std::string_view field_key,
                                std::string_view source, const ResolverTuning& tuning);

}  // namespace kerbonix::resolution::scoring
