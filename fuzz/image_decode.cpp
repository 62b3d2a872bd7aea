// An image file's bytes through the image module: decoded under the pixel
// bound (scaled down as the previews are) and its EXIF capture date read.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/sanitizer_options.hpp"
#include "platform/image.hpp"
#include "platform/image_module_api.hpp"
#include "support/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace platform = kerbonix::platform;
  static const bool loaded = [] {
    // The module sits in the build folder, one above the fuzz programs.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    platform::set_image_module_path(exe.parent_path().parent_path() / platform::kImageModuleFileName);
    return true;
  }();
  (void)loaded;
  const auto text = kerbonix::fuzz::as_text(data, size);
  // The name's extension is the format's fallback when the bytes name none.
  const platform::ImageFile file{kerbonix::fuzz::scratch_dir() / "photo.jpg", std::string(text)};
  (void)platform::decode_image_pixels(file, 512);
  (void)platform::read_exif_date_text(file);
  return 0;
}
