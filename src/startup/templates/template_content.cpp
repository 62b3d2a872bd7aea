/*
 * Builds the column values of the built-in Default template and tests whether a stored row still
 * equals the legacy music template. One field table feeds both the legacy field list and the
 * legacy AI schema, so the two expected texts can't disagree about keys. The test builds those
 * texts afresh and compares them with the row's JSON columns as parsed values, so spacing and
 * member order don't count.
 */
#include "startup/templates/template_content.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "services/secure_setting.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix::startup {
namespace {

// nlohmann::json keeps object members sorted by name, which is the stored form.
using SortedJson = nlohmann::json;

struct LegacyField {
  std::string_view key;
  std::string_view label;
  std::string_view type;
  std::string_view placeholder;  // empty: the field has no placeholder member
};

// This is a record to compare against, not a list to improve: changing a label or placeholder
// would stop untouched legacy rows from being recognised. The array size has to match the entries,
// since a larger one would compile and add fields with empty keys.
constexpr std::array<LegacyField, 28> kLegacyMusicFields = {{
    {"artist", "Artist", "text", "Counting Crows"},
    {"release_title", "Release Title", "text", "August And Everything After"},
    {"upc", "UPC", "text", "720642452820"},
    {"format", "Format", "text", "CD"},
    {"genre", "Genre", "tags", "Rock"},
    {"record_label", "Record Label", "text", "Geffen Records"},
    {"edition", "Edition", "text", "Repress"},
    {"style", "Style", "tags", "Alternative Rock"},
    {"type", "Type", "text", "Album"},
    {"color", "Color", "tags", ""},
    {"release_year", "Release Year", "text", "1993"},
    {"country_of_origin", "Country of Origin", "text", "US"},
    {"occasion", "Occasion", "tags", ""},
    {"features", "Features", "tags", "Repress"},
    {"producer", "Producer", "tags", "T Bone Burnett"},
    {"language", "Language", "tags", ""},
    {"instrument", "Instrument", "tags", ""},
    {"era", "Era", "tags", ""},
    {"composer", "Composer", "tags", ""},
    {"conductor", "Conductor", "tags", ""},
    {"performer_orchestra", "Performer Orchestra", "tags", ""},
    {"run_time", "Run Time", "text", "51:12"},
    {"mpn", "MPN", "text", ""},
    {"california_prop_65_warning", "California Prop 65 Warning", "text", ""},
    {"catalog_number", "Catalog Number", "text", "DGCD-24528"},
    {"unit_quantity", "Unit Quantity", "text", "1"},
    {"unit_type", "Unit Type", "text", "CD"},
    {"condition_notes", "Condition Notes", "textarea", "Minor shelf wear on case."},
}};

// Dumped, this reads {"description":"string","item_specifics":{},"title":"string"}.
SortedJson default_ai_schema() {
  return SortedJson{{"title", "string"}, {"description", "string"}, {"item_specifics", SortedJson::object()}};
}

SortedJson legacy_music_template_fields() {
  SortedJson fields = SortedJson::array();
  for (const LegacyField& field : kLegacyMusicFields) {
    SortedJson entry{{"key", field.key}, {"label", field.label}, {"type", field.type}};
    // The member is left out rather than written as "", because a missing member and an empty one
    // compare as different. "artist" therefore has four members and "color" three.
    if (!field.placeholder.empty()) entry["placeholder"] = field.placeholder;
    fields.push_back(std::move(entry));
  }
  return fields;
}

// Takes the keys from the field list, giving each the value "string" under item_specifics, as in
// "upc":"string". Unlike the default schema, it also has a "tracklist" member.
SortedJson legacy_music_ai_schema() {
  SortedJson item_specifics = SortedJson::object();
  for (const SortedJson& field : legacy_music_template_fields()) {
    const auto key = field.find("key");
    if (key != field.end() && key->is_string()) item_specifics[key->get<std::string>()] = "string";
  }
  return SortedJson{{"title", "string"},
                    {"description", "string"},
                    {"tracklist", "string"},
                    {"item_specifics", std::move(item_specifics)}};
}

}  // namespace

std::string default_ai_schema_json_text() { return default_ai_schema().dump(); }
std::string legacy_music_template_fields_text() { return legacy_music_template_fields().dump(); }
std::string legacy_music_ai_schema_json_text() { return legacy_music_ai_schema().dump(); }

// Leaves id, description_template_html and collection empty. An insert supplies a new id, and an
// in-place conversion keeps the row's own.
TemplateColumns default_template_columns() {
  TemplateColumns columns;
  columns.name = std::string(kDefaultTemplateName);
  columns.marketplace = "ebay";
  columns.fields_json = "[]";
  columns.default_settings_json = "{}";
  columns.ai_prompt = std::string(kDefaultAiPrompt);
  columns.ai_schema_json = default_ai_schema_json_text();
  columns.services_json = SortedJson::array({"kerboai", "ebay"}).dump();
  // The inner pair becomes a member, giving {"description":"kerboai"}.
  columns.field_sources_json = SortedJson{{"description", "kerboai"}}.dump();
  columns.tags_json = "[]";
  return columns;
}

// The current Default shares the name, marketplace, prompt and several JSON values with the legacy
// one; the field list and the AI schema tell them apart. A single edited label makes this false,
// so a template the user has changed isn't converted or renamed. Whitespace alone in the
// description or collection counts as empty, and the services list may be either of two forms. The
// plain string checks come first, so most other templates are turned down before any JSON is
// built.
bool is_legacy_default_template(const TemplateColumns& t) {
  return t.name == kDefaultTemplateName && t.marketplace == "ebay" && t.ai_prompt == kDefaultAiPrompt &&
         trim_unicode_whitespace(t.description_template_html).empty() && trim_unicode_whitespace(t.collection).empty() &&
         json_text_equals(t.fields_json, legacy_music_template_fields_text()) &&
         json_text_equals(t.default_settings_json, "{}") &&
         json_text_equals(t.ai_schema_json, legacy_music_ai_schema_json_text()) &&
         (json_text_equals(t.services_json, R"(["kerboai"])") ||
          json_text_equals(t.services_json, R"(["kerboai","ebay"])")) &&
         json_text_equals(t.field_sources_json, R"({"description":"kerboai"})") &&
         json_text_equals(t.tags_json, "[]");
}

}  // namespace kerbonix::startup
