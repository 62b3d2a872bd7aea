/*
 * Turns analysis answers into flat maps from normalised name to text, and merges several answers
 * into one. The map builders flatten product details and item specifics with text_map, drop
 * catalog numbers that match a barcode, pick the identity values, and add title and description
 * last, where they fill only free keys. The merge functions leave their inputs unchanged and
 * return new values. The remaining helpers complete a response schema, find a barcode and fill
 * query placeholders from such a map.
 */
#include "kerboai/analysis_values.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <unordered_set>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "kerboai/prompt.hpp"
#include "records/encode.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::kerboai {

namespace {

using item_specifics::normalize_item_specific_key;

// Byte order of the names, so the winner among names that share a normalised key does not depend
// on how the object stores its members.
std::vector<std::string> sorted_keys(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [k, _] : object.items()) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  return keys;
}

// replace: a later name replaces an earlier one of the same key (else the first stays).
ValueMap text_map(const std::optional<Json>& object, bool replace) {
  ValueMap map;
  if (!object || !object->is_object()) return map;
  for (const auto& name : sorted_keys(*object)) {
    std::string key = normalize_item_specific_key(name);
    if (key.empty()) continue;
    // A value without a scalar text is skipped: it neither claims the key nor, when replacing,
    // removes an earlier text.
    auto text = records::json_scalar_to_string(object->at(name));
    if (!text) continue;
    if (replace) {
      map[std::move(key)] = std::move(*text);
    } else {
      map.try_emplace(std::move(key), std::move(*text));
    }
  }
  return map;
}

// The member pointer lets both text maps share one check. A missing answer and an answer without
// data both come out as absent, which text_map turns into an empty map.
std::optional<Json> data_member(const std::optional<AnalyzeResponse>& answer, std::optional<Json> AnalyzeData::*m) {
  if (!answer || !answer->data) return std::nullopt;
  return (*answer->data).*m;
}

}  // namespace

ValueMap product_detail_text_map(const std::optional<AnalyzeResponse>& answer) {
  // When several names normalise alike, the last in byte order wins here, whereas
  // item_specific_text_map_by_key keeps the first.
  return text_map(data_member(answer, &AnalyzeData::product_details), true);
}

ValueMap item_specific_text_map_by_key(const std::optional<AnalyzeResponse>& answer) {
  return text_map(data_member(answer, &AnalyzeData::item_specifics), false);
}

// Entries already in the map stay, so with several answers the order of the calls sets the
// precedence.
void add_title_and_description(ValueMap& map, const std::optional<AnalyzeResponse>& answer) {
  if (!answer || !answer->data) return;
  for (auto [key, text] :
       {std::pair{"title", &answer->data->title}, std::pair{"description", &answer->data->description}}) {
    if (!*text) continue;
    const std::string_view trimmed = trim_unicode_whitespace(**text);
    // A blank text leaves its key free, so a later answer can still supply it.
    if (!trimmed.empty()) map.try_emplace(key, std::string(trimmed));
  }
}

ValueMap analysis_field_values(const AnalyzeResponse& answer) {
  ValueMap p = product_detail_text_map(answer);
  ValueMap s = item_specific_text_map_by_key(answer);
  // Both maps go in together and are changed in place. This has to come before the identity pick,
  // which would otherwise choose from uncleaned values.
  item_specifics::drop_catalog_numbers_matching_barcodes({&p, &s});
  ValueMap v = item_specifics::pick_identity_specifics(p, s);
  add_title_and_description(v, answer);
  return v;
}

ValueMap analysis_item_specific_values(const AnalyzeResponse& answer) {
  // The product details are needed only for the barcode check and are then discarded.
  ValueMap p = product_detail_text_map(answer);
  ValueMap s = item_specific_text_map_by_key(answer);
  item_specifics::drop_catalog_numbers_matching_barcodes({&p, &s});
  return s;
}

std::pair<ValueMap, ValueMap> stored_analysis_field_values(const std::optional<std::string>& primary,
                                                           const std::optional<std::string>& item_specifics_text) {
  const auto a1 = parse_previous_analysis(primary);
  const auto a2 = parse_previous_analysis(item_specifics_text);
  ValueMap p = product_detail_text_map(a1);
  // The two columns have opposite precedence: for product details the primary analysis wins and
  // the second only fills gaps, while for item specifics below the second analysis overwrites.
  for (auto& [k, v] : product_detail_text_map(a2)) p.try_emplace(k, v);
  ValueMap s = item_specific_text_map_by_key(a1);
  for (auto& [k, v] : item_specific_text_map_by_key(a2)) s[k] = v;
  item_specifics::drop_catalog_numbers_matching_barcodes({&p, &s});
  ValueMap v = item_specifics::pick_identity_specifics(p, s);
  // The primary analysis goes first, so its title and description win over those of the second.
  add_title_and_description(v, a1);
  add_title_and_description(v, a2);
  return {std::move(v), std::move(s)};
}

ValueMap merge_kerboai_item_specifics(const std::optional<std::string>& analysis,
                                      const std::optional<std::string>& item_specifics_analysis) {
  return stored_analysis_field_values(analysis, item_specifics_analysis).first;
}

std::optional<Json> merge_filled_item_specifics(const std::optional<Json>& base, const std::optional<Json>& overlay) {
  item_specifics::FilledMembers work;
  // Collected base first, then overlay, because the later call is the one whose values should
  // stand.
  item_specifics::collect_item_specific_values(work, base);
  item_specifics::collect_item_specific_values(work, overlay);
  if (work.empty()) return std::nullopt;
  std::map<std::string, Json> by_display;
  // The working map is keyed by normalised name. Each entry holds the name to show and its value,
  // so this step goes back to the shown names for the output.
  for (auto& [_, entry] : work) by_display[entry.first] = std::move(entry.second);
  Json out = Json::object();
  for (auto& [name, v] : by_display) out[name] = std::move(v);
  return out;
}

// A null overlay means "no change" at each level where both sides are objects, so it cannot remove
// a member. Base {"a":{"x":1,"y":2}} with overlay {"a":{"x":3,"y":null}} gives
// {"a":{"x":3,"y":2}}. Arrays are replaced whole, not joined. Without a base, the overlay is taken
// as it stands, inner nulls included.
std::optional<Json> deep_merge_json(const std::optional<Json>& base, const std::optional<Json>& overlay) {
  if (!base) {
    if (!overlay || overlay->is_null()) return std::nullopt;
    return overlay;
  }
  if (!overlay || overlay->is_null()) return base;
  if (!overlay->is_object() || !base->is_object()) return overlay;
  Json out = *base;
  for (const auto& name : sorted_keys(*overlay)) {
    std::optional<Json> existing;
    if (auto it = base->find(name); it != base->end()) existing = *it;
    // An absent result means the overlay held null for a name the base lacks, and then no member
    // is created.
    if (auto merged = deep_merge_json(existing, overlay->at(name))) out[name] = std::move(*merged);
  }
  // JSON values keep their object members in key order.
  return records::normalized_json(out);
}

std::optional<std::vector<std::string>> union_note_lists(const std::optional<std::vector<std::string>>& first,
                                                         const std::optional<std::vector<std::string>>& second) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto* list : {&first, &second}) {
    if (!*list) continue;
    for (const auto& note : **list) {
      std::string trimmed(trim_unicode_whitespace(note));
      // The set takes its own copy, so the text can still be moved into the list. Comparison is
      // exact after trimming: [" a ", "b"] and ["a", "", "c"] give a, b, c, but "A" and "a" would
      // both stay.
      if (trimmed.empty() || !seen.insert(trimmed).second) continue;
      out.push_back(std::move(trimmed));
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// The new answer supplies everything except item specifics and confidence, which are laid over the
// previous ones. An answer without data is returned with nothing carried over.
AnalyzeResponse merge_rerun_item_specifics(const std::optional<AnalyzeResponse>& previous,
                                           const AnalyzeResponse& answer) {
  AnalyzeResponse out = answer;
  if (!out.data) return out;
  const AnalyzeData* before = previous && previous->data ? &*previous->data : nullptr;
  out.data->item_specifics =
      merge_filled_item_specifics(before ? before->item_specifics : std::nullopt, answer.data->item_specifics);
  out.data->confidence = deep_merge_json(before ? before->confidence : std::nullopt, answer.data->confidence);
  return out;
}

AnalyzeResponse combine_primary_and_item_specifics(const std::optional<AnalyzeResponse>& primary,
                                                   const AnalyzeResponse& specifics) {
  if (!primary) {
    AnalyzeResponse out = specifics;
    // Merging with nothing still passes the members through the same filter for filled values as
    // the combined case below.
    if (out.data) out.data->item_specifics = merge_filled_item_specifics(std::nullopt, out.data->item_specifics);
    return out;
  }
  AnalyzeResponse out = *primary;
  out.success = primary->success || specifics.success;
  out.notes = union_note_lists(primary->notes, specifics.notes);
  out.missing = union_note_lists(primary->missing, specifics.missing);
  out.cached = primary->cached ? primary->cached : specifics.cached;
  out.ebay_category_suggestion_json = primary->ebay_category_suggestion_json ? primary->ebay_category_suggestion_json
                                                                             : specifics.ebay_category_suggestion_json;
  // A primary answer without data takes over the other's data whole. If both have data, the
  // primary's stays and only item specifics and confidence are merged, with the specifics answer
  // as overlay.
  if (!primary->data) {
    out.data = specifics.data;
  } else if (specifics.data) {
    out.data->item_specifics =
        merge_filled_item_specifics(primary->data->item_specifics, specifics.data->item_specifics);
    out.data->confidence = deep_merge_json(primary->data->confidence, specifics.data->confidence);
  }
  return out;
}

// Definitions already in the schema are kept and only missing names are added. A schema that is
// not an object is replaced by an empty one, and so is a product_details member that is not an
// object.
Json complete_analysis_schema(const Json& schema) {
  Json out = schema.is_object() ? schema : Json::object();
  if (!out.contains("tracklist")) out["tracklist"] = "string";
  if (!out.contains("product_details") || !out["product_details"].is_object()) out["product_details"] = Json::object();
  Json& details = out["product_details"];
  for (const char* name :
       {"product_type", "brand", "model", "variant", "color", "material", "compatibility", "platform", "upc_ean",
        "features", "size", "condition", "artist", "album", "format", "label", "catalog_number"}) {
    if (!details.contains(name)) details[name] = "string";
  }
  return out;
}

std::optional<std::string> find_barcode_identifier(const ValueMap& values) {
  // The map is ordered by name, so the same map always gives the same barcode.
  for (const auto& [name, value] : values) {
    if (!item_specifics::is_barcode_item_specific_key(name)) continue;
    // A barcode entry whose value cannot be normalised does not end the search; the next one gets
    // its turn.
    if (auto barcode = item_specifics::normalize_barcode_identifier(value)) return barcode;
  }
  return std::nullopt;
}

// Copies the text between placeholders and looks each name up. With brand "Foo", model "12" and no
// size, "{{brand}} {{size}} {{product_details.Model}}" first becomes "Foo", two spaces, "12", and
// the final collapse leaves "Foo 12".
std::string render_query_template(std::string_view template_text, const ValueMap& values) {
  const std::string_view text = trim_unicode_whitespace(template_text);
  if (text.empty()) return {};
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find("{{", at);
    if (open == std::string_view::npos) {
      out += text.substr(at);
      break;
    }
    out += text.substr(at, open - at);
    const std::size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) {
      // An opening "{{" that is never closed is kept literally, with all the text after it.
      out += text.substr(open);
      break;
    }
    std::string_view name = trim_unicode_whitespace(text.substr(open + 2, close - open - 2));
    // 16 is the length of "product_details.", so the two must change together. The prefix is
    // matched before lower-casing and therefore only in this exact spelling.
    if (name.starts_with("product_details.")) name = trim_unicode_whitespace(name.substr(16));
    if (auto it = values.find(unicode_lowercase(name)); it != values.end()) out += it->second;
    // The scan continues in the template, not in the inserted value, so braces inside a value are
    // not expanded.
    at = close + 2;
  }
  return records::collapse_whitespace(out);
}

}  // namespace kerbonix::kerboai
