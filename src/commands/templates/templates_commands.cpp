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

Result<Json> list_templates(services::CommandContext& ctx) {
  AppState* state = TRY(ctx.state());
  Json out = Json::array();
  for (const auto& summary : TRY(templates::list_templates(*state->db))) out.push_back(records::encode(summary));
  return out;
}

Result<Json> get_template(services::CommandContext& ctx) {
  auto id = TRY(services::arg<std::string>(ctx, "id"));
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(templates::get_template(*state->db, id)));
}

Result<Json> create_template(services::CommandContext& ctx) {
  auto name = TRY(services::optional_arg<std::string>(ctx, "name"));
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(templates::create_template(*state->db, ctx.app(), name)));
}

Result<Json> update_template(services::CommandContext& ctx) {
  auto id = TRY(services::arg<std::string>(ctx, "id"));
  templates::TemplateContent content;
  content.name = TRY(services::arg<std::string>(ctx, "name"));
  content.marketplace = TRY(services::arg<std::string>(ctx, "marketplace"));
  content.fields_json = TRY(services::arg<std::string>(ctx, "fieldsJson"));
  content.default_settings_json = TRY(services::arg<std::string>(ctx, "defaultSettingsJson"));
  content.description_template_html = TRY(services::arg<std::string>(ctx, "descriptionTemplateHtml"));
  content.ai_schema_json = TRY(services::arg<std::string>(ctx, "aiSchemaJson"));
  content.services_json = TRY(services::arg<std::string>(ctx, "servicesJson"));
  content.field_sources_json = TRY(services::arg<std::string>(ctx, "fieldSourcesJson"));
  content.tags_json = TRY(services::arg<std::string>(ctx, "tagsJson"));
  content.collection = TRY(services::arg<std::string>(ctx, "collection"));
  content.is_archived = TRY(services::arg<std::int64_t>(ctx, "isArchived"));
  content.is_favorite = TRY(services::arg<std::int64_t>(ctx, "isFavorite"));
  auto emit_changes = TRY(services::optional_arg<bool>(ctx, "emitChanges"));
  AppState* state = TRY(ctx.state());
  TRY_VOID(templates::update_template(*state->db, ctx.app(), id, content, emit_changes.value_or(true)));
  return Json(nullptr);
}

Result<Json> delete_template(services::CommandContext& ctx) {
  auto id = TRY(services::arg<std::string>(ctx, "id"));
  AppState* state = TRY(ctx.state());
  TRY_VOID(templates::delete_template(*state->db, ctx.app(), id));
  return Json(nullptr);
}

Result<Json> export_template(services::CommandContext& ctx) {
  auto id = TRY(services::arg<std::string>(ctx, "id"));
  auto path = TRY(services::arg<std::string>(ctx, "path"));
  AppState* state = TRY(ctx.state());
  TRY_VOID(templates::export_template(*state->db, id, std::filesystem::path(path)));
  return Json(nullptr);
}

Result<Json> import_template(services::CommandContext& ctx) {
  auto path = TRY(services::arg<std::string>(ctx, "path"));
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(templates::import_template(*state->db, ctx.app(), std::filesystem::path(path))));
}

}  // namespace

void register_templates_commands(services::CommandTable& table) {
  table.add("list_templates", list_templates);
  table.add("get_template", get_template);
  table.add("create_template", create_template);
  table.add("update_template", update_template);
  table.add("delete_template", delete_template);
  table.add("export_template", export_template);
  table.add("import_template", import_template);
}

}  // namespace kerbonix::commands
