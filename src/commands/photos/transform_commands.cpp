/*
 * Rotates, crops and restores single photos. A handler first lets the photos module make the
 * change, then passes the resulting photo to announced(), which sends the listings-changed event
 * and encodes the photo as the answer. Two paths send no event: a bake that changed nothing, and
 * the query for a crop backup. If the change itself fails, the handler returns before any event is
 * sent.
 */
#include "commands/photos/transform_commands.hpp"

#include <string>

#include "photos/crop.hpp"
#include "photos/transforms.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "services/events.hpp"

namespace kerbonix::commands {

namespace {

// The direction stays text and is not checked here; photos::rotate_photo receives it as sent.
struct RotatePhotoArgs {
  std::string id;
  std::string direction;
};

// The rectangle is a nested record under the key crop, not separate keys beside id.
struct CropPhotoArgs {
  std::string id;
  photos::CropRect crop;
};

// The commands that name only the photo.
struct PhotoIdArgs {
  std::string id;
};

}  // namespace
}  // namespace kerbonix::commands

namespace kerbonix::records {
template <>
inline constexpr auto kFields<commands::RotatePhotoArgs> =
    fields("RotatePhotoArgs", field("id", &commands::RotatePhotoArgs::id),
           field("direction", &commands::RotatePhotoArgs::direction));
template <>
inline constexpr auto kFields<commands::CropPhotoArgs> = fields(
    "CropPhotoArgs", field("id", &commands::CropPhotoArgs::id), field("crop", &commands::CropPhotoArgs::crop));
template <>
inline constexpr auto kFields<commands::PhotoIdArgs> = fields("PhotoIdArgs", field("id", &commands::PhotoIdArgs::id));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace {

// The photo as answered after a change that has been announced.
Result<Json> announced(services::CommandContext& ctx, const listings::Photo& photo) {
  // The event comes before encoding. If sending it fails, the command answers with that failure
  // and not with the photo.
  TRY_VOID(services::emit_listings_changed(ctx.app()));
  return records::encode(photo);
}

Result<Json> rotate_photo(services::CommandContext& ctx, RotatePhotoArgs&& args) {
  AppState* state = TRY(ctx.state());
  return announced(ctx, TRY(photos::rotate_photo(*state->db, args.id, args.direction)));
}

Result<Json> bake_photo_rotation(services::CommandContext& ctx, PhotoIdArgs&& args) {
  AppState* state = TRY(ctx.state());
  photos::BakeOutcome outcome = TRY(photos::bake_photo_rotation(*state->db, ctx.app(), args.id));
  // With changed false the photo is still the answer, but announcing it would report a change that
  // did not happen.
  if (!outcome.changed) return records::encode(outcome.photo);
  return announced(ctx, outcome.photo);
}

Result<Json> crop_photo(services::CommandContext& ctx, CropPhotoArgs&& args) {
  AppState* state = TRY(ctx.state());
  return announced(ctx, TRY(photos::crop_photo(*state->db, args.id, args.crop)));
}

// Needs only the photo id, because the caller supplies no rectangle as it does for crop_photo.
Result<Json> auto_crop_photo(services::CommandContext& ctx, PhotoIdArgs&& args) {
  AppState* state = TRY(ctx.state());
  return announced(ctx, TRY(photos::auto_crop_photo(*state->db, args.id)));
}

// A pure question, answered with a bare JSON value instead of a photo record.
Result<Json> has_crop_backup(services::CommandContext& ctx, PhotoIdArgs&& args) {
  AppState* state = TRY(ctx.state());
  return Json(TRY(photos::has_crop_backup(*state->db, args.id)));
}

// The restored photo counts as a change like any other, so it is announced too.
Result<Json> undo_crop(services::CommandContext& ctx, PhotoIdArgs&& args) {
  AppState* state = TRY(ctx.state());
  return announced(ctx, TRY(photos::undo_crop(*state->db, ctx.app(), args.id)));
}

}  // namespace

void register_photo_transform_commands(services::CommandTable& table) {
  services::add_command<RotatePhotoArgs>(table, "rotate_photo", rotate_photo);
  services::add_command<PhotoIdArgs>(table, "bake_photo_rotation", bake_photo_rotation);
  services::add_command<CropPhotoArgs>(table, "crop_photo", crop_photo);
  services::add_command<PhotoIdArgs>(table, "auto_crop_photo", auto_crop_photo);
  services::add_command<PhotoIdArgs>(table, "has_crop_backup", has_crop_backup);
  services::add_command<PhotoIdArgs>(table, "undo_crop", undo_crop);
}

}  // namespace kerbonix::commands
