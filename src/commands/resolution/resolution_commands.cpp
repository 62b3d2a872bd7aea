/*
 * Lists, upserts and deletes source field aliases. The kFields tables tell the record decoder how
 * to fill the two argument structs, so the edit handlers start with decoded values, fetch the app
 * state and pass both on to the settings functions. The edits also pass the app handle and answer
 * with null on success, while the list needs just the database.
 */
#include "commands/resolution/resolution_commands.hpp"

#include <string>
#include <vector>

#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "settings/source_field_aliases.hpp"

namespace kerbonix::commands {

namespace {

struct UpsertSourceFieldAliasArgs {
  std::string source;
  std::string target_field;
  std::vector<std::string> aliases;
};

struct DeleteSourceFieldAliasArgs {
  std::string source;
  std::string target_field;
};

}  // namespace
}  // namespace kerbonix::commands

namespace kerbonix::records {
// A specialisation can't be written inside kerbonix::commands, so that namespace is closed here
// and reopened below. The tables must also come before the add_command calls that use them. A
// struct member without an entry here isn't filled from the request.
template <>
inline constexpr auto kFields<commands::UpsertSourceFieldAliasArgs> =
    fields("UpsertSourceFieldAliasArgs", field("source", &commands::UpsertSourceFieldAliasArgs::source),
           field("targetField", &commands::UpsertSourceFieldAliasArgs::target_field),
           field("aliases", &commands::UpsertSourceFieldAliasArgs::aliases));
template <>
inline constexpr auto kFields<commands::DeleteSourceFieldAliasArgs> =
    fields("DeleteSourceFieldAliasArgs", field("source", &commands::DeleteSourceFieldAliasArgs::source),
           field("targetField", &commands::DeleteSourceFieldAliasArgs::target_field));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace {

Result<Json> list_source_field_aliases(services::CommandContext& ctx) {
  AppState* state = TRY(ctx.state());
  return settings::list_source_field_aliases(*state->db);
}

Result<Json> upsert_source_field_alias(services::CommandContext& ctx, UpsertSourceFieldAliasArgs&& args) {
  AppState* state = TRY(ctx.state());
  TRY_VOID(settings::upsert_source_field_alias(ctx.app(), *state, args.source, args.target_field, args.aliases));
  return Json(nullptr);
}

Result<Json> delete_source_field_alias(services::CommandContext& ctx, DeleteSourceFieldAliasArgs&& args) {
  AppState* state = TRY(ctx.state());
  TRY_VOID(settings::delete_source_field_alias(ctx.app(), *state, args.source, args.target_field));
  return Json(nullptr);
}

}  // namespace

// The two edits name their argument struct as a template argument so that it is decoded first; the
// list takes no arguments and gets only the context.
void register_resolution_commands(services::CommandTable& table) {
  services::add_command(table, "list_source_field_aliases", list_source_field_aliases);
  services::add_command<UpsertSourceFieldAliasArgs>(table, "upsert_source_field_alias", upsert_source_field_alias);
  services::add_command<DeleteSourceFieldAliasArgs>(table, "delete_source_field_alias", delete_source_field_alias);
}

}  // namespace kerbonix::commands
