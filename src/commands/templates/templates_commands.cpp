/*
 * Connects named template commands to the template store. A handler takes the decoded arguments,
 * if it has any, fetches the AppState from the context, calls one function in templates with the
 * state's database and turns the outcome into JSON. Registration ties three things together by
 * type: an argument struct, the kFields specialization that maps JSON keys to its members, and the
 * handler. That fixes the layout, because a specialization has to be declared before code that
 * uses it is instantiated. Nothing is kept between calls, and a failure met by TRY ends the
 * handler and becomes its Result.
 */
#include "commands/templates/templates_commands.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "templates/template_files.hpp"
#include "templates/template_store.hpp"

namespace kerbonix::commands {

namespace {

// get_template and delete_template.
struct TemplateIdArgs {
  std::string id;
};

// The name is optional so that a request without one stays distinct from a request with an empty
// string; the handler passes that difference on to the store.
struct CreateTemplateArgs {
  std::optional<std::string> name;
};

// Carries a template's content as a whole, not as a patch: apart from emit_changes, no member can
// record that its key was absent.
struct UpdateTemplateArgs {
  std::string id;
  std::string name;
  std::string marketplace;
  // This and the other members ending in _json hold JSON as text, which these commands neither
  // parse nor check.
  std::string fields_json;
  std::string default_settings_json;
  std::string description_template_html;
  std::string ai_schema_json;
  std::string services_json;
  std::string field_sources_json;
  std::string tags_json;
  std::string collection;
  // An integer, not a bool, and handed to the store as received: a 2 is not folded to 1 here. The
  // same holds for is_favorite.
  std::int64_t is_archived = 0;
  std::int64_t is_favorite = 0;
  std::optional<bool> emit_changes;
};

struct ExportTemplateArgs {
  std::string id;
  std::filesystem::path path;
};

struct ImportTemplateArgs {
  std::filesystem::path path;
};

}  // namespace
}  // namespace kerbonix::commands

namespace kerbonix::records {
using commands::CreateTemplateArgs;
using commands::ExportTemplateArgs;
using commands::ImportTemplateArgs;
using commands::TemplateIdArgs;
using commands::UpdateTemplateArgs;

template <>
inline constexpr auto kFields<TemplateIdArgs> = fields("TemplateIdArgs", field("id", &TemplateIdArgs::id));
template <>
inline constexpr auto kFields<CreateTemplateArgs> =
    fields("CreateTemplateArgs", field("name", &CreateTemplateArgs::name));
// The quoted keys are what callers send, so "fieldsJson" fills fields_json. A member can be
// renamed freely if its pointer follows; changing a key breaks existing callers.
template <>
inline constexpr auto kFields<UpdateTemplateArgs> =
    fields("UpdateTemplateArgs", field("id", &UpdateTemplateArgs::id), field("name", &UpdateTemplateArgs::name),
           field("marketplace", &UpdateTemplateArgs::marketplace),
           field("fieldsJson", &UpdateTemplateArgs::fields_json),
           field("defaultSettingsJson", &UpdateTemplateArgs::default_settings_json),
           field("descriptionTemplateHtml", &UpdateTemplateArgs::description_template_html),
           field("aiSchemaJson", &UpdateTemplateArgs::ai_schema_json),
           field("servicesJson", &UpdateTemplateArgs::services_json),
           field("fieldSourcesJson", &UpdateTemplateArgs::field_sources_json),
           field("tagsJson", &UpdateTemplateArgs::tags_json), field("collection", &UpdateTemplateArgs::collection),
           field("isArchived", &UpdateTemplateArgs::is_archived),
           field("isFavorite", &UpdateTemplateArgs::is_favorite),
           field("emitChanges", &UpdateTemplateArgs::emit_changes));
template <>
inline constexpr auto kFields<ExportTemplateArgs> =
    fields("ExportTemplateArgs", field("id", &ExportTemplateArgs::id), field("path", &ExportTemplateArgs::path));
template <>
inline constexpr auto kFields<ImportTemplateArgs> =
    fields("ImportTemplateArgs", field("path", &ImportTemplateArgs::path));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace {

Result<Json> list_templates(services::CommandContext& ctx) {
  AppState* state = TRY(ctx.state());
  // Starting from an explicit array makes an empty list answer [], where a default Json would
  // answer null.
  Json out = Json::array();
  for (const auto& summary : TRY(templates::list_templates(*state->db))) out.push_back(records::encode(summary));
  return out;
}

Result<Json> get_template(services::CommandContext& ctx, TemplateIdArgs&& args) {
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(templates::get_template(*state->db, args.id)));
}

Result<Json> create_template(services::CommandContext& ctx, CreateTemplateArgs&& args) {
  AppState* state = TRY(ctx.state());
  // Create, update, delete and import pass ctx.app() along with the database; list, get and export
  // work from the database without it.
  return records::encode(TRY(templates::create_template(*state->db, ctx.app(), args.name)));
}

// Strings are moved into the content because args is not read for them again. The id stays in
// args: it selects the template and is not part of the content.
Result<Json> update_template(services::CommandContext& ctx, UpdateTemplateArgs&& args) {
  templates::TemplateContent content;
  content.name = std::move(args.name);
  content.marketplace = std::move(args.marketplace);
  content.fields_json = std::move(args.fields_json);
  content.default_settings_json = std::move(args.default_settings_json);
  content.description_template_html = std::move(args.description_template_html);
  content.ai_schema_json = std::move(args.ai_schema_json);
  content.services_json = std::move(args.services_json);
  content.field_sources_json = std::move(args.field_sources_json);
  content.tags_json = std::move(args.tags_json);
  content.collection = std::move(args.collection);
  content.is_archived = args.is_archived;
  content.is_favorite = args.is_favorite;
  AppState* state = TRY(ctx.state());
  // Leaving out emitChanges counts as true, so only an explicit false turns it off.
  TRY_VOID(templates::update_template(*state->db, ctx.app(), args.id, content, args.emit_changes.value_or(true)));
  // There is no value to encode after a successful update, so the answer is a JSON null; errors
  // have already left through TRY_VOID.
  return Json(nullptr);
}

Result<Json> delete_template(services::CommandContext& ctx, TemplateIdArgs&& args) {
  AppState* state = TRY(ctx.state());
  TRY_VOID(templates::delete_template(*state->db, ctx.app(), args.id));
  return Json(nullptr);
}

Result<Json> export_template(services::CommandContext& ctx, ExportTemplateArgs&& args) {
  AppState* state = TRY(ctx.state());
  TRY_VOID(templates::export_template(*state->db, args.id, args.path));
  return Json(nullptr);
}

Result<Json> import_template(services::CommandContext& ctx, ImportTemplateArgs&& args) {
  AppState* state = TRY(ctx.state());
  // Answers with the encoded import result, so the caller needs no follow-up get_template, whereas
  // export_template answers null.
  return records::encode(TRY(templates::import_template(*state->db, ctx.app(), args.path)));
}

}  // namespace

void register_templates_commands(services::CommandTable& table) {
  // Takes no argument type because list_templates reads nothing from the request; the other
  // registrations name the struct to decode.
  services::add_command(table, "list_templates", list_templates);
  services::add_command<TemplateIdArgs>(table, "get_template", get_template);
  services::add_command<CreateTemplateArgs>(table, "create_template", create_template);
  services::add_command<UpdateTemplateArgs>(table, "update_template", update_template);
  services::add_command<TemplateIdArgs>(table, "delete_template", delete_template);
  services::add_command<ExportTemplateArgs>(table, "export_template", export_template);
  services::add_command<ImportTemplateArgs>(table, "import_template", import_template);
}

}  // namespace kerbonix::commands
