#pragma once
// Images for tests, made with the program's own image layer: plain colour
// blocks, written in any format it encodes, and JPEGs carrying an EXIF block
// built here tag by tag.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/image_types.hpp"

namespace kerbonix::testing {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// A `width` x `height` image of one colour.
platform::PixelImage solid_image(std::uint32_t width, std::uint32_t height, Rgb colour);
// Background everywhere but the rectangle [x, x+w) x [y, y+h), which is `box`.
platform::PixelImage boxed_image(std::uint32_t width, std::uint32_t height, Rgb background, std::uint32_t x,
                                 std::uint32_t y, std::uint32_t w, std::uint32_t h, Rgb box);
// Left half one colour, right half another.
platform::PixelImage split_image(std::uint32_t width, std::uint32_t height, Rgb left, Rgb right);
Rgb pixel_at(const platform::PixelImage& image, std::uint32_t x, std::uint32_t y);
// Whether two colours are within `tolerance` per channel (JPEG is lossy).
bool near(Rgb a, Rgb b, int tolerance = 24);

// Encodes the pixels (failing the test on error) and writes them to `path`.
std::string encode(const platform::PixelImage& image, platform::ImageFormat format);
void write_bytes(const std::filesystem::path& path, const std::string& bytes);
std::string read_bytes(const std::filesystem::path& path);
void write_image(const std::filesystem::path& path, const platform::PixelImage& image,
                 platform::ImageFormat format = platform::ImageFormat::jpeg);
// Decodes a file at full size (failing the test on error).
platform::PixelImage decode(const std::filesystem::path& path);

// One EXIF tag as stored: type 2 is ASCII text (give the terminating NUL in
// `data` yourself), 3 SHORT, 4 LONG, and so on.
struct ExifTag {
  std::uint16_t tag = 0;
  std::uint16_t type = 2;
  std::string data;
};
inline ExifTag exif_text(std::uint16_t tag, const std::string& text) { return {tag, 2, text + std::string(1, '\0')}; }
inline constexpr std::uint16_t kDateTimeOriginal = 0x9003;
inline constexpr std::uint16_t kDateTimeDigitized = 0x9004;
inline constexpr std::uint16_t kDateTime = 0x0132;

// A JPEG with an APP1 EXIF block right after its start marker. Tags 0x9000 and
// above go into the EXIF directory, the rest into the primary image's own.
std::string jpeg_with_exif(const std::string& jpeg, const std::vector<ExifTag>& tags);

// A PNG with an eXIf chunk right after its header chunk.
std::string png_with_exif(const std::string& png, const std::vector<ExifTag>& tags);

// The first bytes of a PNG whose header claims the given size, without pixels.
std::string png_header_only(std::uint32_t width, std::uint32_t height);

}  // namespace kerbonix::testing
