#pragma once
// The entries of a ZIP archive that an import takes, and extracting one of them
// into the import's own temporary folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/result.hpp"
#include "platform/zip_reader.hpp"

namespace kerbonix::imports {

// The archive's entries to import, by index in its directory, and how many
// were set aside (unsafe names, files that are no image).
struct ZipImportPlan {
  std::vector<std::size_t> entries;
  std::uint64_t planned_skipped = 0;
};

ZipImportPlan plan_zip_entries(const platform::ZipArchive& archive);

// Writes the entry into `dir` as "<uuid>-<last name component>" and answers
// the new file's path. The name never carries a separator, so nothing is
// written outside `dir` whatever the entry is called.
Result<std::filesystem::path> extract_zip_entry(const platform::ZipArchive& archive, std::size_t index,
                                                const std::filesystem::path& dir,
                                                const platform::ZipLimits& limits = {});

}  // namespace kerbonix::imports
