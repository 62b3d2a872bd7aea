/*
 * Exposes the photo library: its folders, the photo lists, the photos tied to a listing, and
 * deletion. Handlers take the database from the AppState and leave the work to the photos module.
 * Those that change something also pass the app handle, while the three list handlers pass the
 * database alone. Creating or renaming a folder answers with the encoded result; moving,
 * assigning, ordering and deleting answer null.
 */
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

using Ids = std::vector<std::string>;

// An absent parent_id is handed on as an empty optional, so the folder function can tell "no
// parent given" from an empty string.
struct CreatePhotoFolderArgs {
  std::string name;
  std::optional<std::string> parent_id;
};

struct RenamePhotoFolderArgs {
  std::string id;
  std::string name;
};

// One folder applies to all the photo ids in the request. The folder may be absent, and that case
// is passed on rather than refused here.
struct MovePhotosToFolderArgs {
  Ids photo_ids;
  std::optional<std::string> folder_id;
};

// delete_photo_folder and delete_photo.
struct PhotoLibraryIdArgs {
  std::string id;
};

// The three listing-order commands share their arguments.
struct ListingPhotosArgs {
  ListingId listing_id;
  Ids photo_ids;
};

// The bulk form of PhotoLibraryIdArgs: the key is ids and holds an array, where delete_photo
// expects id with a single string.
struct DeletePhotosArgs {
  Ids ids;
};

}  // namespace
}  // namespace kerbonix::commands

namespace kerbonix::records {
using commands::CreatePhotoFolderArgs;
using commands::DeletePhotosArgs;
using commands::ListingPhotosArgs;
using commands::MovePhotosToFolderArgs;
using commands::PhotoLibraryIdArgs;
using commands::RenamePhotoFolderArgs;

// The using-declarations above let these descriptions name the argument types without the commands
// prefix. Each type needs its description before register_photo_library_commands uses it.
template <>
inline constexpr auto kFields<CreatePhotoFolderArgs> =
    fields("CreatePhotoFolderArgs", field("name", &CreatePhotoFolderArgs::name),
           field("parentId", &CreatePhotoFolderArgs::parent_id));
template <>
inline constexpr auto kFields<RenamePhotoFolderArgs> = fields(
    "RenamePhotoFolderArgs", field("id", &RenamePhotoFolderArgs::id), field("name", &RenamePhotoFolderArgs::name));
template <>
inline constexpr auto kFields<MovePhotosToFolderArgs> =
    fields("MovePhotosToFolderArgs", field("photoIds", &MovePhotosToFolderArgs::photo_ids),
           field("folderId", &MovePhotosToFolderArgs::folder_id));
template <>
inline constexpr auto kFields<PhotoLibraryIdArgs> = fields("PhotoLibraryIdArgs", field("id", &PhotoLibraryIdArgs::id));
// One description serves assign_photos, update_photo_order and unassign_photos, so a change to a
// key here changes what all three commands accept.
template <>
inline constexpr auto kFields<ListingPhotosArgs> =
    fields("ListingPhotosArgs", field("listingId", &ListingPhotosArgs::listing_id),
           field("photoIds", &ListingPhotosArgs::photo_ids));
template <>
inline constexpr auto kFields<DeletePhotosArgs> = fields("DeletePhotosArgs", field("ids", &DeletePhotosArgs::ids));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace {

using services::CommandContext;

Result<Json> create_photo_folder(CommandContext& ctx, CreatePhotoFolderArgs&& args) {
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(photos::create_photo_folder(ctx.app(), *state->db, args.name, args.parent_id)));
}

Result<Json> list_photo_folders(CommandContext& ctx) {
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(photos::list_photo_folders(*state->db)));
}

// The folder function's result is encoded and returned, so the caller gets the folder data back
// without a second request.
Result<Json> rename_photo_folder(CommandContext& ctx, RenamePhotoFolderArgs&& args) {
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(photos::rename_photo_folder(ctx.app(), *state->db, args.id, args.name)));
}

Result<Json> move_photos_to_folder(CommandContext& ctx, MovePhotosToFolderArgs&& args) {
  AppState* state = TRY(ctx.state());
  // The whole id list goes over in a single call; duplicates and an empty list are not filtered
  // out beforehand.
  TRY_VOID(photos::move_photos_to_folder(ctx.app(), *state->db, args.photo_ids, args.folder_id));
  return Json(nullptr);
}

Result<Json> delete_photo_folder(CommandContext& ctx, PhotoLibraryIdArgs&& args) {
  AppState* state = TRY(ctx.state());
  TRY_VOID(photos::delete_photo_folder(ctx.app(), *state->db, args.id));
  return Json(nullptr);
}

// Operation is a compile-time function, so each use below creates a separate handler with the same
// body. For example, listing_photos_command<photos::assign_photos> calls assign_photos with the
// app, the database, the listing id as text and the photo ids. A function used here must accept
// those four arguments in that order, and any value it returns is not passed to the caller.
template <auto Operation>
Result<Json> listing_photos_command(CommandContext& ctx, ListingPhotosArgs&& args) {
  AppState* state = TRY(ctx.state());
  TRY_VOID(Operation(ctx.app(), *state->db, args.listing_id.str(), args.photo_ids));
  return Json(nullptr);
}

Result<Json> list_photos(CommandContext& ctx) {
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(photos::list_photos(*state->db)));
}

// Differs from list_photos only in the photos function called; both encode whatever list comes
// back.
Result<Json> list_unassigned_photos(CommandContext& ctx) {
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(photos::list_unassigned_photos(*state->db)));
}

Result<Json> delete_photo(CommandContext& ctx, PhotoLibraryIdArgs&& args) {
  AppState* state = TRY(ctx.state());
  TRY_VOID(photos::delete_photo(ctx.app(), *state->db, args.id));
  return Json(nullptr);
}

// Hands over all ids together instead of looping over delete_photo, so the handling of a failure
// partway through belongs to photos::delete_photos.
Result<Json> delete_photos(CommandContext& ctx, DeletePhotosArgs&& args) {
  AppState* state = TRY(ctx.state());
  TRY_VOID(photos::delete_photos(ctx.app(), *state->db, args.ids));
  return Json(nullptr);
}

}  // namespace

// Commands with arguments name their argument type explicitly; the three lists have none and use
// the plain form of add_command.
void register_photo_library_commands(services::CommandTable& table) {
  using services::add_command;
  add_command<CreatePhotoFolderArgs>(table, "create_photo_folder", create_photo_folder);
  add_command(table, "list_photo_folders", list_photo_folders);
  add_command<RenamePhotoFolderArgs>(table, "rename_photo_folder", rename_photo_folder);
  add_command<MovePhotosToFolderArgs>(table, "move_photos_to_folder", move_photos_to_folder);
  add_command<PhotoLibraryIdArgs>(table, "delete_photo_folder", delete_photo_folder);
  // The next three entries share one handler template and differ only in the operation given to
  // it, so the name and the operation on each line must match.
  add_command<ListingPhotosArgs>(table, "assign_photos", listing_photos_command<photos::assign_photos>);
  add_command<ListingPhotosArgs>(table, "update_photo_order", listing_photos_command<photos::update_photo_order>);
  add_command<ListingPhotosArgs>(table, "unassign_photos", listing_photos_command<photos::unassign_photos>);
  add_command(table, "list_photos", list_photos);
  add_command(table, "list_unassigned_photos", list_unassigned_photos);
  add_command<PhotoLibraryIdArgs>(table, "delete_photo", delete_photo);
  add_command<DeletePhotosArgs>(table, "delete_photos", delete_photos);
}

}  // namespace kerbonix::commands
