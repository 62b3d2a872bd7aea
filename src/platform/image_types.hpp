#pragma once
// Plain image values shared by the image layer's in-process side and its
// loadable module: no library types, so callers never see libvips.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kerbonix::platform {

// Formats told apart by their leading bytes. Only the first four decode.
enum class ImageFormat { unknown, jpeg, png, webp, bmp, gif, tiff, heif };

// Images with more pixels than this are refused before any pixel is decoded,
// so a small file claiming huge dimensions can't exhaust memory.
inline constexpr std::uint64_t kMaxImagePixels = 100'000'000;
// The most of an image file that is read. At the pixel bound an uncompressed
// 32-bit BMP, the largest file a decodable image takes, is 400 MB and its
// headers; no photo within the bound is larger.
inline constexpr std::uint64_t kMaxImageFileBytes = 512ULL * 1024 * 1024;

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// An encoded JPEG with the size of the image in it.
struct JpegImage {
  std::string bytes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// 8-bit pixels, row by row, `channels` (3: RGB, 4: RGBA) bytes each.
struct PixelImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 3;
  std::vector<std::uint8_t> pixels;
};

// A crop as stored on a photo: fractions of the stored image's width and
// height, each possibly absent.
struct CropFractions {
  std::optional<float> x;
  std::optional<float> y;
  std::optional<float> width;
  std::optional<float> height;
};

struct PixelRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

namespace image_detail {

inline float clamp_unit(float v) {
  if (std::isnan(v)) return 0.0f;
  return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Rounds halves away from zero and saturates into 32 bits.
inline std::uint32_t round_to_u32(float v) {
  const float r = std::round(v);
  if (!(r > 0.0f)) return 0;
  if (r >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

}  // namespace image_detail

// The pixel rectangle a stored crop cuts out of a W x H image. The rectangle
// keeps its size and is moved inside the image when it would hang over an edge.
inline PixelRect crop_pixel_rect(const CropFractions& crop, std::uint32_t W, std::uint32_t H) {
  using image_detail::clamp_unit;
  using image_detail::round_to_u32;
  const float fw = static_cast<float>(W);
  const float fh = static_cast<float>(H);
  PixelRect r;
  r.x = crop.x ? round_to_u32(clamp_unit(*crop.x) * fw) : 0;
  r.y = crop.y ? round_to_u32(clamp_unit(*crop.y) * fh) : 0;
  r.width = round_to_u32((crop.width ? std::max(clamp_unit(*crop.width), 0.01f) : 1.0f) * fw);
  r.height = round_to_u32((crop.height ? std::max(clamp_unit(*crop.height), 0.01f) : 1.0f) * fh);
  r.width = std::max<std::uint32_t>(r.width, 1);
  r.height = std::max<std::uint32_t>(r.height, 1);
  if (r.x >= W) r.x = W == 0 ? 0 : W - 1;
  if (r.y >= H) r.y = H == 0 ? 0 : H - 1;
  r.width = std::min(r.width, W);
  r.height = std::min(r.height, H);
  if (static_cast<std::uint64_t>(r.x) + r.width > W) r.x = W >= r.width ? W - r.width : 0;
  if (static_cast<std::uint64_t>(r.y) + r.height > H) r.y = H >= r.height ? H - r.height : 0;
  return r;
}

}  // namespace kerbonix::platform
