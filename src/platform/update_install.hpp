#pragma once
// Installing a verified update: its archive (a gzip-compressed tar of the
// install folder's contents, "kerbonix" at the top) is unpacked into a new
// folder beside the install folder, and the two are swapped by rename. The
// program is never left half-replaced: a swap that fails puts the old folder
// back, and an unpack that fails leaves the install folder untouched.
//
// Nothing in the archive is trusted beyond its signature: entries that name an
// absolute path or "..", symbolic links that point out of the folder (an
// absolute target or one with ".."), hard links, devices, pipes and sockets are
// refused, and the entries' count and unpacked size are bounded.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/result.hpp"

namespace kerbonix::platform {

inline constexpr std::uint64_t kUpdateUnpackedMaxBytes = std::uint64_t{2} * 1024 * 1024 * 1024;
inline constexpr std::uint64_t kUpdateMaxEntries = 20'000;
// The program file an update must carry at its top, started by the restart.
inline constexpr std::string_view kProgramFileName = "kerbonix";

// Refuses (invalid_input) an install folder that is missing, and one whose
// parent folder this user can't change (a system package): its message says
// to update through the system's packages.
Result<void> check_install_dir_writable(const std::filesystem::path& install_dir);

// Unpacks the archive into `target`, which must not exist yet. On a failure
// `target` is removed again.
Result<void> unpack_update_archive(const std::filesystem::path& archive, const std::filesystem::path& target);

// One rename; tests put a failing one in its place.
using RenameStep = std::function<Result<void>(const std::filesystem::path& from, const std::filesystem::path& to)>;
Result<void> rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// A name beside the install folder that is free: "<install>.<tag>-<n>".
std::filesystem::path free_sibling_path(const std::filesystem::path& install_dir, std::string_view tag);

// install_dir -> "<install>.old-<n>", fresh_dir -> install_dir. When the second
// rename fails the old folder is renamed back. Gives the old folder's path.
Result<std::filesystem::path> swap_install_folders(const std::filesystem::path& install_dir,
                                                   const std::filesystem::path& fresh_dir,
                                                   const RenameStep& rename = rename_path);

// The file of an unpacked program folder that names its version.
inline constexpr std::string_view kVersionFileName = "resources/version.txt";

// The whole install of a verified archive: checks the folder can be changed,
// unpacks beside it, checks the program file is there and that the archive's
// own version file names `expected_version` (the version is signed with the
// archive, the update answer's is not), swaps, and removes the old folder (a
// leftover is only logged). Gives the new program file's path.
Result<std::filesystem::path> install_update_archive(const std::filesystem::path& archive,
                                                     const std::filesystem::path& install_dir,
                                                     std::string_view expected_version,
                                                     const RenameStep& rename = rename_path);

}  // namespace kerbonix::platform
