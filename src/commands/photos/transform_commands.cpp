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

// The photo as answered after a change that has been announced.
Result<Json> announced(services::CommandContext& ctx, const listings::Photo& photo) {
  TRY_VOID(services::emit_listings_changed(ctx.app()));
  return records::encode(photo);
}

Result<Json> rotate_photo(services::CommandContext& ctx) {
  auto id = TRY(services::arg<std::string>(ctx, "id"));
  auto direction = TRY(services::arg<std::string>(ctx, "direction"));
  AppState* state = TRY(ctx.state());
  return announced(ctx, TRY(photos::rotate_photo(*state->db, id, direction)));
}

Result<Json> bake_photo_rotation(services::CommandContext& ctx) {
  auto id = TRY(services::arg<std::string>(ctx, "id"));
  AppState* state = TRY(ctx.state());
  photos::BakeOutcome outcome = TRY(photos::bake_photo_rotation(*state->db, ctx.app(), id));
  if (!outcome.changed) return records::encode(outcome.photo);
  return announced(ctx, outcome.photo);
}

Result<Json> crop_photo(services::CommandContext& ctx) {
  auto id = TRY(services::arg<std::string>(ctx, "id"));
  auto crop = TRY(services::arg<photos::CropRect>(ctx, "crop"));
  AppState* state = TRY(ctx.state());
  return announced(ctx, TRY(photos::crop_photo(*state->db, id, crop)));
}

Result<Json> auto_crop_photo(services::CommandContext& ctx) {
  auto id = TRY(services::arg<std::string>(ctx, "id"));
  AppState* state = TRY(ctx.state());
  return announced(ctx, TRY(photos::auto_crop_photo(*state->db, id)));
}

Result<Json> has_crop_backup(services::CommandContext& ctx) {
  auto id = TRY(services::arg<std::string>(ctx, "id"));
  AppState* state = TRY(ctx.state());
  return Json(TRY(photos::has_crop_backup(*state->db, id)));
}

Result<Json> undo_crop(services::CommandContext& ctx) {
  auto id = TRY(services::arg<std::string>(ctx, "id"));
  AppState* state = TRY(ctx.state());
  return announced(ctx, TRY(photos::undo_crop(*state->db, ctx.app(), id)));
}

}  // namespace

void register_photo_transform_commands(services::CommandTable& table) {
  table.add("rotate_photo", rotate_photo);
  table.add("bake_photo_rotation", bake_photo_rotation);
  table.add("crop_photo", crop_photo);
  table.add("auto_crop_photo", auto_crop_photo);
  table.add("has_crop_backup", has_crop_backup);
  table.add("undo_crop", undo_crop);
}

}  // namespace kerbonix::commands
