/*
 * Sorts paths into images and ZIP archives by their extension, either as one flat pair of lists or
 * as one group per dropped path. Both resolvers first ask the file system what a path is, then
 * send folders through the walk and test plain files by name. Files that go into a pair of lists
 * pass through one collecting step, which shares a set of path texts with its caller to drop
 * repeats. Paths that are missing or can't be read are passed over without an error.
 */
#include "imports/media_targets.hpp"

#include <array>
#include <system_error>

#include "core/utf8_text.hpp"

namespace kerbonix::imports {
namespace fs = std::filesystem;

namespace {

// The extension without its dot, lower-cased; empty when there is none.
std::string lower_extension(const fs::path& path) {
  const auto ext = path.extension().native();
  // A name like "photo." has the extension ".", one character long, and counts as having none; so
  // does ".jpg", whose leading dot starts a hidden name rather than an extension.
  if (ext.size() < 2) return {};
  return ascii_lower(std::string_view(ext).substr(1));
}

// Every regular file below `dir`, depth first, in the order the file system
// lists them; links are neither followed nor listed, unreadable entries
// skipped. Pipes, devices and sockets are never listed: reading one would
// wait for ever or never end.
template <class Visit>
void walk_files(const fs::path& dir, Visit&& visit) {
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  if (ec) return;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) {
      ec.clear();
      continue;
    }
    std::error_code type_ec;
    const auto status = it->symlink_status(type_ec);
    if (type_ec || !fs::is_regular_file(status)) continue;
    visit(it->path());
  }
}

}  // namespace

bool is_supported_image_path(const fs::path& path) {
  static constexpr std::array<std::string_view, 8> kImageExtensions = {"jpg", "jpeg", "png", "webp",
                                                                       "bmp", "gif",  "tif", "tiff"};
  const auto ext = lower_extension(path);
  for (const auto known : kImageExtensions) {
    if (ext == known) return true;
  }
  return false;
}

bool is_zip_path(const fs::path& path) { return lower_extension(path) == "zip"; }

std::string path_text(const fs::path& path) { return lossy_utf8_text(path.native()); }

void collect_media_target(std::set<std::string, std::less<>>& seen, MediaTargets& targets, const fs::path& path) {
  std::vector<std::string>* list = nullptr;
  if (is_supported_image_path(path)) {
    list = &targets.image_paths;
  } else if (is_zip_path(path)) {
    list = &targets.zip_paths;
  } else {
    return;
  }
  auto text = path_text(path);
  // The set takes a copy, so the text can still be moved into the list. Only the text is compared:
  // "a/1.jpg" and "a/./1.jpg" count as two files.
  if (seen.insert(text).second) list->push_back(std::move(text));
}

MediaTargets resolve_media_targets(const std::vector<std::string>& paths) {
  MediaTargets targets;
  std::set<std::string, std::less<>> seen;
  for (const auto& input : paths) {
    const fs::path path(input);
    std::error_code ec;
    // This status call follows links, so a link given directly is resolved to its folder or file,
    // unlike links met during the walk.
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) continue;
    if (fs::is_directory(status)) {
      walk_files(path, [&](const fs::path& file) { collect_media_target(seen, targets, file); });
    } else if (fs::is_regular_file(status)) {
      collect_media_target(seen, targets, path);
    }
  }
  return targets;
}

std::vector<DropGroup> resolve_drop_groups(const std::vector<std::string>& paths) {
  std::vector<DropGroup> groups;
  for (const auto& input : paths) {
    const fs::path path(input);
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) continue;
    if (fs::is_directory(status)) {
      DropGroup group{input, "dir", "Folder", {}, {}};
      // The set is new for each folder, so a file reachable through two dropped folders appears in
      // both groups.
      std::set<std::string, std::less<>> seen;
      MediaTargets found;
      walk_files(path, [&](const fs::path& file) { collect_media_target(seen, found, file); });
      if (found.image_paths.empty() && found.zip_paths.empty()) continue;
      auto name = path.filename();
      // With a trailing slash the last component is empty: "/a/Trip/" has the parent "/a/Trip" and
      // so yields "Trip". For "/" this finds nothing either, and the group keeps the name
      // "Folder".
      if (name.empty() || name == "." || name == "..") name = path.parent_path().filename();
      if (!name.empty() && is_valid_utf8(name.native()) && name.native().find('/') == std::string::npos) {
        group.name = name.native();
      }
      group.image_paths = std::move(found.image_paths);
      group.zip_paths = std::move(found.zip_paths);
      groups.push_back(std::move(group));
    } else if (!fs::is_regular_file(status)) {
      continue;
    } else if (is_supported_image_path(path)) {
      const auto name = path.filename().native();
      groups.push_back(DropGroup{input, "image", is_valid_utf8(name) ? name : "photo", {path_text(path)}, {}});
    } else if (is_zip_path(path)) {
      const auto stem = path.stem().native();
      groups.push_back(
          DropGroup{input, "zip", is_valid_utf8(stem) && !stem.empty() ? stem : "Archive", {}, {path_text(path)}});
    }
  }
  return groups;
}

}  // namespace kerbonix::imports
