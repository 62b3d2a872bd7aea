#pragma once
// The first values of a listing made from a template: price, condition and
// category from the template's default settings, title and item specifics
// from its defaults, field list and field sources. Pure; malformed template
// JSON gives the fallbacks, never an error.

#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace kerbonix::listings {

struct TemplateListingDefaults {
  std::string condition = "Used";
  std::optional<std::string> category_id;
  std::optional<std::string> category_name;
  double price = 0.0;
  std::optional<std::string> category_path;
};

struct TemplateTextDefaults {
  std::string title;
  Json item_specifics = Json::object();  // text members in byte order of their keys
};

// "price" when a JSON number, "condition" when a JSON string (empty too, else
// "Used"), the category texts when JSON strings. Taken as stored.
TemplateListingDefaults parse_template_listing_defaults(std::string_view default_settings_json);

// The title: the defaults' "title" unless blank, else the "title" field
// source's template text, else empty. One item specific per field with a text
// "key": its "default_value" unless blank, else the "item:<key>" field
// source's template text, else empty; a later field of the same key wins.
TemplateTextDefaults build_template_title_and_item_specifics(std::string_view default_settings_json,
                                                             std::string_view fields_json,
                                                             std::string_view field_sources_json);

// The entry's "template" text when its "mode" is exactly "template" and the
// text is not blank; taken untrimmed and without filling anything in.
std::optional<std::string> field_source_template_text(const Json& field_sources, std::string_view key);


}  // namespace kerbonix::listings
