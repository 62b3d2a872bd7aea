#pragma once
// The imports: photo files chosen by the user, the images inside a ZIP archive,
// and images dropped as data URLs or web addresses. Each runs one import job
// (imports/import_job.hpp) and answers what became of every file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "imports/import_job.hpp"
#include "imports/zip_entries.hpp"
#include "records/fields.hpp"

namespace kerbonix::imports {

Result<ImportResult> import_photo_files(AppState& state, platform::AppHandle& app,
                                        const std::vector<std::string>& paths, const ImportTarget& target);

Result<ImportResult> import_zip(AppState& state, platform::AppHandle& app, const std::filesystem::path& zip_path,
                                const ImportTarget& target);

struct DropDataUrl {
  std::string dataUrl;  // NOLINT: the key the page sends
};
struct DropUrl {
  std::string url;
};
using DropImageEntry = std::variant<DropDataUrl, DropUrl>;

Result<ImportResult> import_drop_images(AppState& state, platform::AppHandle& app,
                                        const std::vector<DropImageEntry>& entries, const ImportTarget& target);

// Removes from `temp_dir` (the private temporary folder) the folders that ZIP
// imports of processes that no longer run extracted into: each one's name
// bears the tag of its process (platform/process_tag.hpp). A folder of an
// earlier build, whose name bears none, goes once nothing in it has changed
// for a day before `now`: no import leaves its folder alone that long.
void remove_abandoned_zip_folders(const std::filesystem::path& temp_dir, SystemTime now);

}  // namespace kerbonix::imports

namespace kerbonix::records {
template <>
inline constexpr auto kFields<imports::DropDataUrl> =
    fields("DataUrl", field("dataUrl", &imports::DropDataUrl::dataUrl));
template <>
inline constexpr auto kFields<imports::DropUrl> = fields("Url", field("url", &imports::DropUrl::url));
template <>
inline constexpr auto kVariant<imports::DropImageEntry> =
    with_array_form(internally_tagged("DropImageEntry", "kind", "data-url", "url"));
}  // namespace kerbonix::records
