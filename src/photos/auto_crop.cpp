/*
 * Finds the item on a photo's plain background and stores a crop around it. The photo is decoded
 * small and turned as the user sees it, find_item_box compares its pixels with the corner colour,
 * and the box is trimmed, shifted by the learned offset and mapped back to the unrotated image.
 * Rectangles are fractions of the image sides, so a box found on the small copy fits the full
 * photo. A listing pass loads the settings once, runs a limited number of photos at a time and
 * waits for them all; a photo without a result is marked so that later assignments pass it over.
 */
#include "photos/auto_crop.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "common/setting_words.hpp"
#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "db/pool_statements.hpp"
#include "platform/image.hpp"
#include "platform/runtime.hpp"
#include "services/settings_access.hpp"

namespace kerbonix::photos {

namespace {

// Longest side, in pixels, of the copy that is analysed. The pixel limits in find_item_box, such
// as the 4 to 24 pixel padding, are meant for images of this scale.
constexpr std::uint32_t kAnalysisSide = 600;
constexpr std::size_t kPassPermits = 4;

struct TightnessFactors {
  float threshold;
  float margin;
};
// Indexed by the numeric value of AutoCropTightness, so the rows must stay in the enum's order. A
// lower threshold counts fainter pixels as item and a higher margin leaves more room around it.
constexpr TightnessFactors kFactors[] = {{0.9f, 1.2f}, {1.0f, 1.0f}, {1.12f, 0.82f}};

// Nearest whole number, halves away from zero, saturating at 0 below.
std::int64_t nearest(float v) {
  const float r = std::round(v);
  return r > 0.0f ? static_cast<std::int64_t>(r) : 0;
}

struct Colour {
  float r, g, b;
};

// The Rec. 709 luma weights add up to 1, so the result stays on the 0 to 255 scale of the channels
// and can be compared with a fixed step.
float luma(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

// Reads pixels by coordinate without copying them. It keeps only a reference, so the image must
// outlive it; coordinates are not checked, and the colour methods need at least three channels per
// pixel.
class Analysis {
 public:
  explicit Analysis(const platform::PixelImage& image) : image_(image) {}
  std::int64_t width() const { return image_.width; }
  std::int64_t height() const { return image_.height; }
  const std::uint8_t* at(std::int64_t x, std::int64_t y) const {
    return &image_.pixels[(static_cast<std::size_t>(y) * image_.width + static_cast<std::size_t>(x)) *
                          image_.channels];
  }
  // The largest difference in a single channel, not an average, so a tint in one channel counts in
  // full: (200, 180, 90) against a background of (210, 200, 200) gives 110.
  float distance(std::int64_t x, std::int64_t y, const Colour& bg) const {
    const std::uint8_t* p = at(x, y);
    return std::max({std::fabs(p[0] - bg.r), std::fabs(p[1] - bg.g), std::fabs(p[2] - bg.b)});
  }
  float pixel_luma(std::int64_t x, std::int64_t y) const {
    const std::uint8_t* p = at(x, y);
    return luma(p[0], p[1], p[2]);
  }

 private:
  const platform::PixelImage& image_;
};

// Missing text becomes empty text, which parse_extra_trim_percent then turns down like any other
// text that is not a number.
std::string trimmed(const std::optional<std::string>& text) {
  return text ? std::string(trim_unicode_whitespace(*text)) : std::string();
}

}  // namespace

// Case and surrounding whitespace do not matter, so " Tight " is tight; a missing or unknown word
// falls back to balanced and is not an error.
AutoCropTightness parse_auto_crop_tightness(const std::optional<std::string>& text) {
  if (!text) return AutoCropTightness::balanced;
  const std::string word = ascii_lower(trimmed(text));
  if (word == "conservative") return AutoCropTightness::conservative;
  if (word == "tight") return AutoCropTightness::tight;
  return AutoCropTightness::balanced;
}

float parse_extra_trim_percent(const std::optional<std::string>& text) {
  const std::string value = trimmed(text);
  float parsed = 0.0f;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
  // The number must take up the whole text: "7.5" is 7.5, while "5%" gives 0 because the "%" is
  // left over. NaN needs its own test since std::clamp would let it through; "20" passes and is
  // then limited to 12.
  if (value.empty() || ec != std::errc() || end != value.data() + value.size() || std::isnan(parsed)) return 0.0f;
  return std::clamp(parsed, 0.0f, 12.0f);
}

Result<AutoCropSettings> load_auto_crop_settings(db::Pool& pool) {
  AutoCropSettings settings;
  settings.tightness = parse_auto_crop_tightness(TRY(services::read_setting_value(pool, "auto_crop_tightness")));
  settings.extra_trim_percent =
      parse_extra_trim_percent(TRY(services::read_setting_value(pool, "auto_crop_extra_trim_percent")));
  const auto learning = TRY(services::read_setting_value(pool, "auto_crop_learning_enabled"));
  // A setting that gives no clear yes or no counts as on.
  settings.learning_enabled = common::is_true_setting(learning).value_or(true);
  const auto profile = TRY(services::read_setting_value(pool, "auto_crop_learned_profile_json"));
  if (profile) {
    auto parsed = parse_learned_auto_crop_profile(*profile);
    // A stored profile that does not parse leaves the default profile in place, so damaged text
    // there cannot stop auto-cropping.
    if (parsed) settings.learned_profile = *parsed;
  }
  return settings;
}

std::optional<CropRect> find_item_box(const platform::PixelImage& image, AutoCropTightness tightness) {
  const Analysis px(image);
  const std::int64_t W = px.width();
  const std::int64_t H = px.height();
  if (W == 0 || H == 0) return std::nullopt;
  const TightnessFactors factors = kFactors[static_cast<int>(tightness)];

  // The background: the mean colour of the four corner squares.
  std::int64_t n = nearest(0.05f * static_cast<float>(std::min(W, H)));
  if (n < 5) n = 4;
  // Also limited to the image's own sides, so the squares stay inside a tiny image, where they may
  // overlap and count pixels twice. A 600 by 400 image gets squares of 20 pixels.
  n = std::min({n, W, H, std::int64_t{24}});
  const std::int64_t corners[4][2] = {{0, 0}, {W - n, 0}, {0, H - n}, {W - n, H - n}};
  double sums[3] = {0, 0, 0};
  std::int64_t count = 0;
  for (const auto& corner : corners) {
    for (std::int64_t y = corner[1]; y < corner[1] + n; ++y) {
      for (std::int64_t x = corner[0]; x < corner[0] + n; ++x) {
        const std::uint8_t* p = px.at(x, y);
        for (int c = 0; c < 3; ++c) sums[c] += p[c];
        ++count;
      }
    }
  }
  const Colour bg{static_cast<float>(sums[0] / count), static_cast<float>(sums[1] / count),
                  static_cast<float>(sums[2] / count)};
  const float bg_luma = luma(bg.r, bg.g, bg.b);
  double spread = 0;
  for (const auto& corner : corners) {
    for (std::int64_t y = corner[1]; y < corner[1] + n; ++y) {
      for (std::int64_t x = corner[0]; x < corner[0] + n; ++x) spread += px.distance(x, y, bg);
    }
  }
  // The mean distance of the corner pixels from their own mean colour measures how uneven the
  // background is; a noisier one raises the limits below.
  const float m = static_cast<float>(spread / count);
  // With m = 10 and balanced tightness, T is 25, strong 40 and edge 31.25. A perfectly even
  // background still gets T = 18, and a very busy one stops at 60, where strong and edge reach
  // their caps of 80 and 70.
  const float T = std::clamp(m * 2.5f * factors.threshold, 18.0f, 60.0f);
  const float strong = std::min(1.6f * T, 80.0f);
  const float edge = std::min(1.25f * T, 70.0f);

  // The item: pixels far from the background, or clearly away and darker.
  std::int64_t min_x = W, max_x = -1, min_y = H, max_y = -1;
  for (std::int64_t y = 0; y < H; ++y) {
    for (std::int64_t x = 0; x < W; ++x) {
      const float d = px.distance(x, y, bg);
      // Between T and strong only pixels more than 6 luma steps darker than the background count;
      // from strong upwards lighter ones count too, so a pale item on a dark background is still
      // found.
      if (d >= strong || (d >= T && bg_luma - px.pixel_luma(x, y) > 6.0f)) {
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
        min_y = std::min(min_y, y);
        max_y = std::max(max_y, y);
      }
    }
  }
  // max_x keeps its starting value of -1 only when no pixel qualified.
  if (max_x < 0) return std::nullopt;
  const std::int64_t bw = max_x - min_x + 1;
  const std::int64_t bh = max_y - min_y + 1;
  const float fw = static_cast<float>(W);
  const float fh = static_cast<float>(H);
  // Measures the enclosing box, not the number of item pixels: in a 600 by 400 image a box under
  // 4800 pixels is taken for a speck.
  if (static_cast<float>(bw * bh) / (fw * fh) < 0.02f) return std::nullopt;
  // Both sides must exceed 98% to be refused, since such a crop would remove next to nothing; an
  // item that spans only the full width still gets its box.
  if (static_cast<float>(bw) / fw > 0.98f && static_cast<float>(bh) / fh > 0.98f) return std::nullopt;

  // In a 600 by 400 image this is 8 pixels for balanced, 10 for conservative and 7 for tight.
  const std::int64_t pad =
      std::clamp(nearest(static_cast<float>(std::min(W, H)) * 0.02f * factors.margin), std::int64_t{4},
                 std::int64_t{24});
  const std::int64_t left0 = std::max(min_x - pad, std::int64_t{0});
  const std::int64_t top = std::max(min_y - pad, std::int64_t{0});
  const std::int64_t right0 = std::min(max_x + pad, W - 1);
  const std::int64_t bottom = std::min(max_y + pad, H - 1);

  // Columns at the sides with only stray pixels of the item (a shadow, noise) are trimmed.
  const std::int64_t need = std::max(nearest(static_cast<float>(bottom - top + 1) * 0.06f), std::int64_t{4});
  auto has_content = [&](std::int64_t x) {
    std::int64_t hits = 0;
    for (std::int64_t y = top; y <= bottom; ++y) {
      // Uses edge, which is stricter than T, and ignores darkness, so a soft shadow that widened
      // the box above does not hold a column here. Counting stops as soon as the need is met.
      if (px.distance(x, y, bg) >= edge && ++hits >= need) return true;
    }
    return false;
  };
  std::int64_t left = left0;
  std::int64_t right = right0;
  if (left0 < right0) {
    std::optional<std::int64_t> found;
    for (std::int64_t x = left0; x < right0; ++x) {
      if (has_content(x)) {
        found = x;
        break;
      }
    }
    if (!found) {
      left = right0;
      right = right0;
    } else {
      left = *found;
      // When no column further right has content, the box stays one column wide.
      right = left;
      for (std::int64_t x = right0; x > left; --x) {
        if (has_content(x)) {
          right = x;
          break;
        }
      }
    }
  }

  // The same h is added on both sides, limited by the side with less room, so the item stays
  // centred between the margins. With pad 8 it is 10, but an item starting at column 3 gets 3 on
  // each side.
  const std::int64_t h =
      std::min({std::max(nearest(1.2f * static_cast<float>(pad)), pad), left, W - 1 - right});
  // Rows were not trimmed, so top and bottom still contain the padding and need only about half of
  // it again: 4 for a pad of 8.
  const std::int64_t v = std::max(nearest(0.5f * static_cast<float>(pad)), std::int64_t{2});
  const std::int64_t x0 = left - h;
  const std::int64_t y0 = std::max(top - v, std::int64_t{0});
  const std::int64_t x1 = std::min(right + h, W - 1);
  const std::int64_t y1 = std::min(bottom + v, H - 1);
  const std::int64_t box_w = x1 < x0 ? 1 : x1 - x0 + 1;
  const std::int64_t box_h = y1 < y0 ? 1 : y1 - y0 + 1;
  auto unit = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  return CropRect{unit(static_cast<float>(x0) / fw), unit(static_cast<float>(y0) / fh),
                  unit(static_cast<float>(box_w) / fw), unit(static_cast<float>(box_h) / fh)};
}

// Walks the target pixels and fetches each from its place in the source, so every target pixel is
// written exactly once. For a 3 by 2 image turned by 90 degrees the target is 2 by 3, and its
// pixel (0, 0) comes from source (0, 1), the bottom left corner.
platform::PixelImage turn_pixels(const platform::PixelImage& image, std::int64_t degrees) {
  if (degrees == 0) return image;
  platform::PixelImage out;
  const std::uint32_t W = image.width;
  const std::uint32_t H = image.height;
  const std::uint32_t C = image.channels;
  const bool quarter = degrees == 90 || degrees == 270;
  out.width = quarter ? H : W;
  out.height = quarter ? W : H;
  out.channels = C;
  out.pixels.resize(image.pixels.size());
  for (std::uint32_t y = 0; y < out.height; ++y) {
    for (std::uint32_t x = 0; x < out.width; ++x) {
      std::uint32_t sx = x, sy = y;
      if (degrees == 90) {  // clockwise: the left column becomes the top row
        sx = y;
        sy = H - 1 - x;
      } else if (degrees == 180) {
        sx = W - 1 - x;
        sy = H - 1 - y;
      } else if (degrees == 270) {
        sx = W - 1 - y;
        sy = x;
      }
      const std::size_t from = (static_cast<std::size_t>(sy) * W + sx) * C;
      const std::size_t to = (static_cast<std::size_t>(y) * out.width + x) * C;
      std::copy_n(&image.pixels[from], C, &out.pixels[to]);
    }
  }
  return out;
}

// Undoes turn_pixels for a rectangle. At 90 degrees the shown y becomes the stored x and the shown
// x counts from the stored bottom: x 0.1, y 0.2, width 0.3, height 0.4 turns into x 0.2, y 0.6,
// width 0.4, height 0.3.
CropRect map_to_stored_frame(const CropRect& r, std::int64_t rotation) {
  CropRect m = r;
  switch (((rotation % 360) + 360) % 360) {
    case 90: m = {r.y, 1.0f - r.x - r.width, r.height, r.width}; break;
    case 180: m = {1.0f - r.x - r.width, 1.0f - r.y - r.height, r.width, r.height}; break;
    case 270: m = {1.0f - r.y - r.height, r.x, r.height, r.width}; break;
    default: break;
  }
  auto unit = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  return {unit(m.x), unit(m.y), unit(m.width), unit(m.height)};
}

Result<std::optional<CropRect>> detect_auto_crop_rect(const std::filesystem::path& path, std::int64_t rotation,
                                                      const AutoCropSettings& settings, const CropOffset& offset) {
  // Scaling to fit a square before the turn fits the turned image the same way.
  return platform::Runtime::global().run_cpu([&]() -> Result<std::optional<CropRect>> {
    platform::PixelImage pixels = TRY(platform::decode_image_pixels(path, kAnalysisSide));
    // Expects an already reduced angle: -90 or 360 is refused here, which is why
    // auto_crop_for_photo passes it through reduced_rotation first.
    if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270) {
      return fail("Rotation must be a multiple of 90 degrees");
    }
    const platform::PixelImage shown = turn_pixels(pixels, rotation);
    auto box = find_item_box(shown, settings.tightness);
    // An empty optional means the photo was read but no item stood out; decoding failures come
    // back as errors instead.
    if (!box) return std::optional<CropRect>{};
    // Trim and learned offset are applied while the box is still in the turned view; mapping first
    // would swap their directions on a rotated photo.
    const CropRect adjusted = apply_crop_offset(apply_extra_trim(*box, settings.extra_trim_percent), offset);
    return std::optional<CropRect>{map_to_stored_frame(adjusted, rotation)};
  });
}

// The remainder keeps the sign of its left operand in C++, hence the second step: -90 becomes 270,
// and 450 becomes 90.
std::int64_t reduced_rotation(std::int64_t degrees) { return ((degrees % 360) + 360) % 360; }

Result<std::optional<CropRect>> auto_crop_for_photo(const listings::Photo& photo, const AutoCropSettings& settings) {
  return detect_auto_crop_rect(photo.file_path, reduced_rotation(photo.rotation_degrees), settings,
                               learned_offset_for_photo(settings.learned_profile, photo));
}

Result<listings::Photo> save_photo_crop(db::Pool& pool, listings::Photo photo, const CropRect& rect) {
  auto unit = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); };
  // Sizes never go below 0.01, because a width or height of 0 is read elsewhere as having no crop.
  // NaN is caught first since std::clamp would return it unchanged.
  auto size = [](float v) { return std::isnan(v) ? 0.01f : std::clamp(v, 0.01f, 1.0f); };
  const double x = unit(rect.x), y = unit(rect.y), w = size(rect.width), h = size(rect.height);
  TRY(db::pool_execute(pool,
                       "UPDATE photos SET crop_x = ?1, crop_y = ?2, crop_width = ?3, crop_height = ?4, "
                       "auto_crop_skip_on_assign = 0 WHERE id = ?5",
                       x, y, w, h, photo.id));
  // The returned copy repeats the clamped values just written, so the caller need not read the row
  // again.
  photo.crop_x = x;
  photo.crop_y = y;
  photo.crop_width = w;
  photo.crop_height = h;
  photo.auto_crop_skip_on_assign = 0;
  return photo;
}

Result<void> set_auto_crop_skip_on_assign(db::Pool& pool, const std::string& photo_id, bool skip) {
  TRY(db::pool_execute(pool, "UPDATE photos SET auto_crop_skip_on_assign = ?1 WHERE id = ?2",
                       std::int64_t{skip ? 1 : 0}, photo_id));
  return {};
}

Result<void> auto_crop_photo_task(db::Pool& pool, const AutoCropSettings& settings, const listings::Photo& photo) {
  // Both sides must be present and positive, the same rule the candidate query of an assignment
  // uses.
  const bool has_crop = photo.crop_width && photo.crop_height && *photo.crop_width > 0 && *photo.crop_height > 0;
  if (has_crop || photo.auto_crop_skip_on_assign > 0) return {};
  auto found = auto_crop_for_photo(photo, settings);
  if (found && *found) {
    TRY(save_photo_crop(pool, photo, **found));
    return {};
  }
  // Reached both when detection failed and when it found no item; the mark keeps later assignments
  // from trying this photo again until a crop is saved or the mark is cleared.
  return set_auto_crop_skip_on_assign(pool, photo.id, true);
}

Result<void> auto_crop_photos_for_listing(db::Pool& pool, const std::vector<listings::Photo>& photos) {
  if (photos.empty()) return {};
  // The setting is read again here, so switching it off before the pass begins still prevents it.
  const auto on = TRY(services::read_setting_value(pool, "auto_crop_on_listing_add"));
  if (!on || *on != "true") return {};
  const AutoCropSettings settings = TRY(load_auto_crop_settings(pool));

  // Four permits: a fifth photo starts only when one of the first four is done.
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t in_work = 0;
  for (const listings::Photo& photo : photos) {
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return in_work < kPassPermits; });
      // The permit is taken before the task is spawned, so waiting tasks do not pile up in the
      // runtime.
      ++in_work;
    }
    platform::Runtime::global().spawn([&pool, &mutex, &changed, &in_work, settings, photo] {
      // The permit goes back however the task ends.
      struct Permit {
        std::mutex& mutex;
        std::condition_variable& changed;
        std::size_t& in_work;
        ~Permit() {
          std::lock_guard lock(mutex);
          --in_work;
          // Notifying under the lock matters for the last task: otherwise the waiting function
          // could see 0, return and destroy the condition variable while it is still being used.
          changed.notify_all();
        }
      } permit{mutex, changed, in_work};
      // A failed photo is only logged, so the others continue and the pass as a whole still
      // succeeds.
      if (auto done = auto_crop_photo_task(pool, settings, photo); !done) {
        log_warn("auto-crop: photo {} left as it was: {}", photo.id, done.error().message);
      }
    });
  }
  std::unique_lock lock(mutex);
  // The tasks refer to the mutex, the condition variable and the counter on this stack frame, so
  // the function must not return before the last permit is back.
  changed.wait(lock, [&] { return in_work == 0; });
  return {};
}

}  // namespace kerbonix::photos
