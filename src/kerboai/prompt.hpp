#pragma once
// The prompt of a listing analysis and the item-specific names it asks for: a
// fixed instruction, the selected category, what the listing already says
// (current fields and earlier KerboAI answers, marked as hints, not proof),
// and which item specifics to fill. Pure; nothing here fails.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "kerboai/analysis_records.hpp"

namespace kerbonix::kerboai {

// What the prompt reads of a listing.
struct PromptListing {
  std::string title;
  std::string description;
  std::string condition;
  std::optional<std::string> category_id;
  std::optional<std::string> category_name;
  std::optional<std::string> category_path;
  std::optional<std::string> ai_raw_json;
  std::optional<std::string> ai_specifics_raw_json;
};

using ContextPairs = std::vector<std::pair<std::string, std::string>>;

std::string build_analysis_prompt(const PromptListing& listing, const Json& current_item_specifics,
                                  const std::vector<std::string>& requested_names);
void append_known_listing_context(std::string& prompt, const PromptListing& listing, const Json& current_item_specifics,
                                  const std::vector<std::string>& requested_names);

// The first of path, name and id with content, trimmed.
std::optional<std::string> current_category_text(const PromptListing& listing);
// White space collapsed; over 300 characters cut to 300 plus "..."; absent when empty.
std::optional<std::string> compact_context_value(std::string_view text);
// Pairs by name, ASCII lower-cased, byte for byte.
bool context_pair_before(const std::pair<std::string, std::string>& a, const std::pair<std::string, std::string>& b);
// (name, text) pairs of an object's members, filtered to the requested names
// when a list is given, sorted by that order (stable), at most 50.
ContextPairs item_specific_context_pairs(const Json& value, const std::vector<std::string>* requested_names);
// A stored analysis column, read through its "response" member when it has one.
std::optional<AnalyzeResponse> parse_previous_analysis(const std::optional<std::string>& text);

std::vector<std::string> dedupe_item_specific_names(const std::vector<std::string>& names);
// The aspect names that the current item specifics leave unfilled.
std::vector<std::string> missing_item_specific_names(const std::vector<std::string>& aspect_names,
                                                     const Json& current_item_specifics);
void add_schema_item_specific_names(Json& schema, const std::vector<std::string>& names);
// Leaves `item_specifics` with exactly one member per requested name.
void restrict_schema_item_specifics(Json& schema, const std::vector<std::string>& names);

// null none; a text with non-blank content; a list or object when any element has.
bool json_value_has_content(const Json& value);

}  // namespace kerbonix::kerboai
