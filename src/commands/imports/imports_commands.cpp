/*
 * Connects the import and drop upload commands to the imports engines. The four import commands
 * differ in what they take, but each builds an ImportTarget from listing, folder and drop batch
 * and encodes the engine's result. The upload commands work over several calls: start, append and
 * abort share the state's drop_uploads, with a session id naming the upload in the last two.
 * Resolving targets or groups and cleaning up need only the paths and do not touch the state.
 */
#include "commands/imports/imports_commands.hpp"

#include <filesystem>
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

using Paths = std::vector<std::filesystem::path>;

// The engines take the paths as the texts they were given.
std::vector<std::string> path_texts(const Paths& paths) {
  // Order and duplicates are kept, and an empty list gives an empty list. native() returns the
  // stored text without converting it, and is a std::string where paths are narrow, as on POSIX
  // systems.
  std::vector<std::string> texts;
  texts.reserve(paths.size());
  for (const auto& path : paths) texts.push_back(path.native());
  return texts;
}

// Dropped images come as {"kind": …, "dataUrl"/"url": …} objects, or as the
// short pair [kind, value]; the decoder reads both, from the argument taken
// as a JSON value.
struct DropEntriesCodec {
  // Works in two steps, from the node to a Json value of its own and from there to the entries.
  // out is assigned only after both have succeeded, so a failure leaves it as it was.
  static records::Status decode(records::Node value, std::vector<imports::DropImageEntry>& out) {
    Json raw;
    TRY_VOID(records::Decoder<Json>::decode(value, raw));
    out = TRY(records::decode<std::vector<imports::DropImageEntry>>(raw));
    return {};
  }
};

struct ImportPhotosArgs {
  Paths paths;
  std::optional<std::string> folder_id;
  std::optional<std::string> drop_batch_id;
};

// The listing is required here, while the ZIP and dropped image commands accept a call without
// one.
struct ImportPhotosToListingArgs {
  ListingId listing_id;
  Paths paths;
  std::optional<std::string> drop_batch_id;
};

struct ImportZipArgs {
  std::filesystem::path zip_path;
  // Listing and folder can each be present or absent, and the target receives both as given.
  std::optional<ListingId> listing_id;
  std::optional<std::string> folder_id;
  std::optional<std::string> drop_batch_id;
};

struct ImportDropImagesArgs {
  std::optional<ListingId> listing_id;
  std::optional<std::string> folder_id;
  std::vector<imports::DropImageEntry> entries;
  std::optional<std::string> drop_batch_id;
};

// resolve_media_targets, resolve_drop_groups and cleanup_drop_uploads.
struct DropPathsArgs {
  Paths paths;
};

struct StartDropUploadArgs {
  // Read as a path, but only its text is handed on when the upload starts.
  std::filesystem::path file_name;
};

struct AppendDropUploadChunkArgs {
  std::string session_id;
  // Goes to the engine still as base64 text; the handler does not decode it.
  std::string chunk_base64;
  bool done = false;
};

struct AbortDropUploadArgs {
  std::string session_id;
};

}  // namespace
}  // namespace kerbonix::commands

namespace kerbonix::records {
using commands::AbortDropUploadArgs;
using commands::AppendDropUploadChunkArgs;
using commands::DropPathsArgs;
using commands::ImportDropImagesArgs;
using commands::ImportPhotosArgs;
using commands::ImportPhotosToListingArgs;
using commands::ImportZipArgs;
using commands::StartDropUploadArgs;

template <>
inline constexpr auto kFields<ImportPhotosArgs> =
    fields("ImportPhotosArgs", field("paths", &ImportPhotosArgs::paths), field("folderId", &ImportPhotosArgs::folder_id),
           field("dropBatchId", &ImportPhotosArgs::drop_batch_id));
template <>
inline constexpr auto kFields<ImportPhotosToListingArgs> =
    fields("ImportPhotosToListingArgs", field("listingId", &ImportPhotosToListingArgs::listing_id),
           field("paths", &ImportPhotosToListingArgs::paths),
           field("dropBatchId", &ImportPhotosToListingArgs::drop_batch_id));
template <>
inline constexpr auto kFields<ImportZipArgs> =
    fields("ImportZipArgs", field("zipPath", &ImportZipArgs::zip_path), field("listingId", &ImportZipArgs::listing_id),
           field("folderId", &ImportZipArgs::folder_id), field("dropBatchId", &ImportZipArgs::drop_batch_id));
// Only entries names a codec, because its items come in two forms. The other fields are read by
// the decoder of their type.
template <>
inline constexpr auto kFields<ImportDropImagesArgs> =
    fields("ImportDropImagesArgs", field("listingId", &ImportDropImagesArgs::listing_id),
           field("folderId", &ImportDropImagesArgs::folder_id),
           field("entries", &ImportDropImagesArgs::entries, codec<commands::DropEntriesCodec>),
           field("dropBatchId", &ImportDropImagesArgs::drop_batch_id));
template <>
inline constexpr auto kFields<DropPathsArgs> = fields("DropPathsArgs", field("paths", &DropPathsArgs::paths));
template <>
inline constexpr auto kFields<StartDropUploadArgs> =
    fields("StartDropUploadArgs", field("fileName", &StartDropUploadArgs::file_name));
template <>
inline constexpr auto kFields<AppendDropUploadChunkArgs> =
    fields("AppendDropUploadChunkArgs", field("sessionId", &AppendDropUploadChunkArgs::session_id),
           field("chunkBase64", &AppendDropUploadChunkArgs::chunk_base64),
           field("done", &AppendDropUploadChunkArgs::done));
template <>
inline constexpr auto kFields<AbortDropUploadArgs> =
    fields("AbortDropUploadArgs", field("sessionId", &AbortDropUploadArgs::session_id));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace {

Result<Json> import_photos(services::CommandContext& ctx, ImportPhotosArgs&& args) {
  AppState* state = TRY(ctx.state());
  // The members are given by position: listing, folder, drop batch. They are all optional texts,
  // so swapping two of them would still compile and send the photos to the wrong target. No
  // listing is set here.
  const imports::ImportTarget target{std::nullopt, std::move(args.folder_id), std::move(args.drop_batch_id)};
  return records::encode(TRY(imports::import_photo_files(*state, ctx.app(), path_texts(args.paths), target)));
}

// Runs the same engine as import_photos, but the target holds the listing and leaves the folder
// empty.
Result<Json> import_photos_to_listing(services::CommandContext& ctx, ImportPhotosToListingArgs&& args) {
  AppState* state = TRY(ctx.state());
  const imports::ImportTarget target{args.listing_id.str(), std::nullopt, std::move(args.drop_batch_id)};
  return records::encode(TRY(imports::import_photo_files(*state, ctx.app(), path_texts(args.paths), target)));
}

Result<Json> import_zip(services::CommandContext& ctx, ImportZipArgs&& args) {
  AppState* state = TRY(ctx.state());
  // transform turns a present id into its text and leaves an absent one absent, so no empty string
  // appears in the target.
  const imports::ImportTarget target{args.listing_id.transform([](const ListingId& id) { return id.str(); }),
                                     std::move(args.folder_id), std::move(args.drop_batch_id)};
  return records::encode(TRY(imports::import_zip(*state, ctx.app(), args.zip_path, target)));
}

// The entries have already been brought to one form by DropEntriesCodec, so the engine gets the
// same type for objects and for pairs.
Result<Json> import_drop_images(services::CommandContext& ctx, ImportDropImagesArgs&& args) {
  AppState* state = TRY(ctx.state());
  const imports::ImportTarget target{args.listing_id.transform([](const ListingId& id) { return id.str(); }),
                                     std::move(args.folder_id), std::move(args.drop_batch_id)};
  return records::encode(TRY(imports::import_drop_images(*state, ctx.app(), args.entries, target)));
}

// Needs neither state nor app handle, and the engine's result is encoded without an error check
// because it is not a Result.
Result<Json> resolve_media_targets(services::CommandContext&, DropPathsArgs&& args) {
  return records::encode(imports::resolve_media_targets(path_texts(args.paths)));
}

Result<Json> resolve_drop_groups(services::CommandContext&, DropPathsArgs&& args) {
  return records::encode(imports::resolve_drop_groups(path_texts(args.paths)));
}

// The upload is kept in the state's drop_uploads, which is how later calls can find it. The answer
// is the value the engine returns for the new upload.
Result<Json> start_drop_upload(services::CommandContext& ctx, StartDropUploadArgs&& args) {
  AppState* state = TRY(ctx.state());
  return Json(TRY(imports::start_drop_upload(*state->drop_uploads, args.file_name.native())));
}

Result<Json> append_drop_upload_chunk(services::CommandContext& ctx, AppendDropUploadChunkArgs&& args) {
  AppState* state = TRY(ctx.state());
  auto path =
      TRY(imports::append_drop_upload_chunk(*state->drop_uploads, args.session_id, args.chunk_base64, args.done));
  // Null means that the engine gave no path for this chunk. A failure is not shown this way, since
  // TRY has already returned it as an error.
  return path ? Json(*path) : Json(nullptr);
}

// Only getting the state can fail here. The engine's call reports nothing back, so the answer is
// null whatever the session id was.
Result<Json> abort_drop_upload(services::CommandContext& ctx, AbortDropUploadArgs&& args) {
  AppState* state = TRY(ctx.state());
  imports::abort_drop_upload(*state->drop_uploads, args.session_id);
  return Json(nullptr);
}

// Works from the paths the caller sends and not from drop_uploads, so it does not depend on an
// upload session. The answer is null in each case.
Result<Json> cleanup_drop_uploads(services::CommandContext&, DropPathsArgs&& args) {
  imports::cleanup_drop_uploads(path_texts(args.paths));
  return Json(nullptr);
}

}  // namespace

// The type in angle brackets has to be the one the handler takes, as its field list decides how
// the arguments are read. Three of the names share DropPathsArgs, so a change to that struct
// reaches all three commands.
void register_imports_commands(services::CommandTable& table) {
  services::add_command<ImportPhotosArgs>(table, "import_photos", import_photos);
  services::add_command<ImportPhotosToListingArgs>(table, "import_photos_to_listing", import_photos_to_listing);
  services::add_command<ImportZipArgs>(table, "import_zip", import_zip);
  services::add_command<ImportDropImagesArgs>(table, "import_drop_images", import_drop_images);
  services::add_command<DropPathsArgs>(table, "resolve_media_targets", resolve_media_targets);
  services::add_command<DropPathsArgs>(table, "resolve_drop_groups", resolve_drop_groups);
  services::add_command<StartDropUploadArgs>(table, "start_drop_upload", start_drop_upload);
  services::add_command<AppendDropUploadChunkArgs>(table, "append_drop_upload_chunk", append_drop_upload_chunk);
  services::add_command<AbortDropUploadArgs>(table, "abort_drop_upload", abort_drop_upload);
  services::add_command<DropPathsArgs>(table, "cleanup_drop_uploads", cleanup_drop_uploads);
}

}  // namespace kerbonix::commands
