// A ZIP archive as an import opens it: the central directory, the plan of
// entries to import, and every entry extracted under the photo bounds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "imports/zip_entries.hpp"
#include "platform/zip_reader.hpp"
#include "support/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  const fs::path path = kerbonix::fuzz::write_scratch_file("archive.zip", kerbonix::fuzz::as_text(data, size));
  auto archive = kerbonix::platform::ZipArchive::open(path);
  if (!archive) return 0;
  for (std::size_t i = 0; i < archive->entry_count(); ++i) {
    const auto& entry = archive->entry(i);
    (void)kerbonix::platform::zip_safe_relative_path(entry.name);
    (void)kerbonix::platform::zip_entry_last_component(entry.name);
  }
  // Directories with millions of entries are legal; extracting each is not
  // what finds faults, so only the first few are.
  const std::size_t extracted = std::min<std::size_t>(archive->entry_count(), 16);
  for (std::size_t i = 0; i < extracted; ++i) {
    (void)archive->extract(i, [](std::span<const std::uint8_t>) -> kerbonix::Result<void> { return {}; });
  }
  const auto plan = kerbonix::imports::plan_zip_entries(*archive);
  const fs::path out = kerbonix::fuzz::scratch_dir() / "entries";
  fs::create_directories(out);
  for (std::size_t k = 0; k < std::min<std::size_t>(plan.entries.size(), 4); ++k) {
    (void)kerbonix::imports::extract_zip_entry(*archive, plan.entries[k], out);
  }
  std::error_code ignored;
  fs::remove_all(out, ignored);
  return 0;
}
