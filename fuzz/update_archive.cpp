// An update archive (a gzip-compressed tar) unpacked as an install unpacks it,
// into a folder of its own that is removed again after each input.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "platform/update_install.hpp"
#include "support/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  const fs::path archive = kerbonix::fuzz::write_scratch_file("update.tar.gz", kerbonix::fuzz::as_text(data, size));
  const fs::path target = kerbonix::fuzz::scratch_dir() / "unpacked";
  std::error_code ignored;
  fs::remove_all(target, ignored);
  (void)kerbonix::platform::unpack_update_archive(archive, target);
  fs::remove_all(target, ignored);
  return 0;
}
