#pragma once
// Auto-crop: finding the item on a plain background, the settings that steer
// it, storing what it finds, and the pass run over photos just added to a listing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "listings/photo.hpp"
#include "photos/crop.hpp"
#include "photos/learned_profile.hpp"
#include "platform/image_types.hpp"

namespace kerbonix::photos {

enum class AutoCropTightness { conservative, balanced, tight };

struct AutoCropSettings {
  AutoCropTightness tightness = AutoCropTightness::balanced;
  float extra_trim_percent = 0.0f;  // 0..12
  bool learning_enabled = true;
  LearnedAutoCropProfile learned_profile;
};

// Absent reads as balanced; the text is trimmed and lower-cased; anything but
// "conservative" or "tight" is balanced.
AutoCropTightness parse_auto_crop_tightness(const std::optional<std::string>& text);
// Trimmed and read as a number limited to 0..12; anything else is 0.
float parse_extra_trim_percent(const std::optional<std::string>& text);

// Reads the four auto-crop settings in turn; only a failed read fails, a value
// that does not parse takes its fallback.
Result<AutoCropSettings> load_auto_crop_settings(db::Pool& pool);

// Detection on decoded pixels already turned as the photo is shown: the item's
// box with a margin, as fractions of this image, before trim and offset.
// Absent when nothing stands out from the corners' colour, or the box covers
// under 2 % of the image, or over 98 % of both its width and its height.
std::optional<CropRect> find_item_box(const platform::PixelImage& image, AutoCropTightness tightness);

// Pixels turned clockwise by 0, 90, 180 or 270 degrees.
platform::PixelImage turn_pixels(const platform::PixelImage& image, std::int64_t degrees);

// A rectangle found on the image turned by `rotation`, mapped back to the file's own frame.
CropRect map_to_stored_frame(const CropRect& shown, std::int64_t rotation);

// The whole detection on a file: decode at most 600 x 600, turn by `rotation`
// (0, 90, 180 or 270), find the box, trim, add the offset, map back. Runs the
// pixel work on the CPU pool.
Result<std::optional<CropRect>> detect_auto_crop_rect(const std::filesystem::path& path, std::int64_t rotation,
                                                      const AutoCropSettings& settings, const CropOffset& offset);

// The photo's turn reduced into 0..359.
std::int64_t reduced_rotation(std::int64_t degrees);

// Detection for a photo with its turn and its learned offset.
Result<std::optional<CropRect>> auto_crop_for_photo(const listings::Photo& photo, const AutoCropSettings& settings);

// Stores a rectangle (limited, not otherwise normalised) and clears the skip flag.
Result<listings::Photo> save_photo_crop(db::Pool& pool, listings::Photo photo, const CropRect& rect);
Result<void> set_auto_crop_skip_on_assign(db::Pool& pool, const std::string& photo_id, bool skip);

// One photo of a pass: left alone when it has a crop or its skip flag is set;
// otherwise the found rectangle is stored, or the skip flag set when nothing
// is found or detection fails.
Result<void> auto_crop_photo_task(db::Pool& pool, const AutoCropSettings& settings, const listings::Photo& photo);

// The pass an import runs over the photos it has just added to a listing,
// when the setting "auto_crop_on_listing_add" is exactly "true": at most four
// photos in work at once, each photo's failure its own. Emits nothing.
Result<void> auto_crop_photos_for_listing(db::Pool& pool, const std::vector<listings::Photo>& photos);

}  // namespace kerbonix::photos
