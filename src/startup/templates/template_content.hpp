#pragma once
// The built-in template contents: the current Default template and the legacy
// music template that earlier versions installed under the name "Default", with
// the test that recognises an untouched copy of the latter.

#include <string>
#include <string_view>

#include "common/canonical_json.hpp"

namespace kerbonix::startup {

inline constexpr std::string_view kDefaultTemplateName = "Default";
inline constexpr std::string_view kCdMusicTemplateName = "CD / Music";
inline constexpr std::string_view kLegacyDefaultTemplateBaseName = "CD / Music (Legacy Default)";
inline constexpr std::string_view kDefaultAiPrompt =
    "Extract listing details from the photos. Return title, description, and any item specifics you can "
    "confidently identify.";

// The text columns of a stored template that the built-in steps read or write.
struct TemplateColumns {
  std::string id;
  std::string name;
  std::string marketplace;
  std::string fields_json;
  std::string default_settings_json;
  std::string description_template_html;
  std::string ai_prompt;
  std::string ai_schema_json;
  std::string services_json;
  std::string field_sources_json;
  std::string tags_json;
  std::string collection;
};

// The Default template's columns (all but id), as stored: compact JSON with
// object members in ascending name order.
TemplateColumns default_template_columns();

// Compact JSON texts of the built-in values.
std::string default_ai_schema_json_text();
std::string legacy_music_template_fields_text();
std::string legacy_music_ai_schema_json_text();

// Stored JSON columns are compared as parsed values.
using common::json_text_equals;

// True when the template is the legacy music template exactly as it was
// installed (its id, flags and times play no part).
bool is_legacy_default_template(const TemplateColumns& columns);

}  // namespace kerbonix::startup
