#pragma once
// Lot items: an analysis of several items sold together lists what it saw,
// sometimes the same item more than once. Consolidation cleans the raw list,
// merges duplicates (matching identifiers, or similar titles, descriptions,
// track lists and item specifics) and picks the list the lot mode asks for.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "kerboai/analysis_records.hpp"

namespace kerbonix::kerboai {

enum class LotMode : std::uint8_t { auto_mode, single, lot };

// "lot" and "single" (trimmed, any case); anything else is auto.
LotMode parse_lot_mode(std::string_view text);
std::string_view lot_mode_text(LotMode mode);

struct ConsolidatedLotItems {
  std::vector<AnalyzeLotItem> found;
  std::vector<AnalyzeLotItem> recommended;
  std::vector<AnalyzeLotItem> lot_items;
};

// Cleans one raw item at its position in the raw list; absent when nothing of
// it is left to describe an item.
std::optional<AnalyzeLotItem> normalize_lot_item(const AnalyzeLotItem& item, std::size_t index);
ConsolidatedLotItems consolidate_lot_items(const std::vector<AnalyzeLotItem>& items, LotMode mode,
                                           std::size_t max_items);

// Helpers of the duplicate test.
std::string normalize_lot_match_text(std::string_view text);
std::set<std::string> title_tokens(const std::optional<std::string>& text);
double title_similarity(const std::optional<std::string>& a, const std::optional<std::string>& b);
std::map<std::string, std::string> item_specific_text_map(const std::optional<Json>& value);
std::map<std::string, std::string> lot_item_identifiers(const AnalyzeLotItem& item);
bool lot_items_are_duplicates(const AnalyzeLotItem& existing, const AnalyzeLotItem& incoming);

}  // namespace kerbonix::kerboai
