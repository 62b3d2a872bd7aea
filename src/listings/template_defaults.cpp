/*
 * Turns a template's stored JSON texts into the first values of a listing, without touching a
 * database or failing on bad input. Each text is parsed with a fallback of the expected shape, and
 * small typed lookups then pick members out of it, treating a wrong type like an absent member.
 * Title and item specifics go through two sources in turn, the template's own default and then the
 * field source, and end as empty text when neither has any.
 */
#include "listings/template_defaults.hpp"

#include <map>

#include <nlohmann/json.hpp>

#include "core/utf8_text.hpp"
#include "records/decode.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::listings {

namespace {

// The fallback covers text that does not parse, not JSON of another shape: "[]" given for the
// settings comes back as an array, so the readers below still test the type.
Json parse_or(std::string_view text, Json fallback) {
  auto parsed = records::parse_json_text(text);
  return parsed ? std::move(*parsed) : std::move(fallback);
}

// The pointer reaches into `object` and is good only while that value lives unchanged. A member
// that is JSON null gives a non-null pointer, which is why callers check the type too.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> string_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Trimming serves the test alone: "  Red " comes back with its spaces, while "   " counts as
// absent.
std::optional<std::string> non_blank_string_member(const Json& object, std::string_view key) {
  auto text = string_member(object, key);
  if (!text || trim_unicode_whitespace(*text).empty()) return std::nullopt;
  return text;
}

}  // namespace

TemplateListingDefaults parse_template_listing_defaults(std::string_view default_settings_json) {
  const Json settings = parse_or(default_settings_json, Json::object());
  TemplateListingDefaults out;
  // Integers count as numbers, so 12 becomes 12.0; the text "12" does not and leaves the price at
  // 0.0.
  if (const Json* price = member(settings, "price"); price != nullptr && price->is_number()) {
    out.price = price->get<double>();
  }
  if (auto condition = string_member(settings, "condition")) out.condition = std::move(*condition);
  out.category_id = string_member(settings, "category_id");
  out.category_name = string_member(settings, "category_name");
  out.category_path = string_member(settings, "category_path");
  return out;
}

std::optional<std::string> field_source_template_text(const Json& field_sources, std::string_view key) {
  const Json* entry = member(field_sources, key);
  if (entry == nullptr || !entry->is_object()) return std::nullopt;
  const auto mode = string_member(*entry, "mode");
  if (!mode || *mode != "template") return std::nullopt;
  return non_blank_string_member(*entry, "template");
}

TemplateTextDefaults build_template_title_and_item_specifics(std::string_view default_settings_json,
                                                             std::string_view fields_json,
                                                             std::string_view field_sources_json) {
  const Json settings = parse_or(default_settings_json, Json::object());
  const Json sources = parse_or(field_sources_json, Json::object());
  const Json fields = parse_or(fields_json, Json::array());

  // Collecting in a sorted map first settles duplicates and order before anything reaches the JSON
  // object. The last field of a key wins even when it resolves to nothing: "Color" with "Red",
  // then "Color" with a blank default and no source, ends as "".
  std::map<std::string, std::string> specifics;  // byte order of the keys
  if (fields.is_array()) {
    for (const auto& field : fields) {
      const auto key = string_member(field, "key");
      if (!key) continue;
      auto value = non_blank_string_member(field, "default_value");
      if (!value) value = field_source_template_text(sources, "item:" + *key);
      specifics[*key] = value.value_or(std::string());
    }
  }

  TemplateTextDefaults out;
  for (auto& [key, value] : specifics) out.item_specifics[key] = std::move(value);
  auto title = non_blank_string_member(settings, "title");
  // The bare "title" entry belongs to the listing title; a field whose key is "title" looks under
  // "item:title", so the two do not collide.
  if (!title) title = field_source_template_text(sources, "title");
  out.title = title.value_or(std::string());
  return out;
}

}  // namespace kerbonix::listings
