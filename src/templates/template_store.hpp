#pragma once
// Templates one at a time: list, read, create, replace and delete rows of
// `templates`. Each write is announced with "listings:changed" after it is
// stored; a failed announcement fails the call but the write stays.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "listings/template_record.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::templates {

using listings::Template;
using listings::TemplateSummary;

inline constexpr std::string_view kUntitledTemplateName = "Untitled Template";
// The prompt of every template made here or imported: files carry none.
inline constexpr std::string_view kNewTemplateAiPrompt = "Extract listing details.";

// The columns a user edits, as they are written.
struct TemplateContent {
  std::string name;
  std::string marketplace = "ebay";
  std::string fields_json = "[]";
  std::string default_settings_json = "{}";
  std::string description_template_html;
  std::string ai_schema_json;
  std::string services_json;
  std::string field_sources_json = "{}";
  std::string tags_json = "[]";
  std::string collection;
  std::int64_t is_archived = 0;
  std::int64_t is_favorite = 0;
};

// The services list a template is written with: the distinct non-blank ids of
// `services_json`, trimmed, with "kerboai" and "ebay" always among them, in the
// one normal form the start-up services pass keeps (the services that
// template's marketplace requires first, then the rest in byte order), so a
// start never rewrites what was saved. Compact JSON. Text that is not a JSON
// array is refused with a message.
Result<std::string> normalize_template_services_json(std::string_view services_json, std::string_view marketplace);

// Every template (archived ones too), by name in byte order.
Result<std::vector<TemplateSummary>> list_templates(db::Pool& pool);
// Fails with services::kTemplateNotFound for an unknown id.
Result<Template> get_template(db::Pool& pool, std::string_view id);
// The template, or none for an unknown id.
Result<std::optional<Template>> find_template(db::Pool& pool, std::string_view id);

// A new empty template; "Untitled Template" when no name is given. A given
// name is kept exactly, blank or not.
Result<TemplateSummary> create_template(db::Pool& pool, platform::AppHandle& app,
                                        const std::optional<std::string>& name);

// Inserts a new row with a fresh id and the new-template prompt, and answers
// it as listed. Announces nothing.
Result<TemplateSummary> insert_template(db::Pool& pool, const TemplateContent& content);

// Replaces every editable column. Only the services list is checked (and
// normalised) and the marketplace key normalised; the other texts are stored
// as given. An unknown id changes nothing and is no failure. Announces the
// change unless `emit_changes` is false.
Result<void> update_template(db::Pool& pool, platform::AppHandle& app, std::string_view id,
                             const TemplateContent& content, bool emit_changes);

// Refuses a template that any listing still uses, and an id with no row.
// The check and the delete are one transaction, so a listing made meanwhile
// can't be left naming a deleted template.
Result<void> delete_template(db::Pool& pool, platform::AppHandle& app, std::string_view id);

}  // namespace kerbonix::templates
