#include "commands/photos/library_commands.hpp"

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "photos/assignment.hpp"
#include "photos/deletion.hpp"
#include "photos/folders.hpp"
#include "photos/photo_lists.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"

namespace kerbonix::commands {

namespace {

using services::arg;
using services::CommandContext;
using services::optional_arg;
using Ids = std::vector<std::string>;

Result<Json> create_photo_folder(CommandContext& ctx) {
  auto name = TRY(arg<std::string>(ctx, "name"));
  auto parent_id = TRY(optional_arg<std::string>(ctx, "parentId"));
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(photos::create_photo_folder(ctx.app(), *state->db, name, parent_id)));
}

Result<Json> list_photo_folders(CommandContext& ctx) {
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(photos::list_photo_folders(*state->db)));
}

Result<Json> rename_photo_folder(CommandContext& ctx) {
  auto id = TRY(arg<std::string>(ctx, "id"));
  auto name = TRY(arg<std::string>(ctx, "name"));
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(photos::rename_photo_folder(ctx.app(), *state->db, id, name)));
}

Result<Json> move_photos_to_folder(CommandContext& ctx) {
  auto photo_ids = TRY(arg<Ids>(ctx, "photoIds"));
  auto folder_id = TRY(optional_arg<std::string>(ctx, "folderId"));
  AppState* state = TRY(ctx.state());
  TRY_VOID(photos::move_photos_to_folder(ctx.app(), *state->db, photo_ids, folder_id));
  return Json(nullptr);
}

Result<Json> delete_photo_folder(CommandContext& ctx) {
  auto id = TRY(arg<std::string>(ctx, "id"));
  AppState* state = TRY(ctx.state());
  TRY_VOID(photos::delete_photo_folder(ctx.app(), *state->db, id));
  return Json(nullptr);
}

// The three listing-order commands share their arguments.
template <auto Operation>
Result<Json> listing_photos_command(CommandContext& ctx) {
  auto listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  auto photo_ids = TRY(arg<Ids>(ctx, "photoIds"));
  AppState* state = TRY(ctx.state());
  TRY_VOID(Operation(ctx.app(), *state->db, listing_id, photo_ids));
  return Json(nullptr);
}

Result<Json> list_photos(CommandContext& ctx) {
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(photos::list_photos(*state->db)));
}

Result<Json> list_unassigned_photos(CommandContext& ctx) {
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(photos::list_unassigned_photos(*state->db)));
}

Result<Json> delete_photo(CommandContext& ctx) {
  auto id = TRY(arg<std::string>(ctx, "id"));
  AppState* state = TRY(ctx.state());
  TRY_VOID(photos::delete_photo(ctx.app(), *state->db, id));
  return Json(nullptr);
}

Result<Json> delete_photos(CommandContext& ctx) {
  auto ids = TRY(arg<Ids>(ctx, "ids"));
  AppState* state = TRY(ctx.state());
  TRY_VOID(photos::delete_photos(ctx.app(), *state->db, ids));
  return Json(nullptr);
}

}  // namespace

void register_photo_library_commands(services::CommandTable& table) {
  table.add("create_photo_folder", create_photo_folder);
  table.add("list_photo_folders", list_photo_folders);
  table.add("rename_photo_folder", rename_photo_folder);
  table.add("move_photos_to_folder", move_photos_to_folder);
  table.add("delete_photo_folder", delete_photo_folder);
  table.add("assign_photos", listing_photos_command<photos::assign_photos>);
  table.add("update_photo_order", listing_photos_command<photos::update_photo_order>);
  table.add("unassign_photos", listing_photos_command<photos::unassign_photos>);
  table.add("list_photos", list_photos);
  table.add("list_unassigned_photos", list_unassigned_photos);
  table.add("delete_photo", delete_photo);
  table.add("delete_photos", delete_photos);
}

}  // namespace kerbonix::commands
