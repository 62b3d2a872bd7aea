#pragma once
// What an analysis found, as plain values: its product details and item
// specifics as maps from normalised names to texts (with the identity
// properties settled), the merging of a follow-up item-specifics answer into
// an earlier one, and the schema and query helpers built on those maps.
// Pure; nothing here fails.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "item_specifics/identity_values.hpp"
#include "kerboai/analysis_records.hpp"

namespace kerbonix::kerboai {

using ValueMap = item_specifics::DetailMap;

ValueMap product_detail_text_map(const std::optional<AnalyzeResponse>& answer);
ValueMap item_specific_text_map_by_key(const std::optional<AnalyzeResponse>& answer);
void add_title_and_description(ValueMap& map, const std::optional<AnalyzeResponse>& answer);
// The product details with the identity properties, title and description.
ValueMap analysis_field_values(const AnalyzeResponse& answer);
// The item specifics, without catalog numbers that repeat a barcode.
ValueMap analysis_item_specific_values(const AnalyzeResponse& answer);
// The same two maps from a listing's stored primary and item-specifics columns.
std::pair<ValueMap, ValueMap> stored_analysis_field_values(const std::optional<std::string>& primary,
                                                           const std::optional<std::string>& item_specifics);
// The listing's stored analyses as one map for comparing with the sources: the
// first map of stored_analysis_field_values (identity names settled, catalog
// numbers that repeat a barcode gone, title and description added).
ValueMap merge_kerboai_item_specifics(const std::optional<std::string>& analysis,
                                      const std::optional<std::string>& item_specifics_analysis);

// The filled members of both objects by normalised name, the overlay winning.
std::optional<Json> merge_filled_item_specifics(const std::optional<Json>& base, const std::optional<Json>& overlay);
// Objects merged member by member; anything else the overlay replaces.
std::optional<Json> deep_merge_json(const std::optional<Json>& base, const std::optional<Json>& overlay);
// Trimmed, non-blank, first occurrence kept; absent when nothing is left.
std::optional<std::vector<std::string>> union_note_lists(const std::optional<std::vector<std::string>>& first,
                                                         const std::optional<std::vector<std::string>>& second);
AnalyzeResponse merge_rerun_item_specifics(const std::optional<AnalyzeResponse>& previous,
                                           const AnalyzeResponse& answer);
AnalyzeResponse combine_primary_and_item_specifics(const std::optional<AnalyzeResponse>& primary,
                                                   const AnalyzeResponse& item_specifics);

// The primary analysis' response schema with room for a track list and the
// fixed product details.
Json complete_analysis_schema(const Json& schema);
// The first barcode entry of the map that holds a usable barcode.
std::optional<std::string> find_barcode_identifier(const ValueMap& values);
// "{{brand}} {{model}}" with the map's values, placeholders without a value
// dropped and white space collapsed.
std::string render_query_template(std::string_view template_text, const ValueMap& values);

}  // namespace kerbonix::kerboai
