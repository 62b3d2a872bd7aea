/*
 * Picks the importable images of a ZIP archive and writes them out one at a time. Planning reads
 * only the directory's entries and yields indexes, which extraction takes together with the same
 * archive. Extraction streams the entry's bytes into a newly named file and hands back its path,
 * or an error once a partly written file has been cleared away.
 */
#include "imports/zip_entries.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/uuid.hpp"
#include "core/utf8_text.hpp"
#include "imports/media_targets.hpp"

namespace kerbonix::imports {
namespace fs = std::filesystem;

namespace {

std::string os_error(int error) { return std::system_category().message(error); }

}  // namespace

ZipImportPlan plan_zip_entries(const platform::ZipArchive& archive) {
  ZipImportPlan plan;
  for (std::size_t i = 0; i < archive.entry_count(); ++i) {
    const auto& entry = archive.entry(i);
    // Directory entries are neither planned nor counted as skipped.
    if (entry.is_directory()) continue;
    const auto safe = platform::zip_safe_relative_path(entry.name);
    if (safe && is_supported_image_path(*safe)) {
      plan.entries.push_back(i);
    } else {
      ++plan.planned_skipped;
    }
  }
  return plan;
}

Result<fs::path> extract_zip_entry(const platform::ZipArchive& archive, std::size_t index, const fs::path& dir,
                                   const platform::ZipLimits& limits) {
  const auto& entry = archive.entry(index);
  if (!is_supported_image_path(fs::path(std::string(platform::zip_entry_last_component(entry.name))))) {
    return fail("Unsupported ZIP entry.");
  }
  if (entry.is_directory()) return fail("ZIP entry is a directory.");
  std::string last(platform::zip_entry_last_component(entry.name));
  if (last.empty() || last == "." || last == ".." || !is_valid_utf8(last)) last = "photo";
  // The fresh UUID keeps entries with equal last components apart, such as "a/1.jpg" and
  // "b/1.jpg".
  const fs::path file = dir / (common::new_uuid_v4() + "-" + last);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(os_error(errno));
  auto written = archive.extract(
      index,
      [fd](std::span<const std::uint8_t> bytes) -> Result<void> {
        std::size_t done = 0;
        // A write may take fewer bytes than offered, so the rest is offered again. A result of
        // zero sets no errno and is reported as EIO, which keeps the loop from spinning.
        while (done < bytes.size()) {
          const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) return fail(os_error(n < 0 ? errno : EIO));
          done += static_cast<std::size_t>(n);
        }
        return {};
      },
      limits);
  const bool closed = ::close(fd) == 0;
  if (!written) {
    {
    // The removal has its own error code, so the extraction's error is the one reported.
    std::error_code ec;
    fs::remove(file, ec);
  }
    return fail(std::move(written.error()));
  }
  if (!closed) return fail(os_error(errno));
  return file;
}

}  // namespace kerbonix::imports
