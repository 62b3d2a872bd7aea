/*
 * Changes one photo at a time: a command loads the row, works out the new state, writes it, and
 * answers a copy of the photo carrying the same values, so the UPDATE and the assignments after it
 * have to stay in step. Turning and cropping touch only columns; baking and undoing a crop can
 * also replace the image file. Those two write the new file first, then repoint the row through
 * store_new_image, and only then let go of the old file. Cropping by hand also feeds the learned
 * auto-crop profile, using the crop it is about to replace.
 */
#include "photos/transforms.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "core/log.hpp"
#include "db/pool_statements.hpp"
#include "photos/auto_crop.hpp"
#include "photos/ingest.hpp"
#include "photos/learned_profile.hpp"
#include "photos/photo_files.hpp"
#include "platform/image.hpp"
#include "platform/runtime.hpp"
#include "services/not_found.hpp"
#include "services/settings_access.hpp"

namespace kerbonix::photos {

namespace fs = std::filesystem;

namespace {

// A crop that differs from the stored one by no more than this counts as saved again unchanged,
// and teaches nothing.
constexpr float kLearnChangeThreshold = 0.003f;
constexpr float kAutoCropMatchTolerance = 0.08f;
// Bounds each part of a learned sample to -0.25..0.25, so one extreme correction has limited
// weight.
constexpr float kSampleLimit = 0.25f;

constexpr std::string_view kChangedMeanwhile =
    "The photo was changed or removed while this ran. Open it again and retry.";

// Both sides must be present and above zero; a missing x or y does not matter here, so callers
// must still expect those to be empty.
bool has_crop(const listings::Photo& photo) {
  return photo.crop_width && photo.crop_height && *photo.crop_width > 0 && *photo.crop_height > 0;
}

void clear_crop(listings::Photo& photo) {
  photo.crop_x.reset();
  photo.crop_y.reset();
  photo.crop_width.reset();
  photo.crop_height.reset();
}

// Follows symbolic links and accepts a directory too; any stat failure, a denied path included,
// reads as absent.
bool file_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Points the row at a newly written image, but only while it still names the
// file the image was made from: a photo changed meanwhile keeps its state and
// the new file goes again. The old file is removed after the commit when no
// row names it any more.
Result<void> store_new_image(db::Pool& pool, const platform::AppHandle& app, const listings::Photo& photo,
                             const std::string& new_path, const std::string& statement_tail, std::int64_t skip,
                             const std::string& hash, std::int64_t width, std::int64_t height) {
  // The connection goes back before the removal below takes one.
  auto updated = TRY(pool.acquire())
                     ->execute("UPDATE photos SET file_path = ?1, hash = ?2, image_width = ?3, image_height = ?4, " +
                                   statement_tail + ", auto_crop_skip_on_assign = ?5 WHERE id = ?6 AND file_path = ?7",
                               new_path, hash, width, height, skip, photo.id, photo.file_path);
  // Zero rows means the id is gone or the row names another file by now. The new file is dropped
  // on both kinds of failure, but not when new_path is the photo's current file, which the caller
  // passes when the image came out identical.
  if (!updated || *updated == 0) {
    if (new_path != photo.file_path) remove_unreferenced_photo_files(pool, app, {new_path});
    if (!updated) return fail(std::move(updated.error()));
    return fail(ErrorKind::conflict, std::string(kChangedMeanwhile));
  }
  return {};
}

}  // namespace

Result<listings::Photo> load_photo(db::Pool& pool, const std::string& id) {
  auto row = TRY(db::pool_query_one(pool, "SELECT * FROM photos WHERE id = ?1", id));
  if (!row) return fail(ErrorKind::not_found, std::string(services::kPhotoNotFound));
  return listings::decode_photo_row(*row);
}

// Only the stored turn changes; the pixels stay as they are until bake_photo_rotation. The load
// comes first, so an unknown id is reported before a bad direction.
Result<listings::Photo> rotate_photo(db::Pool& pool, const std::string& id, const std::string& direction) {
  listings::Photo photo = TRY(load_photo(pool, id));
  std::int64_t step = 0;
  if (direction == "right") {
    step = 90;
  } else if (direction == "left") {
    // SQLite's % keeps the sign, hence the added 360 in the statement: left from 0 gives -90, then
    // 270, and 270 % 360 stays 270. Right from 270 gives 360, then 0. The result is within 0 to
    // 359 whatever was stored.
    step = -90;
  } else {
    return fail("Invalid rotation direction");
  }
  // One statement reads and writes the turn, so two turns at once both count.
  auto row = TRY(db::pool_query_one(pool,
                                    "UPDATE photos SET rotation_degrees = (((rotation_degrees + ?1) % 360) + 360) % "
                                    "360, auto_crop_skip_on_assign = 0 WHERE id = ?2 RETURNING rotation_degrees",
                                    step, id));
  // The photo was there at the load above, so no returned row means it was deleted in between.
  if (!row) return fail(ErrorKind::not_found, std::string(services::kPhotoNotFound));
  // Taken from the statement, not computed from the loaded copy, which may be older than another
  // turn.
  photo.rotation_degrees = row->get_int("rotation_degrees");
  photo.auto_crop_skip_on_assign = 0;
  return photo;
}

// Renders the stored crop and turn into new pixels, then clears those columns so they are not
// applied a second time to the baked image.
Result<BakeOutcome> bake_photo_rotation(db::Pool& pool, const platform::AppHandle& app, const std::string& id) {
  listings::Photo photo = TRY(load_photo(pool, id));
  const bool cropped = has_crop(photo);
  const std::int64_t turn = reduced_rotation(photo.rotation_degrees);
  // A turn that reduces to zero, with no crop, leaves the row and the file alone and reports
  // changed as false.
  if (!cropped && turn == 0) return BakeOutcome{std::move(photo), false};
  // The crop columns are about to be cleared, so a baked crop sets the skip flag; a bake of the
  // turn alone keeps the flag as it was.
  const std::int64_t skip = cropped ? 1 : photo.auto_crop_skip_on_assign;

  std::optional<platform::CropFractions> crop;
  if (cropped) {
    // Keeps a missing value missing instead of turning it into 0; has_crop vouches only for width
    // and height.
    auto narrow = [](const std::optional<double>& v) {
      return v ? std::optional<float>(static_cast<float>(*v)) : std::nullopt;
    };
    crop = platform::CropFractions{narrow(photo.crop_x), narrow(photo.crop_y), narrow(photo.crop_width),
                                   narrow(photo.crop_height)};
  }
  // The lambda borrows photo, crop and turn by reference, so its result has to be awaited here,
  // while they are alive.
  platform::JpegImage baked =
      TRY(platform::Runtime::global().run_cpu([&] { return platform::bake_image(photo.file_path, crop, turn); }));
  const std::string hash = sha256_hex(baked.bytes);
  // Hash, width and height must all agree with the row. Then no file is written and the UPDATE
  // keeps the path while still clearing turn and crop.
  const bool same_image = hash == photo.hash && baked.width == photo.image_width && baked.height == photo.image_height;
  // The baked image goes to a file of its own: another row (a duplicated
  // listing's photo) may name the current one.
  const std::string new_path =
      same_image ? photo.file_path : TRY(write_new_photo_file(app, photo.id, baked.bytes)).string();
  TRY_VOID(store_new_image(pool, app, photo, new_path,
                           "rotation_degrees = 0, crop_x = NULL, crop_y = NULL, crop_width = NULL, crop_height = NULL",
                           skip, hash, baked.width, baked.height));
  // Has to follow the UPDATE: until then this row itself still names the old file.
  if (new_path != photo.file_path) remove_unreferenced_photo_files(pool, app, {photo.file_path});

  photo.file_path = new_path;
  photo.hash = hash;
  photo.image_width = baked.width;
  photo.image_height = baked.height;
  photo.rotation_degrees = 0;
  clear_crop(photo);
  photo.auto_crop_skip_on_assign = skip;
  // Reported as changed even when the image came out identical, because the turn or crop columns
  // were cleared.
  return BakeOutcome{std::move(photo), true};
}

void learn_from_manual_crop(db::Pool& pool, const listings::Photo& photo, const CropRect& old_crop,
                            const CropRect& new_crop) {
  auto settings = load_auto_crop_settings(pool);
  if (!settings || !settings->learning_enabled) return;
  // What detection finds with no learned offset ...
  AutoCropSettings plain = *settings;
  // Both the profile and the switch are reset, on a copy, so the detection below is free of
  // earlier learning while the other settings still apply.
  plain.learned_profile = {};
  plain.learning_enabled = false;
  auto detected = auto_crop_for_photo(photo, plain);
  // The outer check is a failed detection, the inner one a detection that found no edges.
  if (!detected || !*detected) return;
  const CropRect raw = **detected;
  // ... and what auto-crop would store now. A replaced crop far from that was
  // the user's own, and correcting it says nothing about auto-crop.
  const CropRect expected = apply_crop_offset(raw, learned_offset_for_photo(settings->learned_profile, photo));
  // With an expected x of 0.12 and the other sides equal, a replaced crop at x 0.15 is 0.03 away
  // and is learned from; one at 0.25 is 0.13 away and is ignored.
  if (largest_difference(old_crop, expected) > kAutoCropMatchTolerance) return;

  auto limited = [](float v) { return std::clamp(v, -kSampleLimit, kSampleLimit); };
  // Measured from the raw detection, not from the replaced crop, because learned offsets are
  // applied on top of raw. With raw.x 0.10 and new_crop.x 0.14 the sample is 0.04, whatever offset
  // was in force; a difference of 0.40 is cut to 0.25.
  const CropOffset sample{limited(new_crop.x - raw.x), limited(new_crop.y - raw.y),
                          limited(new_crop.width - raw.width), limited(new_crop.height - raw.height)};
  LearnedAutoCropProfile profile = settings->learned_profile;
  add_learned_sample(profile.global, sample);
  // The same sample goes into the overall offset and into the one for this photo's aspect bucket.
  // Both must be updated inside `profile`, since that is what gets saved.
  add_learned_sample(bucket_offset(profile, aspect_bucket(photo)), sample);
  // A failed save is only logged, so it can't stop the crop that led here.
  if (auto written = services::write_setting_value(pool, "auto_crop_learned_profile_json", learned_profile_json(profile));
      !written) {
    log_warn("auto-crop: the learned profile was not saved: {}", written.error().message);
  }
}

Result<listings::Photo> crop_photo(db::Pool& pool, const std::string& id, const CropRect& crop) {
  listings::Photo photo = TRY(load_photo(pool, id));
  // Normalized before the comparison and the write, so what is compared, stored and answered is
  // the same rectangle.
  const CropRect next = normalize_crop_rect(crop);
  // A photo with no stored crop has nothing to correct, so a first crop by hand teaches nothing.
  if (const auto stored = stored_crop_rect(photo); stored && largest_difference(*stored, next) > kLearnChangeThreshold) {
    learn_from_manual_crop(pool, photo, *stored, next);
  }
  TRY(db::pool_execute(pool,
                       "UPDATE photos SET crop_x = ?1, crop_y = ?2, crop_width = ?3, crop_height = ?4, "
                       "auto_crop_skip_on_assign = 0 WHERE id = ?5",
                       static_cast<double>(next.x), static_cast<double>(next.y), static_cast<double>(next.width),
                       static_cast<double>(next.height), id));
  photo.crop_x = next.x;
  photo.crop_y = next.y;
  photo.crop_width = next.width;
  photo.crop_height = next.height;
  photo.auto_crop_skip_on_assign = 0;
  return photo;
}

Result<listings::Photo> auto_crop_photo(db::Pool& pool, const std::string& id) {
  listings::Photo photo = TRY(load_photo(pool, id));
  const AutoCropSettings settings = TRY(load_auto_crop_settings(pool));
  auto found = auto_crop_for_photo(photo, settings);
  if (!found || !*found) {
    // A failed detection and one without edges both set the mark. If marking fails too, that is
    // only logged, so the caller still gets the detection's own outcome.
    if (auto marked = set_auto_crop_skip_on_assign(pool, photo.id, true); !marked) {
      log_warn("auto-crop: photo {} not marked to skip: {}", photo.id, marked.error().message);
    }
    if (!found) return fail(std::move(found.error()));
    return fail("Auto-crop could not detect the photo edges.");
  }
  return save_photo_crop(pool, std::move(photo), **found);
}

// True when undo_crop has something to work from: a stored crop to clear, or a backup file
// belonging to the current image.
Result<bool> has_crop_backup(db::Pool& pool, const std::string& id) {
  const listings::Photo photo = TRY(load_photo(pool, id));
  if (has_crop(photo)) return true;
  return file_exists(crop_backup_path(photo.file_path));
}

// A backup file takes precedence and brings back the image itself; without one, only the crop
// columns are cleared. The stored turn is kept either way.
Result<listings::Photo> undo_crop(db::Pool& pool, const platform::AppHandle& app, const std::string& id) {
  listings::Photo photo = TRY(load_photo(pool, id));
  const std::string backup = crop_backup_path(photo.file_path);
  if (!file_exists(backup)) {
    if (!photo.crop_width && !photo.crop_height) return fail("No crop undo available for this photo.");
    TRY(db::pool_execute(pool,
                         "UPDATE photos SET crop_x = NULL, crop_y = NULL, crop_width = NULL, crop_height = NULL, "
                         "auto_crop_skip_on_assign = 0 WHERE id = ?1",
                         id));
    clear_crop(photo);
    photo.auto_crop_skip_on_assign = 0;
    return photo;
  }

  const platform::ImageFile restored = TRY(platform::read_image_file(backup));
  const std::string& bytes = restored.bytes;
  const platform::ImageSize size = TRY(platform::read_image_size_from_bytes(bytes));
  // The header alone could front a damaged image: the backup must decode
  // whole before it replaces anything.
  TRY(platform::Runtime::global().run_cpu([&]() -> Result<void> {
    // The pixels are thrown away; only whether the decode succeeds matters.
    TRY(platform::decode_image_pixels(restored, 1));
    return {};
  }));
  const std::string hash = sha256_hex(bytes);
  const bool same_image = hash == photo.hash && size.width == photo.image_width && size.height == photo.image_height;
  // The restored image goes to a file of its own, as a bake's does; the
  // backup goes with the old file once no row names that.
  const std::string new_path =
      same_image ? photo.file_path : TRY(write_new_photo_file(app, photo.id, bytes)).string();
  // Unlike the bake, the tail leaves rotation_degrees out, so the turn survives, and the skip flag
  // goes back to 0.
  TRY_VOID(store_new_image(pool, app, photo, new_path,
                           "crop_x = NULL, crop_y = NULL, crop_width = NULL, crop_height = NULL", 0, hash, size.width,
                           size.height));
  if (new_path != photo.file_path) {
    remove_unreferenced_photo_files(pool, app, {photo.file_path});
  } else {
    // Same image: only the backup is used up, unless another row still relies on it.
    remove_unshared_crop_backup(pool, app, photo.file_path, photo.id);
  }

  photo.file_path = new_path;
  photo.hash = hash;
  photo.image_width = size.width;
  photo.image_height = size.height;
  clear_crop(photo);
  photo.auto_crop_skip_on_assign = 0;
  return photo;
}

}  // namespace kerbonix::photos
