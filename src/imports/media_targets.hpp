#pragma once
// What dropped or chosen paths hold: image files and ZIP archives, with folders
// walked. Only names are tested here; no file is opened.
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "records/fields.hpp"

namespace kerbonix::imports {

// The extension, lower-cased, is one of jpg, jpeg, png, webp, bmp, gif, tif, tiff.
bool is_supported_image_path(const std::filesystem::path& path);
// The extension is "zip" in any letter case.
bool is_zip_path(const std::filesystem::path& path);

// A path as text, with byte runs that are no UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

struct MediaTargets {
  std::vector<std::string> image_paths;
  std::vector<std::string> zip_paths;
};

// Sorts one path into the image or the ZIP list, once per path text across
// both lists; other files are left out.
void collect_media_target(std::set<std::string, std::less<>>& seen, MediaTargets& targets,
                          const std::filesystem::path& path);

// Files are sorted as they are, folders walked to any depth without following
// links; paths that can't be read are left out.
MediaTargets resolve_media_targets(const std::vector<std::string>& paths);

// One import group per dropped path: a folder ("dir") with the images and
// archives found in it, a single "image" or a single "zip".
struct DropGroup {
  std::string input;
  std::string kind;
  std::string name;
  std::vector<std::string> image_paths;
  std::vector<std::string> zip_paths;
};

std::vector<DropGroup> resolve_drop_groups(const std::vector<std::string>& paths);

}  // namespace kerbonix::imports

namespace kerbonix::records {
template <>
inline constexpr auto kFields<imports::MediaTargets> =
    fields("MediaTargets", field("image_paths", &imports::MediaTargets::image_paths),
           field("zip_paths", &imports::MediaTargets::zip_paths));
template <>
inline constexpr auto kFields<imports::DropGroup> =
    fields("DropGroup", field("input", &imports::DropGroup::input), field("kind", &imports::DropGroup::kind),
           field("name", &imports::DropGroup::name), field("image_paths", &imports::DropGroup::image_paths),
           field("zip_paths", &imports::DropGroup::zip_paths));
}  // namespace kerbonix::records
