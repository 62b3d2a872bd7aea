// The image module: libvips for JPEG, PNG and WebP, stb_image for BMP,
// libexif for capture dates. Built as a shared object of its own and loaded on
// first use, so the program's other starts never map these libraries.

#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <vips/vips8>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <mutex>

#include "platform/image_module_api.hpp"

namespace kerbonix::platform {
namespace {

using vips::VImage;

VImage image_from_memory(const void* data, std::size_t size, int width, int height, int bands) {
  VipsImage* image = vips_image_new_from_memory_copy(data, size, width, height, bands, VIPS_FORMAT_UCHAR);
  if (!image) throw vips::VError();
  return VImage(image);
}

// The bytes of a saved blob, which is released.
std::string take_blob(VipsBlob* blob) {
  auto* area = reinterpret_cast<VipsArea*>(blob);
  std::string out(static_cast<const char*>(area->data), area->length);
  vips_area_unref(area);
  return out;
}

void ensure_vips() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (VIPS_INIT("kerbonix") != 0) vips_error_exit("libvips could not start");
    // Each photo is one task of the program's own pools; vips threads of its
    // own per image would only compete with them.
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    // Decoder complaints reach the caller as the failure's message; printed
    // warnings would only repeat them on standard error.
    g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
                      [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  });
}

std::string describe(const std::exception& e, const std::string& path) {
  std::string text = e.what();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '.')) text.pop_back();
  if (text.empty()) text = "the file is damaged or not a complete image";
  return "Could not read the image " + path + ": " + text +
         ". Check that the file is a whole photo (open it in an image viewer) and try again.";
}

std::string pixel_bound_error(std::uint64_t width, std::uint64_t height) {
  return "The image is " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels, more than the 100 megapixels this program accepts. Scale it down and import it again.";
}

bool over_bound(std::uint64_t width, std::uint64_t height) { return width * height > kMaxImagePixels; }

// BMP through stb_image, as three 8-bit channels in a vips image.
VImage load_bmp(std::string_view bytes) {
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw vips::VError("the BMP file is too large");
  }
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int size = static_cast<int>(bytes.size());
  int w = 0, h = 0, n = 0;
  if (!stbi_info_from_memory(data, size, &w, &h, &n)) {
    throw vips::VError(std::string("not a readable BMP image (") + stbi_failure_reason() + ")");
  }
  // stb takes the height's magnitude; -2^31 has none in an int.
  if (w <= 0 || h <= 0) throw vips::VError("not a readable BMP image (its header gives no valid size)");
  if (over_bound(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h))) {
    throw vips::VError(pixel_bound_error(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)));
  }
  stbi_uc* pixels = stbi_load_from_memory(data, size, &w, &h, &n, 3);
  if (!pixels) throw vips::VError(std::string("not a readable BMP image (") + stbi_failure_reason() + ")");
  VImage image = image_from_memory(pixels, static_cast<std::size_t>(w) * h * 3, w, h, 3);
  stbi_image_free(pixels);
  return image;
}

// A failure whose message is complete as it stands (not a decoder's text).
struct Refusal {
  std::string message;
};

// Opens the image with the loader of its format. Loaders read only the header
// here; pixels are decoded when the image is used, after the size check. The
// bytes stay the caller's and outlive the image within one module call.
VImage open_image(std::string_view bytes, ImageFormat format, VipsAccess access) {
  VImage image;
  auto options = [&] {
    return VImage::option()->set("access", access)->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
  };
  auto source = [&] { return vips::VSource::new_from_memory(bytes.data(), bytes.size()); };
  switch (format) {
    case ImageFormat::jpeg: image = VImage::jpegload_source(source(), options()); break;
    case ImageFormat::png: image = VImage::pngload_source(source(), options()); break;
    case ImageFormat::webp: image = VImage::webpload_source(source(), options()); break;
    case ImageFormat::bmp: return load_bmp(bytes);
    default: throw vips::VError("this kind of image is not decoded");
  }
  if (over_bound(static_cast<std::uint64_t>(image.width()), static_cast<std::uint64_t>(image.height()))) {
    throw Refusal{pixel_bound_error(image.width(), image.height())};
  }
  return image;
}

// Three 8-bit sRGB channels; alpha and extra bands are dropped, not blended.
VImage to_rgb8(VImage image) {
  const VipsInterpretation in = image.interpretation();
  if (in == VIPS_INTERPRETATION_CMYK || in == VIPS_INTERPRETATION_LAB || in == VIPS_INTERPRETATION_scRGB ||
      in == VIPS_INTERPRETATION_RGB16 || in == VIPS_INTERPRETATION_GREY16) {
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);
  }
  if (image.format() != VIPS_FORMAT_UCHAR) {
    // Deep images not described as such: scale by the largest value the format holds.
    const double max = image.format() == VIPS_FORMAT_USHORT ? 65535.0 : 1.0;
    image = image.format() == VIPS_FORMAT_USHORT ? (image * (255.0 / max)).cast(VIPS_FORMAT_UCHAR)
                                                 : image.cast(VIPS_FORMAT_UCHAR);
  }
  const int bands = image.bands();
  if (bands == 1 || bands == 2) {
    VImage grey = image.extract_band(0);
    return grey.bandjoin({grey, grey}).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  }
  if (bands > 3) image = image.extract_band(0, VImage::option()->set("n", 3));
  return image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

JpegImage encode_jpeg(const VImage& image, int quality = 85) {
  JpegImage out;
  out.bytes = take_blob(
      image.jpegsave_buffer(VImage::option()->set("Q", quality)->set("strip", true)->set("interlace", false)));
  out.width = static_cast<std::uint32_t>(image.width());
  out.height = static_cast<std::uint32_t>(image.height());
  return out;
}

template <class F>
auto guarded(const std::string& path, F&& body) -> ImageOutcome<decltype(body())> {
  ensure_vips();
  try {
    return body();
  } catch (const Refusal& e) {
    return std::unexpected(e.message);
  } catch (const std::exception& e) {
    vips_error_clear();
    return std::unexpected(describe(e, path));
  }
}

ImageOutcome<JpegImage> reencode_as_jpeg(std::string_view bytes, const std::string& name, ImageFormat format) {
  return guarded(name, [&] { return encode_jpeg(to_rgb8(open_image(bytes, format, VIPS_ACCESS_SEQUENTIAL))); });
}

ImageOutcome<JpegImage> bake(std::string_view bytes, const std::string& name, ImageFormat format,
                             const std::optional<CropFractions>& crop, std::int64_t turn_degrees) {
  return guarded(name, [&]() -> JpegImage {
    VImage image = to_rgb8(open_image(bytes, format, VIPS_ACCESS_RANDOM));
    if (crop) {
      const PixelRect r = crop_pixel_rect(*crop, image.width(), image.height());
      image = image.extract_area(r.x, r.y, r.width, r.height);
    }
    switch (turn_degrees) {
      case 0: break;
      case 90: image = image.rot(VIPS_ANGLE_D90); break;
      case 180: image = image.rot(VIPS_ANGLE_D180); break;
      case 270: image = image.rot(VIPS_ANGLE_D270); break;
      default: throw Refusal{"Rotation must be a multiple of 90 degrees"};
    }
    return encode_jpeg(image);
  });
}

ImageOutcome<PixelImage> decode_pixels(std::string_view bytes, const std::string& name, ImageFormat format,
                                       std::uint32_t max_side) {
  return guarded(name, [&]() -> PixelImage {
    VImage image = to_rgb8(open_image(bytes, format, VIPS_ACCESS_SEQUENTIAL));
    const int longer = std::max(image.width(), image.height());
    if (max_side > 0 && static_cast<std::uint32_t>(longer) > max_side) {
      image = image.resize(static_cast<double>(max_side) / longer, VImage::option()->set("kernel", VIPS_KERNEL_LINEAR));
    }
    PixelImage out;
    out.width = static_cast<std::uint32_t>(image.width());
    out.height = static_cast<std::uint32_t>(image.height());
    out.channels = 3;
    std::size_t size = 0;
    void* memory = image.write_to_memory(&size);
    out.pixels.assign(static_cast<const std::uint8_t*>(memory), static_cast<const std::uint8_t*>(memory) + size);
    g_free(memory);
    return out;
  });
}

void append_to_string(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

ImageOutcome<std::string> encode_pixels(const PixelImage& pixels, ImageFormat format) {
  return guarded("in memory", [&]() -> std::string {
    if (pixels.channels != 3 && pixels.channels != 4) throw vips::VError("pixels must have 3 or 4 channels");
    if (pixels.pixels.size() != static_cast<std::size_t>(pixels.width) * pixels.height * pixels.channels) {
      throw vips::VError("pixel buffer does not match the image size");
    }
    if (format == ImageFormat::bmp) {
      std::string out;
      if (!stbi_write_bmp_to_func(append_to_string, &out, static_cast<int>(pixels.width),
                                  static_cast<int>(pixels.height), static_cast<int>(pixels.channels),
                                  pixels.pixels.data())) {
        throw vips::VError("BMP encoding failed");
      }
      return out;
    }
    VImage image = image_from_memory(pixels.pixels.data(), pixels.pixels.size(), static_cast<int>(pixels.width),
                                     static_cast<int>(pixels.height), static_cast<int>(pixels.channels));
    image = image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    switch (format) {
      case ImageFormat::jpeg:
        if (pixels.channels == 4) image = image.extract_band(0, VImage::option()->set("n", 3));
        return take_blob(image.jpegsave_buffer(VImage::option()->set("Q", 85)->set("strip", true)));
      case ImageFormat::png: return take_blob(image.pngsave_buffer());
      case ImageFormat::webp: return take_blob(image.webpsave_buffer(VImage::option()->set("Q", 90)->set("strip", true)));
      default: throw vips::VError("this kind of image is not encoded");
    }
  });
}

// --- EXIF ---------------------------------------------------------------

// JPEG and PNG keep their EXIF block ahead of the pixels; WebP may put it
// after them, so a WebP file is read further.
constexpr std::size_t kExifReadLimit = 256 * 1024;
constexpr std::size_t kWebpExifReadLimit = 64 * 1024 * 1024;

std::uint32_t be32(const std::string& b, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 2])) << 8) | static_cast<std::uint8_t>(b[at + 3]);
}
std::uint32_t le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 2])) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24);
}

// The TIFF-structured EXIF block of a PNG (eXIf chunk) or WebP (EXIF chunk)
// file, prefixed as libexif expects; empty when there is none.
std::string exif_chunk(const std::string& b) {
  std::string block;
  if (b.size() > 8 && b.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0) {
    for (std::size_t at = 8; at + 12 <= b.size();) {
      const std::uint32_t length = be32(b, at);
      if (length > b.size() - at - 12) break;
      if (b.compare(at + 4, 4, "eXIf") == 0) return "Exif" + std::string(2, '\0') + b.substr(at + 8, length);
      if (b.compare(at + 4, 4, "IDAT") == 0) break;
      at += 12 + length;
    }
  } else if (b.size() > 12 && b.compare(0, 4, "RIFF") == 0 && b.compare(8, 4, "WEBP") == 0) {
    for (std::size_t at = 12; at + 8 <= b.size();) {
      const std::uint32_t length = le32(b, at + 4);
      if (length > b.size() - at - 8) break;
      if (b.compare(at, 4, "EXIF") == 0) {
        std::string payload = b.substr(at + 8, length);
        if (payload.compare(0, 6, std::string("Exif\0\0", 6)) == 0) return payload;
        return "Exif" + std::string(2, '\0') + payload;
      }
      at += 8 + length + (length & 1);
    }
  }
  return block;
}

std::optional<std::string> exif_date_text(std::string_view file) {
  const bool webp = file.substr(0, 4) == "RIFF";
  std::string bytes(file.substr(0, webp ? kWebpExifReadLimit : kExifReadLimit));
  std::string block = exif_chunk(bytes);
  const unsigned char* data = nullptr;
  unsigned int size = 0;
  ExifLoader* loader = nullptr;
  if (!block.empty()) {
    data = reinterpret_cast<const unsigned char*>(block.data());
    size = static_cast<unsigned int>(block.size());
  } else {
    // JPEG: the loader finds the APP1 block among the markers.
    loader = exif_loader_new();
    exif_loader_write(loader, reinterpret_cast<unsigned char*>(bytes.data()), static_cast<unsigned int>(bytes.size()));
    exif_loader_get_buf(loader, &data, &size);
  }
  std::optional<std::string> text;
  if (data && size > 0) {
    ExifData* exif = exif_data_new();
    // Read the tags as the file holds them: no repairs, no dropping of tags
    // libexif doesn't expect where they are.
    exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_unset_option(exif, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_load_data(exif, data, size);
    constexpr ExifTag kOrder[] = {EXIF_TAG_DATE_TIME_ORIGINAL, EXIF_TAG_DATE_TIME_DIGITIZED, EXIF_TAG_DATE_TIME};
    // The primary image's tags: its own directory and the EXIF, GPS and
    // interoperability directories it points at; never the thumbnail's.
    constexpr ExifIfd kPrimary[] = {EXIF_IFD_0, EXIF_IFD_EXIF, EXIF_IFD_GPS, EXIF_IFD_INTEROPERABILITY};
    for (ExifTag tag : kOrder) {
      ExifEntry* entry = nullptr;
      for (ExifIfd ifd : kPrimary) {
        entry = exif_content_get_entry(exif->ifd[ifd], tag);
        if (entry) break;
      }
      if (!entry) continue;
      // The first tag present decides: when it holds no text, there is no date.
      if (entry->format == EXIF_FORMAT_ASCII && entry->components > 0 && entry->data && entry->size > 0) {
        const char* start = reinterpret_cast<const char*>(entry->data);
        text = std::string(start, strnlen(start, entry->size));
      }
      break;
    }
    exif_data_unref(exif);
  }
  if (loader) exif_loader_unref(loader);
  return text;
}

ImageOutcome<JpegImage> shrink_to_jpeg(std::string_view bytes, const std::string& name, ImageFormat format,
                                       std::uint32_t max_side, int quality) {
  return guarded(name, [&]() -> JpegImage {
    VImage image = to_rgb8(open_image(bytes, format, VIPS_ACCESS_SEQUENTIAL));
    const auto width = static_cast<std::uint32_t>(image.width());
    const auto height = static_cast<std::uint32_t>(image.height());
    if (max_side > 0 && (width > max_side || height > max_side)) {
      const double factor = std::min(static_cast<double>(max_side) / width, static_cast<double>(max_side) / height);
      const auto side = [&](std::uint32_t from) {
        return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(from * factor)));
      };
      const std::uint32_t new_width = side(width);
      const std::uint32_t new_height = side(height);
      // Scales chosen per axis so libvips lands on exactly the rounded sides.
      image = image.resize(static_cast<double>(new_width) / width,
                           VImage::option()
                               ->set("vscale", static_cast<double>(new_height) / height)
                               ->set("kernel", VIPS_KERNEL_NEAREST));
      if (static_cast<std::uint32_t>(image.width()) != new_width ||
          static_cast<std::uint32_t>(image.height()) != new_height) {
        image = image.extract_area(0, 0, std::min<int>(image.width(), new_width),
                                   std::min<int>(image.height(), new_height));
      }
    }
    return encode_jpeg(image, quality);
  });
}

const ImageModuleApi kApi{
    .version = kImageModuleVersion,
    .reencode_as_jpeg = reencode_as_jpeg,
    .bake = bake,
    .decode_pixels = decode_pixels,
    .encode_pixels = encode_pixels,
    .exif_date_text = exif_date_text,
    .shrink_to_jpeg = shrink_to_jpeg,
};

}  // namespace
}  // namespace kerbonix::platform

extern "C" __attribute__((visibility("default"))) const kerbonix::platform::ImageModuleApi* kerbonix_image_module() {
  return &kerbonix::platform::kApi;
}
