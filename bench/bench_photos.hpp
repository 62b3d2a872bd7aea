#pragma once
// Generated JPEGs for the photo benchmarks: camera-sized ones, smooth
// gradients with grain so each file has a realistic size, four distinct
// pictures copied to as many files as asked (generating each would take longer
// than the work measured); and small ones, where the image work is slight and
// what an import does per file shows.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/result.hpp"
#include "platform/image.hpp"
#include "platform/paths.hpp"

namespace kerbonix::bench {

inline constexpr std::uint32_t kPhotoWidth = 4000;
inline constexpr std::uint32_t kPhotoHeight = 3000;

inline platform::PixelImage camera_picture(std::uint32_t seed) {
  platform::PixelImage image;
  image.width = kPhotoWidth;
  image.height = kPhotoHeight;
  image.channels = 3;
  image.pixels.resize(static_cast<std::size_t>(kPhotoWidth) * kPhotoHeight * 3);
  std::uint32_t noise = seed * 2654435761u + 1;
  std::size_t i = 0;
  for (std::uint32_t y = 0; y < kPhotoHeight; ++y) {
    for (std::uint32_t x = 0; x < kPhotoWidth; ++x) {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      const auto grain = static_cast<int>(noise % 24);
      image.pixels[i++] = static_cast<std::uint8_t>((x * 255 / kPhotoWidth + seed * 40 + grain) & 0xff);
      image.pixels[i++] = static_cast<std::uint8_t>((y * 255 / kPhotoHeight + grain) & 0xff);
      image.pixels[i++] =
          static_cast<std::uint8_t>(((x + y) * 255 / (kPhotoWidth + kPhotoHeight) + seed * 70) & 0xff);
    }
  }
  return image;
}

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) fatal("bench: could not write " + path.string());
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A small photo: grain so it neither packs away to nothing nor takes long to decode.
inline std::string small_jpeg(std::uint32_t seed) {
  platform::PixelImage image;
  image.width = 64;
  image.height = 48;
  image.pixels.resize(64 * 48 * 3);
  std::uint32_t noise = seed * 2654435761u + 1;
  for (auto& p : image.pixels) {
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    p = static_cast<std::uint8_t>(noise);
  }
  auto bytes = platform::encode_image_pixels(image, platform::ImageFormat::jpeg);
  if (!bytes) fatal("bench: could not encode a test picture: " + bytes.error().message);
  return std::move(*bytes);
}

// Points the image layer at the module of the build tree and writes `count`
// JPEGs named IMG_0000.jpg… into `dir`; answers their paths in name order.
inline std::vector<std::filesystem::path> write_camera_jpegs(const std::filesystem::path& dir, int count) {
  platform::set_image_module_path(platform::executable_path().parent_path().parent_path() / "kerbonix-images.so");
  std::filesystem::create_directories(dir);
  std::vector<std::string> distinct;
  for (std::uint32_t s = 0; s < 4; ++s) {
    auto bytes = platform::encode_image_pixels(camera_picture(s), platform::ImageFormat::jpeg);
    if (!bytes) fatal("bench: could not encode a test picture: " + bytes.error().message);
    distinct.push_back(std::move(*bytes));
  }
  std::vector<std::filesystem::path> paths;
  for (int i = 0; i < count; ++i) {
    const auto path = dir / fmt::format("IMG_{:04}.jpg", i);
    write_bytes(path, distinct[static_cast<std::size_t>(i) % distinct.size()]);
    paths.push_back(path);
  }
  return paths;
}

}  // namespace kerbonix::bench
