#pragma once
// The table of entry points the image module exports. The module and the
// program are built together by one compiler, so the table passes standard
// library types; the version guards against a stale module beside a new program.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/image_types.hpp"

namespace kerbonix::platform {

template <class T>
using ImageOutcome = std::expected<T, std::string>;

inline constexpr std::uint32_t kImageModuleVersion = 3;
inline constexpr const char* kImageModuleEntry = "kerbonix_image_module";
inline constexpr const char* kImageModuleFileName = "kerbonix-images.so";

// The module reads no files: the program reads each image file once, through
// its bounded reader, and hands over the bytes; `name` is the file's path for
// messages.
struct ImageModuleApi {
  std::uint32_t version;
  // Decodes the bytes with the loader of `format` (the caller has told the
  // format from them) and encodes them as a three-channel JPEG at quality 85
  // without metadata.
  ImageOutcome<JpegImage> (*reencode_as_jpeg)(std::string_view bytes, const std::string& name, ImageFormat format);
  // As reencode_as_jpeg, with the crop cut out first and then a clockwise turn
  // of 0, 90, 180 or 270 degrees.
  ImageOutcome<JpegImage> (*bake)(std::string_view bytes, const std::string& name, ImageFormat format,
                                  const std::optional<CropFractions>& crop, std::int64_t turn_degrees);
  // Decoded RGB pixels, scaled down (never up) so that the longer side is at
  // most `max_side` (0: full size).
  ImageOutcome<PixelImage> (*decode_pixels)(std::string_view bytes, const std::string& name, ImageFormat format,
                                            std::uint32_t max_side);
  // Encodes pixels as the format (JPEG at quality 85, PNG, lossy WebP or BMP).
  ImageOutcome<std::string> (*encode_pixels)(const PixelImage& image, ImageFormat format);
  // The first text of the first date tag present in the file's EXIF data
  // (original, digitized, then the file's date); absent when there is no EXIF
  // block, no such tag, or the first one present does not hold text.
  std::optional<std::string> (*exif_date_text)(std::string_view bytes);
  // Decodes, scales down (never up) with nearest-neighbour sampling so that
  // both sides fit `max_side` (each side rounded, at least 1), and encodes as a
  // three-channel JPEG at `quality` without metadata.
  ImageOutcome<JpegImage> (*shrink_to_jpeg)(std::string_view bytes, const std::string& name, ImageFormat format,
                                            std::uint32_t max_side, int quality);
};

}  // namespace kerbonix::platform

extern "C" {
// Exported by the module under kImageModuleEntry.
const kerbonix::platform::ImageModuleApi* kerbonix_image_module();
}
