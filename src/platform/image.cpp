/*
 * Recognises image files, reads their dimensions straight from the header bytes, and passes
 * decoding and encoding to a separately loaded image module. The functions that decode a file
 * follow one order: settle the format, check the header's pixel count, get the module, then call
 * it, so a refused file doesn't cause the module to be loaded. Dimension reading needs no module
 * and works on a prefix of the file. The one piece of shared state is the loader, whose mutex
 * guards the module's path and its cached function table. Failures come back as messages written
 * for the user.
 */
#include "platform/image.hpp"

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <system_error>
#include <mutex>

#include "platform/image_module_api.hpp"
#include "platform/paths.hpp"
#include "platform/text_files.hpp"

namespace kerbonix::platform {

namespace {

// substr shortens the prefix when there are fewer bytes, so short input compares unequal instead
// of being read past its end.
bool starts_with(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

// The readers below check no bounds; the caller must have made sure the bytes exist. Each char
// goes through uint8_t first, since a signed 0xFF would otherwise widen to -1 and set all the
// higher bits. Bytes 34 12 (hex) give 0x1234 here and 0x3412 in u16be.
std::uint32_t u16le(std::string_view b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8);
}
std::uint32_t u16be(std::string_view b, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at])) << 8) | static_cast<std::uint8_t>(b[at + 1]);
}
std::uint32_t u24le(std::string_view b, std::size_t at) {
  return u16le(b, at) | (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 2])) << 16);
}
std::uint32_t u32le(std::string_view b, std::size_t at) { return u16le(b, at) | (u16le(b, at + 2) << 16); }
std::uint32_t u32be(std::string_view b, std::size_t at) { return (u16be(b, at) << 16) | u16be(b, at + 2); }

std::string format_error(ImageFormat format) {
  if (format == ImageFormat::unknown) {
    return "The file is not an image this program can read. Use a JPEG, PNG, WebP or BMP file.";
  }
  return "The file is a " + std::string(image_format_name(format)) +
         " image, which this program can't read. Convert it to JPEG, PNG, WebP or BMP and try again.";
}

std::string truncated_header(ImageFormat format) {
  return "The " + std::string(image_format_name(format)) +
         " image's header is damaged or cut short, so its size can't be read. Import the photo again from a good copy.";
}

// Makes a zero side an error, so a size that is returned has at least one pixel each way.
Result<ImageSize> checked(ImageSize size, ImageFormat format) {
  if (size.width == 0 || size.height == 0) return fail(truncated_header(format));
  return size;
}

// Steps from marker to marker, starting after the two-byte start-of-image marker, until a frame
// header gives the size. Running out of bytes is the same error as damage, and read_image_size
// relies on that to try again with more of the file.
Result<ImageSize> jpeg_size(std::string_view b) {
  std::size_t at = 2;
  while (at + 4 <= b.size()) {
    if (static_cast<std::uint8_t>(b[at]) != 0xFF) return fail(truncated_header(ImageFormat::jpeg));
    const auto marker = static_cast<std::uint8_t>(b[at + 1]);
    if (marker == 0xFF) {  // fill byte
      // Moves on by one byte, not two, because the second 0xFF may itself begin the real marker.
      ++at;
      continue;
    }
    // These markers stand alone with no length field; reading one would take the next marker's
    // bytes for a length.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    const std::uint32_t length = u16be(b, at + 2);
    // C0 to CF are frame headers except for C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // coding conditions), whose contents would be misread as a size.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > b.size()) break;
      // Height comes before width in the frame header, after the marker, the length and one
      // precision byte.
      return checked({u16be(b, at + 7), u16be(b, at + 5)}, ImageFormat::jpeg);
    }
    if (marker == 0xD9 || marker == 0xDA || length < 2) break;  // image data before any frame header
    // The length counts its own two bytes but not the marker: a segment at 2 with length 16 puts
    // the next marker at 20.
    at += 2 + length;
  }
  return fail(truncated_header(ImageFormat::jpeg));
}

Result<ImageSize> png_size(std::string_view b) {
  // The signature takes 8 bytes and the chunk length 4, so the IHDR name sits at 12, the width at
  // 16 and the height at 20, ending at byte 24.
  if (b.size() < 24 || b.substr(12, 4) != "IHDR") return fail(truncated_header(ImageFormat::png));
  return checked({u32be(b, 16), u32be(b, 20)}, ImageFormat::png);
}

Result<ImageSize> webp_size(std::string_view b) {
  // Thirty bytes cover the furthest field read below: the VP8 height at 28 and the VP8X height at
  // 27, three bytes long.
  if (b.size() < 30) return fail(truncated_header(ImageFormat::webp));
  const std::string_view chunk = b.substr(12, 4);
  if (chunk == "VP8 ") {
    // The lower 14 bits are the size; the upper two are a scaling hint and must be masked off.
    return checked({u16le(b, 26) & 0x3FFF, u16le(b, 28) & 0x3FFF}, ImageFormat::webp);
  }
  if (chunk == "VP8L") {
    // Width and height are packed as 14 bits each, both stored less one: a width of 800 is stored
    // as 799.
    const std::uint32_t bits = u32le(b, 21);
    return checked({(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1}, ImageFormat::webp);
  }
  if (chunk == "VP8X") {
    return checked({u24le(b, 24) + 1, u24le(b, 27) + 1}, ImageFormat::webp);
  }
  return fail(truncated_header(ImageFormat::webp));
}

Result<ImageSize> bmp_size(std::string_view b) {
  if (b.size() < 26) return fail(truncated_header(ImageFormat::bmp));
  const std::uint32_t header = u32le(b, 14);
  // A 12-byte header is the old core form with 16-bit sides; longer ones hold signed 32-bit sides.
  if (header == 12) return checked({u16le(b, 18), u16le(b, 20)}, ImageFormat::bmp);
  const auto width = static_cast<std::int32_t>(u32le(b, 18));
  const auto height = static_cast<std::int32_t>(u32le(b, 22));  // negative: rows stored top-down
  // The smallest 32-bit value has no positive counterpart, so negating it below would overflow.
  // Any other negative height just loses its sign: -600 gives 600.
  if (width <= 0 || height == 0 || height == std::numeric_limits<std::int32_t>::min()) {
    return fail(truncated_header(ImageFormat::bmp));
  }
  return checked({static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height < 0 ? -height : height)},
                 ImageFormat::bmp);
}

// Enough of the file for every header above: JPEG metadata segments may come
// first, so JPEGs are read further when the frame header isn't in the first part.
constexpr std::size_t kHeaderBytes = 64 * 1024;
// How far into a JPEG the frame header is looked for at most.
constexpr std::size_t kLargestJpegHeaderScan = 64 * 1024 * 1024;

std::string cannot_open(const std::filesystem::path& path, const std::string& os_text) {
  return "Could not open " + path.string() + ": " + os_text + ". Check that the file exists and can be read.";
}

Result<std::string> read_prefix(const std::filesystem::path& path, std::size_t limit) {
  auto bytes = read_regular_file_head(path, limit);
  if (!bytes) {
    // This error already reads as a full message, so it goes out as it is; the others get the path
    // and advice added.
    if (bytes.error().kind == FileReadError::Kind::not_a_file) return fail(std::move(bytes.error()));
    return fail(cannot_open(path, bytes.error().message));
  }
  return std::move(*bytes);
}

// The format the leading bytes name, or else the one the extension names.
ImageFormat format_of(const std::filesystem::path& path, std::string_view bytes) {
  // Content wins over the name, so a PNG called photo.jpg counts as PNG. Sixteen bytes are enough,
  // as the longest signature check looks at 12.
  if (auto format = sniff_image_format(bytes.substr(0, 16)); format != ImageFormat::unknown) return format;
  std::string ext = path.extension().string();
  // tolower is undefined for negative values other than EOF, which a signed char outside ASCII
  // would be.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".jpg" || ext == ".jpeg" || ext == ".jpe" || ext == ".jfif") return ImageFormat::jpeg;
  if (ext == ".png") return ImageFormat::png;
  if (ext == ".webp") return ImageFormat::webp;
  if (ext == ".bmp" || ext == ".dib") return ImageFormat::bmp;
  if (ext == ".gif") return ImageFormat::gif;
  if (ext == ".tif" || ext == ".tiff") return ImageFormat::tiff;
  if (ext == ".heic" || ext == ".heif" || ext == ".avif") return ImageFormat::heif;
  return ImageFormat::unknown;
}

// The mutex guards both other fields. api stays null until a load succeeds, so a failed load is
// tried again on the next call.
struct ModuleLoader {
  std::mutex mutex;
  std::optional<std::filesystem::path> path;
  const ImageModuleApi* api = nullptr;
};

ModuleLoader& loader() {
  static ModuleLoader* l = new ModuleLoader;  // outlives every user, like the module it holds
  return *l;
}

Result<const ImageModuleApi*> image_module() {
  auto& l = loader();
  // Held through the whole load, so threads that arrive together wait and then share the one
  // table.
  std::lock_guard lock(l.mutex);
  if (l.api) return l.api;
  const std::filesystem::path path = l.path ? *l.path : executable_path().parent_path() / kImageModuleFileName;
  // Kept loaded for the life of the process; RTLD_LOCAL keeps its libraries' symbols to itself.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return fail("The image module " + path.string() + " could not be loaded (" +
                           std::string(why ? why : "unknown reason") + "). Reinstall the program.");
  }
  using Entry = const ImageModuleApi* (*)();
  auto entry = reinterpret_cast<Entry>(::dlsym(handle, kImageModuleEntry));
  const ImageModuleApi* api = entry ? entry() : nullptr;
  // A missing entry point and a wrong version end the same way. The version is checked before the
  // table is cached, so no caller gets functions of another layout.
  if (!api || api->version != kImageModuleVersion) {
    ::dlclose(handle);
    return fail("The image module " + path.string() +
                           " does not belong to this version of the program. Reinstall the program.");
  }
  l.api = api;
  return api;
}

// The decoders are picked by format, so a file of any other kind never
// reaches a library loader.
Result<ImageFormat> decodable_format(const ImageFile& file) {
  switch (const ImageFormat format = format_of(file.path, file.bytes)) {
    case ImageFormat::jpeg:
    case ImageFormat::png:
    case ImageFormat::webp:
    case ImageFormat::bmp: return format;
    default: return fail(format_error(format));
  }
}

// Refuses an image whose header claims more than the pixel bound, before any
// decoder sees it. A BMP header this program can't read is refused here too:
// its decoder would take a height of -2^31 for one.
Result<void> within_pixel_bound(const ImageFile& file, ImageFormat format) {
  auto size = read_image_size_from_bytes(file.bytes);
  if (!size) {
    if (format == ImageFormat::bmp) return fail(std::move(size.error()));
    return {};  // the decoder reports a damaged header in its own words
  }
  // Widened to 64 bits before multiplying: 65,536 x 65,536 would wrap to 0 in 32 bits and pass.
  if (static_cast<std::uint64_t>(size->width) * size->height > kMaxImagePixels) {
    return fail("The image is " + std::to_string(size->width) + " x " + std::to_string(size->height) +
                " pixels, more than the 100 megapixels this program accepts. Scale it down and import it again.");
  }
  return {};
}

// Moves the module's value or error into the Result type used here, leaving the error's content as
// the module gave it.
template <class T>
Result<T> from_module(ImageOutcome<T>&& outcome) {
  if (!outcome) return fail(std::move(outcome.error()));
  return std::move(*outcome);
}

}  // namespace

ImageFormat sniff_image_format(std::string_view b) {
  if (starts_with(b, "\xFF\xD8\xFF")) return ImageFormat::jpeg;
  if (starts_with(b, "\x89PNG\r\n\x1A\n")) return ImageFormat::png;
  // RIFF also wraps other kinds of file, such as WAV sound, so the form name at byte 8 has to
  // match too.
  if (b.size() >= 12 && starts_with(b, "RIFF") && b.substr(8, 4) == "WEBP") return ImageFormat::webp;
  if (starts_with(b, "BM")) return ImageFormat::bmp;
  if (starts_with(b, "GIF87a") || starts_with(b, "GIF89a")) return ImageFormat::gif;
  // The length is given because the signatures contain a zero byte, where a plain C string would
  // end.
  if (starts_with(b, std::string_view("II*\0", 4)) || starts_with(b, std::string_view("MM\0*", 4))) {
    return ImageFormat::tiff;
  }
  if (b.size() >= 12 && b.substr(4, 4) == "ftyp") {
    // Just the main brand is looked at; a file with another one is unknown here, though format_of
    // may still go by its extension. AVIF is grouped with HEIF.
    const std::string_view brand = b.substr(8, 4);
    if (brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1" || brand == "avif") {
      return ImageFormat::heif;
    }
  }
  return ImageFormat::unknown;
}

ImageFormat image_format_of_file(const std::filesystem::path& path) {
  auto lead = read_regular_file_head(path, 16);
  // An unreadable file gives empty bytes, so the extension alone decides and no error is returned.
  return format_of(path, lead ? std::string_view(*lead) : std::string_view());
}

Result<ImageFile> read_image_file(const std::filesystem::path& path) {
  auto bytes = read_regular_file(path, {kMaxImageFileBytes, "photos"});
  if (!bytes) {
    switch (bytes.error().kind) {
      case FileReadError::Kind::not_a_file:
      case FileReadError::Kind::too_large: return fail(std::move(bytes.error()));
      case FileReadError::Kind::cannot_open:
        // Absence is reported only when the check itself worked; if it set an error code, the
        // system's own text is used instead.
        if (std::error_code ec; !std::filesystem::exists(path, ec) && !ec) {
          return fail("Could not open " + path.string() + ": the file does not exist. Check the path and try again.");
        }
        return fail(cannot_open(path, bytes.error().message));
      case FileReadError::Kind::cannot_read:
        return fail("Could not read " + path.string() + ": " + bytes.error().message +
                    ". Check that the file is still there and can be read, then try again.");
    }
  }
  return ImageFile{path, std::move(*bytes)};
}

std::string_view image_format_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::jpeg: return "JPEG";
    case ImageFormat::png: return "PNG";
    case ImageFormat::webp: return "WebP";
    case ImageFormat::bmp: return "BMP";
    case ImageFormat::gif: return "GIF";
    case ImageFormat::tiff: return "TIFF";
    case ImageFormat::heif: return "HEIF";
    case ImageFormat::unknown: break;
  }
  return "unknown";
}

// Goes by the signature alone, having no file name to fall back on; GIF, TIFF, HEIF and unknown
// bytes get the format error.
Result<ImageSize> read_image_size_from_bytes(std::string_view bytes) {
  switch (const ImageFormat format = sniff_image_format(bytes)) {
    case ImageFormat::jpeg: return jpeg_size(bytes);
    case ImageFormat::png: return png_size(bytes);
    case ImageFormat::webp: return webp_size(bytes);
    case ImageFormat::bmp: return bmp_size(bytes);
    default: return fail(format_error(format));
  }
}

Result<ImageSize> read_image_size(const std::filesystem::path& path) {
  std::string bytes = TRY(read_prefix(path, kHeaderBytes));
  if (sniff_image_format(bytes) == ImageFormat::jpeg) {
    // A prefix shorter than kHeaderBytes was the whole file, so reading again can't help. A full
    // one may stop too early: a single segment of length 65,535 at offset 2 puts the next marker
    // at 65,539, past the 65,536 bytes read.
    auto size = jpeg_size(bytes);
    // Large metadata blocks (EXIF thumbnails, colour profiles) can push the
    // frame header past the first read; the whole file then has it.
    if (!size && bytes.size() == kHeaderBytes) {
      bytes = TRY(read_prefix(path, kLargestJpegHeaderScan));
      size = jpeg_size(bytes);
    }
    return size;
  }
  if (sniff_image_format(bytes) == ImageFormat::unknown) {
    // The bytes match no known signature, so a format found here normally comes from the
    // extension. The user then hears of a damaged JPEG, say, and not that the file is no image.
    if (const ImageFormat by_name = image_format_of_file(path); by_name != ImageFormat::unknown) {
      return fail(truncated_header(by_name));
    }
  }
  return read_image_size_from_bytes(bytes);
}

Result<JpegImage> reencode_image_as_jpeg(const ImageFile& file) {
  const ImageFormat format = TRY(decodable_format(file));
  TRY_VOID(within_pixel_bound(file, format));
  const ImageModuleApi* api = TRY(image_module());
  return from_module(api->reencode_as_jpeg(file.bytes, file.path.string(), format));
}

Result<JpegImage> reencode_image_as_jpeg(const std::filesystem::path& path) {
  return reencode_image_as_jpeg(TRY(read_image_file(path)));
}

// The crop and the turn go to the module unchanged, and the pixel bound applies to the image as
// stored, before any crop.
Result<JpegImage> bake_image(const std::filesystem::path& path, const std::optional<CropFractions>& crop,
                             std::int64_t turn_degrees) {
  const ImageFile file = TRY(read_image_file(path));
  const ImageFormat format = TRY(decodable_format(file));
  TRY_VOID(within_pixel_bound(file, format));
  const ImageModuleApi* api = TRY(image_module());
  return from_module(api->bake(file.bytes, file.path.string(), format, crop, turn_degrees));
}

Result<JpegImage> shrink_image_to_jpeg(const std::filesystem::path& path, std::uint32_t max_side, int quality) {
  const ImageFile file = TRY(read_image_file(path));
  const ImageFormat format = TRY(decodable_format(file));
  // The bound is on the source and not on max_side, since the source's header is what tells how
  // large the image is before it is shrunk.
  TRY_VOID(within_pixel_bound(file, format));
  const ImageModuleApi* api = TRY(image_module());
  return from_module(api->shrink_to_jpeg(file.bytes, file.path.string(), format, max_side, quality));
}

Result<PixelImage> decode_image_pixels(const ImageFile& file, std::uint32_t max_side) {
  const ImageFormat format = TRY(decodable_format(file));
  TRY_VOID(within_pixel_bound(file, format));
  const ImageModuleApi* api = TRY(image_module());
  return from_module(api->decode_pixels(file.bytes, file.path.string(), format, max_side));
}

Result<PixelImage> decode_image_pixels(const std::filesystem::path& path, std::uint32_t max_side) {
  return decode_image_pixels(TRY(read_image_file(path)), max_side);
}

// Starts from pixels in memory, so there is no file format to settle or header to check before the
// module is called.
Result<std::string> encode_image_pixels(const PixelImage& image, ImageFormat format) {
  const ImageModuleApi* api = TRY(image_module());
  return from_module(api->encode_pixels(image, format));
}

Result<std::optional<std::string>> read_exif_date_text(const ImageFile& file) {
  const ImageModuleApi* api = TRY(image_module());
  return api->exif_date_text(file.bytes);
}

Result<std::optional<std::string>> read_exif_date_text(const std::filesystem::path& path) {
  // An unreadable file gives an empty value, while a module that can't be loaded is still an
  // error, so callers must handle both.
  auto file = read_image_file(path);
  // A file that can't be read holds no date.
  if (!file) return std::optional<std::string>{};
  return read_exif_date_text(*file);
}

void set_image_module_path(std::filesystem::path path) {
  auto& l = loader();
  std::lock_guard lock(l.mutex);
  // Has an effect only until a load succeeds, because image_module() then returns the cached table
  // without looking at the path. After a failed load, the next call uses the new path.
  l.path = std::move(path);
}

}  // namespace kerbonix::platform
