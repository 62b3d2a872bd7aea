/*
 * Describes a stored template twice, in full and as a shorter summary, each as a plain struct with
 * a kFields table that pairs every member with its stored name. The decoders take a database row
 * and give a record or an error; the serializers turn a record into text. Struct and table have to
 * be kept in step by hand, since nothing here derives one from the other.
 */
#pragma once
// A listing template: one row of `templates`, and its short form for lists.

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "records/fields.hpp"

namespace kerbonix::db {
// A forward declaration is enough because the decoders take the row by reference, which keeps the
// database header out of this one.
class Row;
}

namespace kerbonix::listings {

// The members ending in _json hold JSON as unparsed text, so a record can carry malformed JSON;
// whoever uses such a member parses it and deals with failure.
struct Template {
  std::string id;
  std::string name;
  std::string marketplace;
  std::string fields_json;
  std::string default_settings_json;  // default listing values keyed by listing column
  std::string description_template_html;
  std::string ai_prompt;
  std::string ai_schema_json;
  std::string services_json;  // list of service ids ("kerboai", "ebay")
  std::string field_sources_json;
  std::string tags_json;
  std::string collection;
  std::int64_t is_archived = 0;  // flag, 0 or 1
  std::int64_t is_favorite = 0;  // flag, 0 or 1
  // Unlike the other two times, this one may be absent, so test it before use.
  std::optional<std::string> last_used_at;
  std::string created_at;
  std::string updated_at;
};

// Read from exactly these eleven columns by the list queries.
struct TemplateSummary {
  // The large texts stay out of the summary: the fields, default settings, description, AI prompt
  // and AI schema, and with them the creation time.
  std::string id;
  std::string name;
  std::string marketplace;
  std::string tags_json;
  std::string collection;
  std::string services_json;
  std::string field_sources_json;
  std::int64_t is_archived = 0;
  std::int64_t is_favorite = 0;
  std::optional<std::string> last_used_at;
  std::string updated_at;
};

// A row that cannot be read comes back as an error in the Result, so check it before taking the
// record.
Result<Template> decode_template_row(const db::Row& row);
Result<TemplateSummary> decode_template_summary_row(const db::Row& row);
void serialize_template(const Template& value, std::string& out);
void serialize_template_summary(const TemplateSummary& value, std::string& out);

}  // namespace kerbonix::listings

namespace kerbonix::records {
// Each name is tied to its member by pointer, so a renamed member stops the build, but a mistyped
// name or a member left out of the table does not. A new member needs its entry here as well as in
// the struct.
template <>
inline constexpr auto kFields<listings::Template> =
    fields("Template", field("id", &listings::Template::id), field("name", &listings::Template::name),
           field("marketplace", &listings::Template::marketplace),
           field("fields_json", &listings::Template::fields_json),
           field("default_settings_json", &listings::Template::default_settings_json),
           field("description_template_html", &listings::Template::description_template_html),
           field("ai_prompt", &listings::Template::ai_prompt),
           field("ai_schema_json", &listings::Template::ai_schema_json),
           field("services_json", &listings::Template::services_json),
           field("field_sources_json", &listings::Template::field_sources_json),
           field("tags_json", &listings::Template::tags_json), field("collection", &listings::Template::collection),
           field("is_archived", &listings::Template::is_archived),
           field("is_favorite", &listings::Template::is_favorite),
           field("last_used_at", &listings::Template::last_used_at),
           field("created_at", &listings::Template::created_at),
           field("updated_at", &listings::Template::updated_at));

// Has its own list, not one drawn from the Template table: a column wanted in both records is
// added to both structs and both tables, and to the list queries.
template <>
inline constexpr auto kFields<listings::TemplateSummary> = fields(
    "TemplateSummary", field("id", &listings::TemplateSummary::id), field("name", &listings::TemplateSummary::name),
    field("marketplace", &listings::TemplateSummary::marketplace),
    field("tags_json", &listings::TemplateSummary::tags_json),
    field("collection", &listings::TemplateSummary::collection),
    field("services_json", &listings::TemplateSummary::services_json),
    field("field_sources_json", &listings::TemplateSummary::field_sources_json),
    field("is_archived", &listings::TemplateSummary::is_archived),
    field("is_favorite", &listings::TemplateSummary::is_favorite),
    field("last_used_at", &listings::TemplateSummary::last_used_at),
    field("updated_at", &listings::TemplateSummary::updated_at));
}  // namespace kerbonix::records
