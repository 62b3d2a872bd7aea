#pragma once
// Crop rectangles: four fractions of a stored image's own width and height,
// measured on the pixels as the file holds them (before the photo's turn).

#include <array>
#include <optional>

#include "listings/photo.hpp"
#include "records/fields.hpp"

namespace kerbonix::photos {

struct CropRect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};

// A signed difference to add to a rectangle, component by component.
using CropOffset = std::array<float, 4>;  // x, y, width, height

// Fits the rectangle into the image: positions in 0..1, sizes in 0.01..1, the
// size cut at the right and bottom borders first, the position moved only when
// the minimum size alone would overflow. Not-a-number positions become 0 and
// sizes 0.01.
CropRect normalize_crop_rect(CropRect rect);

// The photo's stored crop, normalised; absent unless all four columns are set
// and its width and height are above 0.
std::optional<CropRect> stored_crop_rect(const listings::Photo& photo);

// The rectangle shifted by the offset, normalised.
CropRect apply_crop_offset(const CropRect& rect, const CropOffset& offset);

// The rectangle with `percent` (limited to 0..12) of its own size taken off
// every side, normalised.
CropRect apply_extra_trim(const CropRect& rect, float percent);

// The largest of the four component differences.
float largest_difference(const CropRect& a, const CropRect& b);

}  // namespace kerbonix::photos

namespace kerbonix::records {
template <>
inline constexpr auto kFields<photos::CropRect> =
    fields("CropRect", field("x", &photos::CropRect::x), field("y", &photos::CropRect::y),
           field("width", &photos::CropRect::width), field("height", &photos::CropRect::height));
}  // namespace kerbonix::records
