#pragma once
// A template as it travels in a template file: the twelve portable columns
// (no id, prompt or times), written on export and read back on import, and the
// document around it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/fields.hpp"

namespace kerbonix::templates {

// The tag of the template file document.
inline constexpr std::string_view kTemplateFileFormat = "kerbonix-template@1";

// What an export writes: the columns as stored. The `_json` members are the
// columns' JSON texts carried as strings.
struct TemplateExportPayload {
  std::string name;
  std::string marketplace;
  std::string fields_json;
  std::string default_settings_json;
  std::string description_template_html;
  std::string ai_schema_json;
  std::string services_json;
  std::string field_sources_json;
  std::string tags_json;
  std::string collection;
  std::int64_t is_archived = 0;
  std::int64_t is_favorite = 0;
};

struct TemplateExportDocument {
  std::string format;
  std::string app_version;
  std::string exported_at;
  TemplateExportPayload template_;
};

// What an import reads: the same members, each of them optional (null reads as
// absent). Filling in and checking the values is the import's business.
struct TemplateImportPayload {
  std::optional<std::string> name;
  std::optional<std::string> marketplace;
  std::optional<std::string> fields_json;
  std::optional<std::string> default_settings_json;
  std::optional<std::string> description_template_html;
  std::optional<std::string> ai_schema_json;
  std::optional<std::string> services_json;
  std::optional<std::string> field_sources_json;
  std::optional<std::string> tags_json;
  std::optional<std::string> collection;
  std::optional<std::int64_t> is_archived;
  std::optional<std::int64_t> is_favorite;
};

}  // namespace kerbonix::templates

namespace kerbonix::records {

template <>
inline constexpr auto kFields<templates::TemplateExportPayload> =
    fields("TemplateExportPayload", field("name", &templates::TemplateExportPayload::name),
           field("marketplace", &templates::TemplateExportPayload::marketplace),
           field("fields_json", &templates::TemplateExportPayload::fields_json),
           field("default_settings_json", &templates::TemplateExportPayload::default_settings_json),
           field("description_template_html", &templates::TemplateExportPayload::description_template_html),
           field("ai_schema_json", &templates::TemplateExportPayload::ai_schema_json),
           field("services_json", &templates::TemplateExportPayload::services_json),
           field("field_sources_json", &templates::TemplateExportPayload::field_sources_json),
           field("tags_json", &templates::TemplateExportPayload::tags_json),
           field("collection", &templates::TemplateExportPayload::collection),
           field("is_archived", &templates::TemplateExportPayload::is_archived),
           field("is_favorite", &templates::TemplateExportPayload::is_favorite));

template <>
inline constexpr auto kFields<templates::TemplateExportDocument> =
    fields("TemplateExportDocument", field("format", &templates::TemplateExportDocument::format),
           field("app_version", &templates::TemplateExportDocument::app_version),
           field("exported_at", &templates::TemplateExportDocument::exported_at),
           field("template", &templates::TemplateExportDocument::template_));

template <>
inline constexpr auto kFields<templates::TemplateImportPayload> =
    fields("TemplateImportPayload", field("name", &templates::TemplateImportPayload::name),
           field("marketplace", &templates::TemplateImportPayload::marketplace),
           field("fields_json", &templates::TemplateImportPayload::fields_json),
           field("default_settings_json", &templates::TemplateImportPayload::default_settings_json),
           field("description_template_html", &templates::TemplateImportPayload::description_template_html),
           field("ai_schema_json", &templates::TemplateImportPayload::ai_schema_json),
           field("services_json", &templates::TemplateImportPayload::services_json),
           field("field_sources_json", &templates::TemplateImportPayload::field_sources_json),
           field("tags_json", &templates::TemplateImportPayload::tags_json),
           field("collection", &templates::TemplateImportPayload::collection),
           field("is_archived", &templates::TemplateImportPayload::is_archived),
           field("is_favorite", &templates::TemplateImportPayload::is_favorite));

}  // namespace kerbonix::records
