/*
 * Builds the text prompt for a listing analysis and decides which item-specific names it and the
 * answer schema contain. The prompt is put together in a fixed order: instructions, selected
 * category, known context, then the fields to fill. Context is gathered first as single lines and
 * named groups, from the listing's current fields and two stored earlier answers, and is written
 * out if anything was found. Names are compared by their normalized key throughout, while the
 * trimmed spelling is what gets shown. The schema functions change the schema passed in and are
 * separate from the prompt, so a caller must give both the same names.
 */
#include "kerboai/prompt.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <unordered_set>

#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "records/decode.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::kerboai {

namespace {

using item_specifics::normalize_item_specific_key;

// One "label: text" line of the context block. A ContextGroup is a heading with "- name: text"
// lines under it.
struct ContextLine {
  std::string label;
  std::string text;
};
struct ContextGroup {
  std::string label;
  ContextPairs pairs;
};

// Text that compacts to nothing adds no line, so callers can pass empty fields without checking
// them.
void push_context_line(std::vector<ContextLine>& lines, std::string label, std::string_view text) {
  if (auto value = compact_context_value(text)) lines.push_back({std::move(label), std::move(*value)});
}

// Adds what an earlier answer said, unless it is absent, unsuccessful or without data. Product
// details go in unfiltered, but item specifics are limited to the requested names, so with no
// requested names that group is left out.
void push_previous_analysis_context(std::vector<ContextLine>& lines, std::vector<ContextGroup>& groups,
                                    const std::optional<AnalyzeResponse>& analysis, const std::string& label,
                                    const std::vector<std::string>& requested_names) {
  if (!analysis || !analysis->success || !analysis->data) return;
  const AnalyzeData& data = *analysis->data;
  if (data.title) push_context_line(lines, label + " title", *data.title);
  if (data.description) push_context_line(lines, label + " description", *data.description);
  auto details = item_specific_context_pairs(data.product_details.value_or(Json()), nullptr);
  if (!details.empty()) groups.push_back({label + " product details", std::move(details)});
  auto specifics = item_specific_context_pairs(data.item_specifics.value_or(Json()), &requested_names);
  if (!specifics.empty()) groups.push_back({label + " item specifics", std::move(specifics)});
}

// Makes sure the schema is an object with an object under "item_specifics", replacing a value of
// any other type. The returned reference points into the schema, so use it before adding or
// erasing schema members.
Json& ensure_item_specifics_object(Json& schema) {
  if (!schema.is_object()) schema = Json::object();
  auto it = schema.find("item_specifics");
  if (it == schema.end() || !it->is_object()) schema["item_specifics"] = Json::object();
  return schema["item_specifics"];
}

}  // namespace

// Wrapped as a JSON string so that listing fields go through the same shortening as the
// item-specific values.
std::optional<std::string> compact_context_value(std::string_view text) {
  return records::json_scalar_to_text(Json(std::string(text)));
}

std::optional<std::string> current_category_text(const PromptListing& listing) {
  // The order sets the preference: a path says more than a name, and a name more than an id. A
  // blank value counts as absent, so path "  " with name "Vinyl" gives "Vinyl".
  for (const auto* value : {&listing.category_path, &listing.category_name, &listing.category_id}) {
    if (!*value) continue;
    const std::string_view trimmed = trim_unicode_whitespace(**value);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

// Compares names alone, never the texts. "Brand" and "brand" tie, and a stable sort then leaves
// them in the order they had.
bool context_pair_before(const std::pair<std::string, std::string>& a, const std::pair<std::string, std::string>& b) {
  return ascii_lower(a.first) < ascii_lower(b.first);
}

ContextPairs item_specific_context_pairs(const Json& value, const std::vector<std::string>* requested_names) {
  // Absent means no filter. Present but empty means that nothing passes, which happens when the
  // requested list is empty or its names have no usable key.
  std::optional<std::set<std::string>> wanted;
  if (requested_names) {
    wanted.emplace();
    for (const auto& name : *requested_names) {
      auto key = normalize_item_specific_key(name);
      if (!key.empty()) wanted->insert(std::move(key));
    }
  }
  ContextPairs pairs;
  if (!value.is_object()) return pairs;
  std::vector<std::string> names;
  for (const auto& [name, _] : value.items()) names.push_back(name);
  std::sort(names.begin(), names.end());  // members in key order
  for (const auto& raw_name : names) {
    // The trimmed name is for output and matching; the value lookup below needs raw_name, because
    // at() throws for a key that isn't there.
    const std::string_view name = trim_unicode_whitespace(raw_name);
    if (name.empty()) continue;
    if (wanted) {
      const std::string key = normalize_item_specific_key(name);
      if (key.empty() || wanted->empty() || !wanted->contains(key)) continue;
    }
    auto text = records::json_scalar_to_text(value.at(raw_name));
    if (!text) continue;
    pairs.emplace_back(std::string(name), std::move(*text));
  }
  // Sorting comes before the cut, so 60 pairs leave the first 50 by name. Names that differ just
  // in case keep the byte order from the sort above, "Brand" before "brand".
  std::stable_sort(pairs.begin(), pairs.end(), context_pair_before);
  if (pairs.size() > 50) pairs.resize(50);
  return pairs;
}

// Earlier answers are optional hints, so a missing, blank, unparsable or undecodable column gives
// an absent result instead of an error.
std::optional<AnalyzeResponse> parse_previous_analysis(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = trim_unicode_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  auto read = records::parse_json_text(trimmed);
  if (!read) return std::nullopt;
  const Json& parsed = *read;
  // The contains test must come first: reading a missing member of a const JSON object with [] is
  // not allowed.
  const Json& value = parsed.is_object() && parsed.contains("response") ? parsed["response"] : parsed;
  auto decoded = analyze_response_from_json_value(value);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

// Collects first and writes last, so the heading paragraph appears when at least one line or group
// follows it. The main answer comes before the follow-up, and the same name may appear under both
// labels.
void append_known_listing_context(std::string& prompt, const PromptListing& listing, const Json& current_item_specifics,
                                  const std::vector<std::string>& requested_names) {
  std::vector<ContextLine> lines;
  std::vector<ContextGroup> groups;
  push_context_line(lines, "Current title", listing.title);
  push_context_line(lines, "Current description", listing.description);
  push_context_line(lines, "Current condition", listing.condition);
  if (auto category = current_category_text(listing)) push_context_line(lines, "Current eBay category", *category);
  // Without requested names the current specifics are left out, in line with the prompt's closing
  // instruction not to create any.
  if (!requested_names.empty()) {
    auto current = item_specific_context_pairs(current_item_specifics, &requested_names);
    if (!current.empty()) groups.push_back({"Current item specifics", std::move(current)});
  }
  push_previous_analysis_context(lines, groups, parse_previous_analysis(listing.ai_raw_json), "Previous KerboAI",
                                 requested_names);
  push_previous_analysis_context(lines, groups, parse_previous_analysis(listing.ai_specifics_raw_json),
                                 "Previous KerboAI follow-up", requested_names);
  if (lines.empty() && groups.empty()) return;

  prompt +=
      "\n\nKnown listing context. These values may come from current fields or previous KerboAI results. Use them "
      "to understand the item. Do not treat field values or previous KerboAI results as proof from the current "
      "photos, and do not replace a current value unless the photos clearly support a better value.";
  for (const auto& line : lines) prompt += "\n" + line.label + ": " + line.text;
  for (const auto& group : groups) {
    prompt += "\n" + group.label + ":";
    for (const auto& [name, text] : group.pairs) prompt += "\n- " + name + ": " + text;
  }
}

// The order of the parts matters to the reader of the prompt: the context block's warning comes
// before the closing instruction on which fields to fill. A category that is set appears twice,
// once as the selected one and once in the context block.
std::string build_analysis_prompt(const PromptListing& listing, const Json& current_item_specifics,
                                  const std::vector<std::string>& requested_names) {
  std::string prompt =
      "Extract listing details from the photos. Return title, description, and any item specifics you can "
      "confidently identify.";
  prompt +=
      "\n\nAlso fill product_details with product details that are useful across marketplaces (e.g., product_type, "
      "brand, model, variant, color, material, compatibility, platform, upc_ean, features, size, condition, artist, "
      "album, format, label, catalog_number). Use empty strings if unknown.";
  prompt +=
      "\n\nIf a visible track listing exists in the photos, fill tracklist. Leave tracklist empty when no track "
      "listing is visible. Do not guess.";
  if (auto category = current_category_text(listing)) prompt += "\n\nSelected eBay category: " + *category;
  append_known_listing_context(prompt, listing, current_item_specifics, requested_names);
  // Both branches must agree with the schema: restrict_schema_item_specifics drops the
  // item_specifics member when no names are left, as the second branch tells the model. Names are
  // joined as given, neither trimmed nor deduplicated here.
  if (!requested_names.empty()) {
    prompt += "\n\nFill only these item-specific fields when visible in the photos: ";
    for (std::size_t i = 0; i < requested_names.size(); ++i) {
      if (i > 0) prompt += ", ";
      prompt += requested_names[i];
    }
    prompt +=
        ". Do not add other item-specific names. Use product_details for broad visible details. Use empty strings "
        "when a value is not visible. Do not guess.";
  } else {
    prompt +=
        "\n\nDo not create custom item specifics. Leave item_specifics empty unless specific fields are provided. "
        "Use product_details for broad visible details. Do not guess.";
  }
  return prompt;
}

// The first spelling of a name wins and the input order is kept: " Brand " followed by "Brand"
// gives one "Brand". Names whose normalized key is empty are dropped, since they couldn't be
// matched later.
std::vector<std::string> dedupe_item_specific_names(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& raw : names) {
    const std::string_view name = trim_unicode_whitespace(raw);
    if (name.empty()) continue;
    std::string key = normalize_item_specific_key(name);
    if (key.empty() || !seen.insert(std::move(key)).second) continue;
    out.emplace_back(name);
  }
  return out;
}

// Looks into nested values: {"a": ["", null]} has no content, while [0] has. Numbers and booleans
// count whatever their value, so 0 and false are content, and an empty list or object is not.
bool json_value_has_content(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded: return false;
    case Json::value_t::string: return !trim_unicode_whitespace(value.get_ref<const std::string&>()).empty();
    case Json::value_t::array:
    case Json::value_t::object:
      return std::any_of(value.begin(), value.end(), [](const Json& v) { return json_value_has_content(v); });
    default: return true;
  }
}

// Returns names in aspect order, once per key. With aspects Brand, Color, Brand and current values
// {"Brand": "", "Color": "Red"} the answer is just Brand. If the current value isn't an object,
// nothing counts as filled.
std::vector<std::string> missing_item_specific_names(const std::vector<std::string>& aspect_names,
                                                     const Json& current_item_specifics) {
  std::unordered_set<std::string> filled;
  if (current_item_specifics.is_object()) {
    for (const auto& [name, value] : current_item_specifics.items()) {
      // A member with a blank value doesn't mark its name as filled, so the name is asked for
      // again.
      if (!json_value_has_content(value)) continue;
      std::string key = normalize_item_specific_key(name);
      if (!key.empty()) filled.insert(std::move(key));
    }
  }
  std::vector<std::string> out;
  std::unordered_set<std::string> output;
  for (const auto& raw : aspect_names) {
    const std::string_view name = trim_unicode_whitespace(raw);
    if (name.empty()) continue;
    std::string key = normalize_item_specific_key(name);
    // The empty and filled tests must stay ahead of the insert, which moves the key away.
    if (key.empty() || filled.contains(key) || !output.insert(std::move(key)).second) continue;
    out.emplace_back(name);
  }
  return out;
}

// Adds the names the schema lacks and leaves existing members as they are. A name that matches an
// existing member by key is skipped, even when it is spelled differently.
void add_schema_item_specific_names(Json& schema, const std::vector<std::string>& names) {
  Json& specifics = ensure_item_specifics_object(schema);
  std::unordered_set<std::string> known;
  for (const auto& [name, _] : specifics.items()) known.insert(normalize_item_specific_key(name));
  for (const auto& raw : names) {
    const std::string_view name = trim_unicode_whitespace(raw);
    if (name.empty()) continue;
    std::string key = normalize_item_specific_key(name);
    if (key.empty() || !known.insert(std::move(key)).second) continue;
    specifics[std::string(name)] = "string";
  }
}

// Schema {"Brand": x, "Size": y} with names Brand, Color becomes {"Brand": x, "Color": "string"}:
// the matching member keeps its spelling and value, Size goes, and Color is added.
void restrict_schema_item_specifics(Json& schema, const std::vector<std::string>& names) {
  if (!schema.is_object()) schema = Json::object();
  const auto deduped = dedupe_item_specific_names(names);
  if (deduped.empty()) {
    // With nothing to ask for, the whole member is removed rather than left as an empty object.
    schema.erase("item_specifics");
    return;
  }
  std::unordered_set<std::string> wanted;
  for (const auto& name : deduped) wanted.insert(normalize_item_specific_key(name));
  Json& specifics = ensure_item_specifics_object(schema);
  // The new object is built aside because the old one is still being walked.
  Json kept = Json::object();
  std::unordered_set<std::string> present;
  for (const auto& [name, value] : specifics.items()) {
    std::string key = normalize_item_specific_key(name);
    if (key.empty() || !wanted.contains(key)) continue;
    present.insert(std::move(key));
    kept[name] = value;
  }
  for (const auto& name : deduped) {
    // The insert succeeds just for names that no kept member covered, so a kept value is not
    // overwritten by "string".
    if (present.insert(normalize_item_specific_key(name)).second) kept[name] = "string";
  }
  // specifics refers into the schema, so this assignment is what changes the caller's object.
  specifics = std::move(kept);
}

}  // namespace kerbonix::kerboai
