#include "commands/imports/imports_commands.hpp"

#include <optional>
#include <string>
#include <vector>

#include "imports/drop_uploads.hpp"
#include "imports/imports.hpp"
#include "imports/media_targets.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"

namespace kerbonix::commands {

namespace {

using Paths = std::vector<std::string>;

Result<Json> import_photos(services::CommandContext& ctx) {
  auto paths = TRY(services::arg<Paths>(ctx, "paths"));
  auto folder_id = TRY(services::optional_arg<std::string>(ctx, "folderId"));
  auto batch_id = TRY(services::optional_arg<std::string>(ctx, "dropBatchId"));
  AppState* state = TRY(ctx.state());
  const imports::ImportTarget target{std::nullopt, std::move(folder_id), std::move(batch_id)};
  return records::encode(TRY(imports::import_photo_files(*state, ctx.app(), paths, target)));
}

Result<Json> import_photos_to_listing(services::CommandContext& ctx) {
  auto listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  auto paths = TRY(services::arg<Paths>(ctx, "paths"));
  auto batch_id = TRY(services::optional_arg<std::string>(ctx, "dropBatchId"));
  AppState* state = TRY(ctx.state());
  const imports::ImportTarget target{std::move(listing_id), std::nullopt, std::move(batch_id)};
  return records::encode(TRY(imports::import_photo_files(*state, ctx.app(), paths, target)));
}

Result<Json> import_zip(services::CommandContext& ctx) {
  auto zip_path = TRY(services::arg<std::string>(ctx, "zipPath"));
  auto listing_id = TRY(services::optional_listing_id_arg(ctx, "listingId"));
  auto folder_id = TRY(services::optional_arg<std::string>(ctx, "folderId"));
  auto batch_id = TRY(services::optional_arg<std::string>(ctx, "dropBatchId"));
  AppState* state = TRY(ctx.state());
  const imports::ImportTarget target{std::move(listing_id), std::move(folder_id), std::move(batch_id)};
  return records::encode(TRY(imports::import_zip(*state, ctx.app(), zip_path, target)));
}

// Dropped images come as {"kind": …, "dataUrl"/"url": …} objects, or as the
// short pair [kind, value]; the decoder reads both.
Result<std::vector<imports::DropImageEntry>> drop_entries_arg(const services::CommandContext& ctx) {
  auto raw = TRY(services::arg<Json>(ctx, "entries"));
  auto entries = records::decode<std::vector<imports::DropImageEntry>>(raw);
  if (!entries) return fail(ctx.invalid_args("entries", entries.error()));
  return std::move(*entries);
}

Result<Json> import_drop_images(services::CommandContext& ctx) {
  auto listing_id = TRY(services::optional_listing_id_arg(ctx, "listingId"));
  auto folder_id = TRY(services::optional_arg<std::string>(ctx, "folderId"));
  auto entries = TRY(drop_entries_arg(ctx));
  auto batch_id = TRY(services::optional_arg<std::string>(ctx, "dropBatchId"));
  AppState* state = TRY(ctx.state());
  const imports::ImportTarget target{std::move(listing_id), std::move(folder_id), std::move(batch_id)};
  return records::encode(TRY(imports::import_drop_images(*state, ctx.app(), entries, target)));
}

Result<Json> resolve_media_targets(services::CommandContext& ctx) {
  auto paths = TRY(services::arg<Paths>(ctx, "paths"));
  return records::encode(imports::resolve_media_targets(paths));
}

Result<Json> resolve_drop_groups(services::CommandContext& ctx) {
  auto paths = TRY(services::arg<Paths>(ctx, "paths"));
  return records::encode(imports::resolve_drop_groups(paths));
}

Result<Json> start_drop_upload(services::CommandContext& ctx) {
  auto file_name = TRY(services::arg<std::string>(ctx, "fileName"));
  AppState* state = TRY(ctx.state());
  return Json(TRY(imports::start_drop_upload(*state->drop_uploads, file_name)));
}

Result<Json> append_drop_upload_chunk(services::CommandContext& ctx) {
  auto session_id = TRY(services::arg<std::string>(ctx, "sessionId"));
  auto chunk = TRY(services::arg<std::string>(ctx, "chunkBase64"));
  auto done = TRY(services::arg<bool>(ctx, "done"));
  AppState* state = TRY(ctx.state());
  auto path = TRY(imports::append_drop_upload_chunk(*state->drop_uploads, session_id, chunk, done));
  return path ? Json(*path) : Json(nullptr);
}

Result<Json> abort_drop_upload(services::CommandContext& ctx) {
  auto session_id = TRY(services::arg<std::string>(ctx, "sessionId"));
  AppState* state = TRY(ctx.state());
  imports::abort_drop_upload(*state->drop_uploads, session_id);
  return Json(nullptr);
}

Result<Json> cleanup_drop_uploads(services::CommandContext& ctx) {
  auto paths = TRY(services::arg<Paths>(ctx, "paths"));
  imports::cleanup_drop_uploads(paths);
  return Json(nullptr);
}

}  // namespace

void register_imports_commands(services::CommandTable& table) {
  table.add("import_photos", import_photos);
  table.add("import_photos_to_listing", import_photos_to_listing);
  table.add("import_zip", import_zip);
  table.add("import_drop_images", import_drop_images);
  table.add("resolve_media_targets", resolve_media_targets);
  table.add("resolve_drop_groups", resolve_drop_groups);
  table.add("start_drop_upload", start_drop_upload);
  table.add("append_drop_upload_chunk", append_drop_upload_chunk);
  table.add("abort_drop_upload", abort_drop_upload);
  table.add("cleanup_drop_uploads", cleanup_drop_uploads);
}

}  // namespace kerbonix::commands
