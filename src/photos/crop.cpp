/*
 * Does the arithmetic on crop rectangles given as fractions of an image. Each function that
 * returns a rectangle passes it through normalize_crop_rect, which puts both axes through the same
 * steps, one after the other.
 */
#include "photos/crop.hpp"

#include <algorithm>
#include <cmath>

namespace kerbonix::photos {

namespace {

float clamp_position(float v) {
  if (std::isnan(v)) return 0.0f;
  return std::clamp(v, 0.0f, 1.0f);
}

// One axis: a position and a size along it.
void normalize_axis(float& pos, float& size) {
  pos = clamp_position(pos);
  // NaN is left for the last step, since clamp would hand it back unchanged and comparisons with
  // it are false.
  if (!std::isnan(size)) size = std::clamp(size, 0.01f, 1.0f);
  // Position 0.9 with size 0.3 gets size 0.1. At position 0.995 the minimum of 0.01 still
  // overflows, so the position moves back to 0.99 below.
  if (pos + size > 1.0f) size = std::max(1.0f - pos, 0.01f);
  if (size > 1.0f) {
    size = 1.0f;
    pos = 0.0f;
  }
  if (pos + size > 1.0f) pos = std::max(1.0f - size, 0.0f);
  pos = clamp_position(pos);
  size = std::isnan(size) ? 0.01f : std::max(size, 0.01f);
}

}  // namespace

CropRect normalize_crop_rect(CropRect rect) {
  normalize_axis(rect.x, rect.width);
  normalize_axis(rect.y, rect.height);
  return rect;
}

std::optional<CropRect> stored_crop_rect(const listings::Photo& photo) {
  if (!photo.crop_x || !photo.crop_y || !photo.crop_width || !photo.crop_height) return std::nullopt;
  // Tested before normalising, which would raise a zero size to 0.01; the negated form also turns
  // NaN away.
  if (!(*photo.crop_width > 0.0) || !(*photo.crop_height > 0.0)) return std::nullopt;
  return normalize_crop_rect({static_cast<float>(*photo.crop_x), static_cast<float>(*photo.crop_y),
                              static_cast<float>(*photo.crop_width), static_cast<float>(*photo.crop_height)});
}

CropRect apply_crop_offset(const CropRect& rect, const CropOffset& offset) {
  return normalize_crop_rect(
      {rect.x + offset[0], rect.y + offset[1], rect.width + offset[2], rect.height + offset[3]});
}

CropRect apply_extra_trim(const CropRect& rect, float percent) {
  float t = percent / 100.0f;
  t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 0.12f);
  if (t <= 0.0f) return normalize_crop_rect(rect);
  // With 10 percent, x 0.2 and width 0.5 become x 0.25 and width 0.4.
  return normalize_crop_rect({rect.x + t * rect.width, rect.y + t * rect.height, rect.width * (1.0f - 2.0f * t),
                              rect.height * (1.0f - 2.0f * t)});
}

float largest_difference(const CropRect& a, const CropRect& b) {
  return std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.width - b.width),
                   std::fabs(a.height - b.height)});
}

}  // namespace kerbonix::photos
