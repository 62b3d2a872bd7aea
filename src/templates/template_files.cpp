/*
 * Writes a stored template out as an indented JSON document and turns such a file into a new
 * template row. Export copies the row into a payload, wraps it with a format tag, version and
 * time, and writes the text. Import runs the other way: read, parse, pick the template object,
 * decode it into optional members, then normalise those into a TemplateContent. Every check on the
 * file comes before the insert, so a rejected file adds no row.
 */
#include "templates/template_files.hpp"

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/utf8_text.hpp"
#include "db/schema/template_services.hpp"
#include "platform/text_files.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "services/events.hpp"

namespace kerbonix::templates {
namespace {

inline constexpr std::string_view kImportedTemplateName = "Imported Template";

// Absent and whitespace-only text are treated alike, so a column holding "  " gets the fallback or
// the "missing" error rather than a JSON syntax error.
bool is_blank(const std::optional<std::string>& text) {
  return !text || trim_unicode_whitespace(*text).empty();
}

// A JSON column of the file: `fallback` when absent or blank, else the text as
// given once it parses.
Result<std::string> json_column_or(const std::optional<std::string>& text, std::string_view fallback,
                                   std::string_view label) {
  if (is_blank(text)) return std::string(fallback);
  TRY_VOID(validate_template_json_text(label, *text));
  return *text;
}

// The same for a column a template can't do without.
Result<std::string> required_json_column(const std::optional<std::string>& text, std::string_view missing,
                                         std::string_view label) {
  if (is_blank(text)) return fail(std::string(missing));
  TRY_VOID(validate_template_json_text(label, *text));
  return *text;
}

// An empty optional compares unequal to 1, so absent, 0, 2 and -1 all give 0.
std::int64_t flag_of(const std::optional<std::int64_t>& value) { return value == 1 ? 1 : 0; }

// The AI prompt isn't carried over, so it doesn't travel with the file. A new portable column has
// to be added here as well as to the payload structs and their field tables.
TemplateExportPayload export_payload_of(const Template& stored) {
  return TemplateExportPayload{
      .name = stored.name,
      .marketplace = stored.marketplace,
      .fields_json = stored.fields_json,
      .default_settings_json = stored.default_settings_json,
      .description_template_html = stored.description_template_html,
      .ai_schema_json = stored.ai_schema_json,
      .services_json = stored.services_json,
      .field_sources_json = stored.field_sources_json,
      .tags_json = stored.tags_json,
      .collection = stored.collection,
      .is_archived = stored.is_archived,
      .is_favorite = stored.is_favorite,
  };
}

}  // namespace

// The field table writes the member `template_` under the name "template", which is the name
// import_template looks for.
std::string serialize_template_export(const TemplateExportDocument& document) {
  return records::json_text_indented(records::encode(document));
}

// The parsed value is dropped; only success matters. The label opens the message, as in "Template
// tags_json is invalid JSON: ...".
Result<void> validate_template_json_text(std::string_view label, std::string_view text) {
  auto parsed = records::parse_json_text(text);
  if (!parsed) return fail(parsed.error().reworded(std::string(label) + " is invalid JSON: " + parsed.error().message));
  return {};
}

// The checks run in the order written, so a file lacking both fields_json and ai_schema_json
// reports fields_json. Those two are required; the other members have defaults.
Result<TemplateContent> normalize_template_import_payload(const TemplateImportPayload& payload) {
  TemplateContent content;
  // A name that isn't blank is kept as given, surrounding spaces included.
  content.name = is_blank(payload.name) ? std::string(kImportedTemplateName) : *payload.name;
  // "ebay" stands in only for an absent marketplace; a blank one goes to the normaliser as it is.
  // This has to be set before the services list, which is normalised for this marketplace.
  content.marketplace = db::schema::normalize_marketplace_key(payload.marketplace.value_or("ebay"));
  content.fields_json = TRY(required_json_column(payload.fields_json, "Template export is missing fields_json.",
                                                 "Template fields_json"));
  content.default_settings_json =
      TRY(json_column_or(payload.default_settings_json, "{}", "Template default_settings_json"));
  content.ai_schema_json = TRY(required_json_column(
      payload.ai_schema_json, "Template export is missing ai_schema_json.", "Template ai_schema_json"));
  // Two steps: the text is checked as JSON first, so a syntax error is reported under the column's
  // label, and only then normalised.
  const std::string services = TRY(json_column_or(payload.services_json, "[]", "Template services_json"));
  content.services_json = TRY(normalize_template_services_json(services, content.marketplace));
  content.field_sources_json = TRY(json_column_or(payload.field_sources_json, "{}", "Template field_sources_json"));
  content.tags_json = TRY(json_column_or(payload.tags_json, "[]", "Template tags_json"));
  content.description_template_html = payload.description_template_html.value_or("");
  content.collection = payload.collection.value_or("");
  content.is_archived = flag_of(payload.is_archived);
  content.is_favorite = flag_of(payload.is_favorite);
  return content;
}

Result<void> export_template(db::Pool& pool, std::string_view id, const std::filesystem::path& path) {
  // Read before the file is touched, so an unknown id leaves an existing file at `path` alone.
  const Template stored = TRY(get_template(pool, id));
  const TemplateExportDocument document{
      .format = std::string(kTemplateFileFormat),
      .app_version = KERBONIX_VERSION,
      .exported_at = now_rfc3339(),
      .template_ = export_payload_of(stored),
  };
  auto written = platform::write_text_file(path, serialize_template_export(document), "template exports");
  if (!written) return fail(written.error().reworded("Failed to write template export: " + written.error().message));
  return {};
}

Result<TemplateSummary> import_template(db::Pool& pool, platform::AppHandle& app, const std::filesystem::path& path) {
  auto text = platform::read_text_file(path, {kMaxTemplateFileBytes, "template files"});
  if (!text) return fail(text.error().reworded("Failed to read template file: " + text.error().message));
  auto document = records::parse_json_text(*text);
  if (!document) return fail(document.error().reworded("Invalid template JSON: " + document.error().message));
  // Points into `document`, which has to stay alive and unchanged until the payload is decoded.
  const Json* payload_value = &*document;
  if (document->is_object()) {
    // An exported file has its template under "template", so that member is decoded. A bare object
    // such as {"name":"X","fields_json":"[]"} has no such member and is decoded whole, and so is a
    // value that isn't an object.
    if (auto member = document->find("template"); member != document->end()) payload_value = &*member;
  }
  auto payload = records::decode<TemplateImportPayload>(*payload_value);
  if (!payload) return fail(payload.error().reworded("Invalid template payload: " + payload.error().message));
  const TemplateContent content = TRY(normalize_template_import_payload(*payload));
  TemplateSummary summary = TRY(insert_template(pool, content));
  // Announced only after the insert has succeeded, so a failed import sends no event.
  TRY_VOID(services::emit_listings_changed(app));
  return summary;
}

}  // namespace kerbonix::templates
