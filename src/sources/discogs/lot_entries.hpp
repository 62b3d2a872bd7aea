#pragma once
// A listing's Discogs lot: the stored KerboAI analysis its items come from,
// and the `discogs_lot_json` array of per-item entries ({"index", "kerboai_input",
// "raw", "summary"}, sorted by "index"). Also the tolerant reads of the stored
// Discogs columns: unreadable JSON counts as nothing stored. None fails except
// parse_stored_kerboai_analysis.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::kerboai {
struct AnalyzeResponse;
}

namespace kerbonix::sources::discogs {

// The analysis of `ai_raw_json`: the root's "response" member when the root
// object has one, else the root. Fails with the reader's or decoder's text.
Result<kerboai::AnalyzeResponse> parse_stored_kerboai_analysis(std::string_view ai_raw_json);

// A copy of data.lot_items[index] of the stored analysis (wrapped or bare);
// absent for unreadable text, a missing member or an index past the end.
std::optional<Json> kerboai_lot_item_input(std::string_view ai_raw_json, std::size_t index);

// The stored analysis still holds `expected` at `index`: false when the text is
// absent or unreadable, the analysis' success is false or the item is gone;
// JSON equality otherwise (1 and 1.0 differ).
bool kerboai_lot_input_matches(const std::optional<std::string>& ai_raw_json, std::size_t index,
                               const Json& expected);

// Inserts or replaces one entry of the lot array and answers the compact
// array text: an integer "index" from 0 replaces the first element with the
// same integer index, any other entry is appended; then a stable sort by
// index, elements without an integer index last. Unreadable or non-array
// stored text counts as an empty array; "[]" when writing fails.
std::string upsert_discogs_lot_entry(const std::optional<std::string>& stored, const Json& entry);

// An entry's integer "index" member as a signed value; absent for floats,
// other types, a missing member and integers above the signed range.
std::optional<std::int64_t> lot_integer_index(const Json& element);
// Entries by that index, ascending; an entry without one counts as the
// largest signed value.
bool lot_entry_before(const Json& a, const Json& b);

// The first entry whose "index" is a JSON integer equal to `index` (a float
// never matches).
std::optional<Json> find_json_entry_by_index(std::span<const Json> entries, std::int64_t index);
// The first entry whose "index" is a non-negative integer equal to `index`.
std::optional<Json> find_lot_entry_by_index(std::span<const Json> entries, std::uint64_t index);
// Absent without a list; else find_json_entry_by_index.
std::optional<Json> lot_entry_for_index(const std::optional<std::vector<Json>>& entries, std::int64_t index);
// A copy of the entry's "summary"; absent when the entry or the member is.
std::optional<Json> lot_entry_summary(const std::optional<Json>& entry);

// Tolerant reads of stored columns (records/text_helpers.hpp).
using records::parse_optional_json_list;
using records::parse_optional_json_value;
// A copy of the "match" member of a Discogs summary when that member is an
// object; absent otherwise (no summary, not an object, no such member).
std::optional<Json> decode_optional_match(const std::optional<Json>& summary);

}  // namespace kerbonix::sources::discogs
