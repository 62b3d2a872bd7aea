// Linked into every test binary: the image module's location and the
// sanitizer settings the program itself has.

#include <cstdlib>
#include <filesystem>

#include "app/sanitizer_options.hpp"
#include "platform/image.hpp"

namespace {

// The test binaries live below the build folder, not beside the module.
const bool kImageModuleNamed = [] {
  if (const char* dir = std::getenv("KERBONIX_BINARY_DIR"); dir && *dir) {
    kerbonix::platform::set_image_module_path(std::filesystem::path(dir) / "kerbonix-images.so");
  }
  return true;
}();

}  // namespace

