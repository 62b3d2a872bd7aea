/*
 * Reads lot items out of a stored analysis and maintains the array of per-item Discogs entries.
 * Both halves tie data to an item by its integer "index": lot_integer_index is the single reading
 * of that member, and replacing, sorting and finding entries all go through it. The analysis side
 * works on the raw JSON as well as the decoded response, so that an item can later be compared
 * with the input it was looked up from.
 */
#include "sources/discogs/lot_entries.hpp"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "kerboai/analysis_records.hpp"
#include "records/decode.hpp"
#include "sources/pipeline/source_records.hpp"

namespace kerbonix::sources::discogs {

namespace {

// Returns a pointer into `root` without copying, so the parsed document must stay alive while the
// result is used. A "response" member is taken whatever its type; callers check the shape.
const Json* lot_analysis_root(const Json& root) {
  if (root.is_object()) {
    if (auto it = root.find("response"); it != root.end()) return &*it;
  }
  return &root;
}

}  // namespace

std::optional<std::int64_t> lot_integer_index(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  auto it = element.find("index");
  if (it == element.end()) return std::nullopt;
  // The unsigned case comes first because the library's is_number_integer is also true for
  // unsigned values, and the range must be checked before the cast to signed.
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

Result<kerboai::AnalyzeResponse> parse_stored_kerboai_analysis(std::string_view ai_raw_json) {
  const Json root = TRY(records::parse_json_text(ai_raw_json));
  return kerboai::analyze_response_from_json_value(*lot_analysis_root(root));
}

std::optional<Json> kerboai_lot_item_input(std::string_view ai_raw_json, std::size_t index) {
  auto parsed = records::parse_json_text(ai_raw_json);
  if (!parsed) return std::nullopt;
  const Json* analysis = lot_analysis_root(*parsed);
  if (!analysis->is_object()) return std::nullopt;
  auto data = analysis->find("data");
  if (data == analysis->end() || !data->is_object()) return std::nullopt;
  auto lot = data->find("lot_items");
  if (lot == data->end() || !lot->is_array() || index >= lot->size()) return std::nullopt;
  return (*lot)[index];
}

bool kerboai_lot_input_matches(const std::optional<std::string>& ai_raw_json, std::size_t index,
                               const Json& expected) {
  if (!ai_raw_json) return false;
  auto analysis = parse_stored_kerboai_analysis(*ai_raw_json);
  // The decoded form is needed only for its success flag; the comparison below uses the raw item,
  // so members the decoder does not carry count as well.
  if (!analysis || !analysis->success) return false;
  auto item = kerboai_lot_item_input(*ai_raw_json, index);
  return item && pipeline::json_values_equal(*item, expected);
}

bool lot_entry_before(const Json& a, const Json& b) {
  constexpr std::int64_t kLast = std::numeric_limits<std::int64_t>::max();
  return lot_integer_index(a).value_or(kLast) < lot_integer_index(b).value_or(kLast);
}

std::string upsert_discogs_lot_entry(const std::optional<std::string>& stored, const Json& entry) {
  std::vector<Json> entries = parse_optional_json_list(stored).value_or(std::vector<Json>{});
  const std::optional<std::int64_t> index = lot_integer_index(entry);
  bool replaced = false;
  // An entry with a missing or negative index cannot claim a place, so it is appended and never
  // overwrites an element.
  if (index && *index >= 0) {
    for (Json& element : entries) {
      if (lot_integer_index(element) == index) {
        element = entry;
        replaced = true;
        break;
      }
    }
  }
  if (!replaced) entries.push_back(entry);
  // With 0 and 2 stored, a new entry 1 is appended as 0, 2, 1 and sorted to 0, 1, 2. Stability
  // keeps elements without an index in their stored order at the end.
  std::stable_sort(entries.begin(), entries.end(), lot_entry_before);
  Json array = Json::array();
  for (Json& element : entries) array.push_back(std::move(element));
  // dump throws when a string holds invalid UTF-8, which the handler below turns into an empty
  // array text.
  try {
    return array.dump();
  } catch (const nlohmann::json::exception&) {
    return "[]";
  }
}

std::optional<Json> find_json_entry_by_index(std::span<const Json> entries, std::int64_t index) {
  for (const Json& entry : entries) {
    // An absent index never equals a number, so entries without one are passed over.
    if (lot_integer_index(entry) == index) return entry;
  }
  return std::nullopt;
}

std::optional<Json> find_lot_entry_by_index(std::span<const Json> entries, std::uint64_t index) {
  // Checked before the cast, which would otherwise turn a huge index into a negative one that
  // could match an entry.
  if (index > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return find_json_entry_by_index(entries, static_cast<std::int64_t>(index));
}

std::optional<Json> lot_entry_for_index(const std::optional<std::vector<Json>>& entries, std::int64_t index) {
  if (!entries) return std::nullopt;
  return find_json_entry_by_index(*entries, index);
}

std::optional<Json> lot_entry_summary(const std::optional<Json>& entry) {
  if (!entry || !entry->is_object()) return std::nullopt;
  auto it = entry->find("summary");
  if (it == entry->end()) return std::nullopt;
  return *it;
}

std::optional<Json> decode_optional_match(const std::optional<Json>& summary) {
  if (!summary || !summary->is_object()) return std::nullopt;
  auto it = summary->find("match");
  if (it == summary->end() || !it->is_object()) return std::nullopt;
  return *it;
}

}  // namespace kerbonix::sources::discogs
