/*
 * Turns decision field paths into provenance keys, reads stored reason lists and writes provenance
 * as canonical JSON text. The functions keep no state.
 */
#include "resolution/provenance/provenance_record.hpp"

#include <nlohmann/json.hpp>

#include "common/canonical_json.hpp"
#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "records/decode.hpp"

namespace kerbonix::resolution::provenance {

namespace {
constexpr std::string_view kItemSpecificsPrefix = "item_specifics.";
}

std::string decision_provenance_key(std::string_view field_path) {
  const std::string_view path = trim_unicode_whitespace(field_path);
  // The trim has to come first: " item_specifics.Brand" with its leading space would miss the
  // prefix and be filed under the whole path.
  if (path.starts_with(kItemSpecificsPrefix)) {
    return item_specifics::normalize_item_specific_key(path.substr(kItemSpecificsPrefix.size()));
  }
  return std::string(path);
}

std::vector<std::string> parse_decision_reasons_json(std::string_view text) {
  Result<Json> parsed = records::parse_json_text(text);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<std::string> reasons;
  reasons.reserve(parsed->size());
  for (const Json& element : *parsed) {
    // One non-string element discards the list: ["a", 1] gives no reasons, not just "a".
    if (!element.is_string()) return {};
    reasons.push_back(element.get<std::string>());
  }
  return reasons;
}

std::string serialize_field_provenance(const Json& provenance) { return common::canonical_json_string(provenance); }

}  // namespace kerbonix::resolution::provenance
