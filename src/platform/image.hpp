#pragma once
// The image layer: decoding, encoding, turning and cropping photos, and their
// EXIF capture dates. The pixel work lives in a module (libvips, libexif and
// stb) loaded on first use from the program's folder, so starts that never
// touch an image never map those libraries. Reading an image's size from its
// header needs none of them and runs in process.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/image_types.hpp"

namespace kerbonix::platform {

// An image file's bytes, read whole through the bounded reader (a regular
// file of at most kMaxImageFileBytes), with its path for messages and for the
// format its extension names.
struct ImageFile {
  std::filesystem::path path;
  std::string bytes;
};
// Refuses, with a sentence, a path that is no regular file or is too large.
Result<ImageFile> read_image_file(const std::filesystem::path& path);

// The format the leading bytes name; unknown when they name none.
ImageFormat sniff_image_format(std::string_view leading_bytes);
// The format of a file: its leading bytes, or its extension when they name none.
ImageFormat image_format_of_file(const std::filesystem::path& path);
std::string_view image_format_name(ImageFormat format);

// Width and height from the image header alone (JPEG, PNG, WebP, BMP).
Result<ImageSize> read_image_size(const std::filesystem::path& path);
Result<ImageSize> read_image_size_from_bytes(std::string_view bytes);

// Decode and re-encode as a JPEG at quality 85, three channels, no metadata.
Result<JpegImage> reencode_image_as_jpeg(const std::filesystem::path& path);
Result<JpegImage> reencode_image_as_jpeg(const ImageFile& file);
// Crops (when `crop` is given), turns clockwise by `turn_degrees` (0, 90, 180,
// 270) and encodes as reencode_image_as_jpeg does.
Result<JpegImage> bake_image(const std::filesystem::path& path, const std::optional<CropFractions>& crop,
                             std::int64_t turn_degrees);
// Scaled down with nearest-neighbour sampling so both sides fit `max_side`
// (never enlarged) and encoded as a JPEG at `quality`, three channels, no metadata.
Result<JpegImage> shrink_image_to_jpeg(const std::filesystem::path& path, std::uint32_t max_side, int quality);
// RGB pixels, scaled down so the longer side is at most `max_side` (0: full size).
Result<PixelImage> decode_image_pixels(const std::filesystem::path& path, std::uint32_t max_side = 0);
Result<PixelImage> decode_image_pixels(const ImageFile& file, std::uint32_t max_side = 0);
// Pixels encoded as a JPEG (quality 85), PNG, WebP or BMP file's bytes.
Result<std::string> encode_image_pixels(const PixelImage& image, ImageFormat format);
// The raw text of the file's EXIF capture date tag, see ImageModuleApi.
// A file that can't be read has none.
Result<std::optional<std::string>> read_exif_date_text(const std::filesystem::path& path);
Result<std::optional<std::string>> read_exif_date_text(const ImageFile& file);

// Where the image module is loaded from: by default `kerbonix-images.so`
// beside the running executable. Programs whose executable lives elsewhere
// (the test binaries, benchmarks) name it before first use.
void set_image_module_path(std::filesystem::path path);

}  // namespace kerbonix::platform
