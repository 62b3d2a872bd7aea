#include "commands/resolution/resolution_commands.hpp"

#include <string>
#include <vector>

#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "settings/source_field_aliases.hpp"

namespace kerbonix::commands {

namespace {

Result<Json> list_source_field_aliases(services::CommandContext& ctx) {
  AppState* state = TRY(ctx.state());
  return settings::list_source_field_aliases(*state->db);
}

Result<Json> upsert_source_field_alias(services::CommandContext& ctx) {
  const std::string source = TRY(services::arg<std::string>(ctx, "source"));
  const std::string target_field = TRY(services::arg<std::string>(ctx, "targetField"));
  const auto aliases = TRY(services::arg<std::vector<std::string>>(ctx, "aliases"));
  AppState* state = TRY(ctx.state());
  TRY_VOID(settings::upsert_source_field_alias(ctx.app(), *state->db, source, target_field, aliases));
  return Json(nullptr);
}

Result<Json> delete_source_field_alias(services::CommandContext& ctx) {
  const std::string source = TRY(services::arg<std::string>(ctx, "source"));
  const std::string target_field = TRY(services::arg<std::string>(ctx, "targetField"));
  AppState* state = TRY(ctx.state());
  TRY_VOID(settings::delete_source_field_alias(ctx.app(), *state->db, source, target_field));
  return Json(nullptr);
}

}  // namespace

void register_resolution_commands(services::CommandTable& table) {
  table.add("list_source_field_aliases", list_source_field_aliases);
  table.add("upsert_source_field_alias", upsert_source_field_alias);
  table.add("delete_source_field_alias", delete_source_field_alias);
}

}  // namespace kerbonix::commands
