/*
 * Paints RGB test pictures in memory, passes them through the platform codec and to or from disk,
 * and splices hand-built EXIF data into finished JPEG or PNG bytes. The solid and split pictures
 * are special cases of boxed_image, and write_image is encode followed by write_bytes. For EXIF,
 * tiff_block sorts the tags into directories, directory serialises one at a time, and the JPEG and
 * PNG functions add their container's framing. TIFF numbers are little-endian here while PNG and
 * JPEG lengths are big-endian, so the helpers must not be mixed.
 */
#include "support/test_images.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/image.hpp"

namespace kerbonix::testing {

namespace {

void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}
void put32be(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// Bytes per value of a TIFF type; directory divides by it, because an entry stores a count of
// values and not of bytes. A SHORT with 2 bytes of data gives count 1, while text falls to the
// default and counts every character with its NUL.
std::uint32_t type_size(std::uint16_t type) {
  switch (type) {
    case 3: return 2;
    case 4: case 9: return 4;
    case 5: case 10: return 8;
    default: return 1;
  }
}

// One directory at `start` (its offset in the TIFF block) with its values
// placed right after it; `next_ifd_pointer` is patched in by the caller.
std::string directory(const std::vector<ExifTag>& tags, std::uint32_t start) {
  std::string entries;
  std::string values;
  // Offsets count from the start of the TIFF block: a 2-byte entry count, 12 bytes per entry and
  // the 4-byte next pointer come before the values. Two tags at start 8 give 8 + 2 + 24 + 4 = 38.
  const std::uint32_t values_at = start + 2 + 12 * static_cast<std::uint32_t>(tags.size()) + 4;
  for (const ExifTag& t : tags) {
    put16(entries, t.tag);
    put16(entries, t.type);
    put32(entries, static_cast<std::uint32_t>(t.data.size()) / type_size(t.type));
    // Data of up to four bytes sits in the entry itself, zero-filled so that the entry stays 12
    // bytes long; anything longer leaves an offset there instead.
    if (t.data.size() <= 4) {
      std::string inline_value = t.data;
      inline_value.resize(4, '\0');
      entries += inline_value;
    } else {
      put32(entries, values_at + static_cast<std::uint32_t>(values.size()));
      values += t.data;
      // Padding keeps the next value on an even offset. The count was taken from the data above,
      // so it leaves the pad byte out.
      if (values.size() % 2) values.push_back('\0');
    }
  }
  std::string out;
  put16(out, static_cast<std::uint16_t>(tags.size()));
  out += entries;
  // A zero here ends the chain of directories; the EXIF directory is reached through a tag of
  // IFD0, not through this link.
  put32(out, 0);
  return out + values;
}

}  // namespace

platform::PixelImage solid_image(std::uint32_t width, std::uint32_t height, Rgb colour) {
  return boxed_image(width, height, colour, 0, 0, 0, 0, colour);
}

platform::PixelImage boxed_image(std::uint32_t width, std::uint32_t height, Rgb background, std::uint32_t x,
                                 std::uint32_t y, std::uint32_t w, std::uint32_t h, Rgb box) {
  platform::PixelImage image;
  image.width = width;
  image.height = height;
  image.channels = 3;
  image.pixels.resize(static_cast<std::size_t>(width) * height * 3);
  for (std::uint32_t row = 0; row < height; ++row) {
    for (std::uint32_t col = 0; col < width; ++col) {
      // Half-open bounds, so a zero `w` or `h` paints no box, and a box reaching past the edge is
      // cut off because only the picture's own pixels are visited.
      const bool inside = col >= x && col < x + w && row >= y && row < y + h;
      const Rgb c = inside ? box : background;
      auto* p = &image.pixels[(static_cast<std::size_t>(row) * width + col) * 3];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
  }
  return image;
}

platform::PixelImage split_image(std::uint32_t width, std::uint32_t height, Rgb left, Rgb right) {
  // With an odd width the right side gets the extra column: 5 gives columns 0-1 left and 2-4
  // right.
  return boxed_image(width, height, left, width / 2, 0, width - width / 2, height, right);
}

Rgb pixel_at(const platform::PixelImage& image, std::uint32_t x, std::uint32_t y) {
  // Steps by the image's own channel count, so a decoded picture with four channels works too. The
  // point must lie inside the picture, which needs at least three channels.
  const auto* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * image.channels];
  return {p[0], p[1], p[2]};
}

bool near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string encode(const platform::PixelImage& image, platform::ImageFormat format) {
  auto bytes = platform::encode_image_pixels(image, format);
  // EXPECT_TRUE records the failure and carries on, and the error is only read when there is one.
  // The caller then gets an empty string.
  EXPECT_TRUE(bytes.has_value()) << bytes.error();
  return bytes ? *bytes : std::string();
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_image(const std::filesystem::path& path, const platform::PixelImage& image, platform::ImageFormat format) {
  write_bytes(path, encode(image, format));
}

platform::PixelImage decode(const std::filesystem::path& path) {
  auto image = platform::decode_image_pixels(path);
  EXPECT_TRUE(image.has_value()) << image.error();
  return image ? *image : platform::PixelImage{};
}

namespace {

// The TIFF-structured EXIF block: IFD0 with the primary tags, and an EXIF
// directory for tags 0x9000 and above that IFD0 points at.
std::string tiff_block(const std::vector<ExifTag>& tags) {
  std::vector<ExifTag> primary;
  std::vector<ExifTag> exif;
  for (const ExifTag& t : tags) (t.tag >= 0x9000 ? exif : primary).push_back(t);
  if (!exif.empty()) primary.push_back({0x8769, 4, std::string(4, '\0')});  // patched below

  std::string tiff = "II*";
  tiff.push_back('\0');
  put32(tiff, 8);
  // The first pass only measures IFD0, since the EXIF directory's offset depends on its size. The
  // pointer is four bytes inline in both passes, so the size holds: one 20-byte text plus the
  // pointer takes 2 + 24 + 4 + 20 = 50 bytes, which puts the EXIF directory at 58.
  std::string ifd0 = directory(primary, 8);
  if (!exif.empty()) {
    const auto exif_at = static_cast<std::uint32_t>(8 + ifd0.size());
    // The pointer entry is the last of IFD0; its value sits inline.
    std::string pointer;
    put32(pointer, exif_at);
    primary.back().data = pointer;
    ifd0 = directory(primary, 8);
    tiff += ifd0 + directory(exif, exif_at);
  } else {
    tiff += ifd0;
  }
  return tiff;
}

}  // namespace

std::string png_with_exif(const std::string& png, const std::vector<ExifTag>& tags) {
  const std::string tiff = tiff_block(tags);
  std::string chunk = "eXIf" + tiff;
  std::string out;
  put32be(out, static_cast<std::uint32_t>(tiff.size()));
  out += chunk;
  // The checksum covers the chunk type and its data, whereas the length written before them counts
  // the data alone.
  put32be(out, static_cast<std::uint32_t>(
                   ::crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()))));
  // After the signature (8 bytes) and the IHDR chunk (25 bytes).
  return png.substr(0, 33) + out + png.substr(33);
}

std::string jpeg_with_exif(const std::string& jpeg, const std::vector<ExifTag>& tags) {
  const std::string tiff = tiff_block(tags);
  // The explicit length keeps both NULs, at which a plain literal would end.
  std::string app1 = std::string("Exif\0\0", 6) + tiff;
  std::string segment = "\xFF\xE1";
  // The length counts its own two bytes but not the marker, so 20 bytes of payload are stored as
  // 22. It is a 16-bit field, which limits `app1` to 65533 bytes.
  const auto length = static_cast<std::uint16_t>(app1.size() + 2);
  segment.push_back(static_cast<char>(length >> 8));
  segment.push_back(static_cast<char>(length & 0xFF));
  return jpeg.substr(0, 2) + segment + app1 + jpeg.substr(2);
}

std::string png_header_only(std::uint32_t width, std::uint32_t height) {
  std::string out = "\x89PNG\r\n\x1A\n";
  put32be(out, 13);
  std::string chunk = "IHDR";
  put32be(chunk, width);
  put32be(chunk, height);
  // These five bytes follow the two 4-byte sizes to fill the 13 bytes announced above; the given
  // length preserves the NULs among them.
  chunk += std::string("\x08\x02\x00\x00\x00", 5);
  out += chunk;
  put32be(out, static_cast<std::uint32_t>(
                   ::crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()))));
  return out;
}

}  // namespace kerbonix::testing
