#pragma once
// Where the program keeps its data, finds its resources and puts temporary files.

#include <filesystem>
#include <string_view>

#include "core/result.hpp"

#ifndef KERBONIX_APP_IDENTIFIER
#define KERBONIX_APP_IDENTIFIER "com.kerbonix.desktop"
#endif

namespace kerbonix::platform {

// Names the data folder and the credential service.
inline constexpr std::string_view kAppIdentifier = KERBONIX_APP_IDENTIFIER;

// `$XDG_DATA_HOME/<identifier>`, or `~/.local/share/<identifier>` when
// XDG_DATA_HOME is unset or not absolute. Nothing is created.
Result<std::filesystem::path> app_data_base_dir();

// The running executable, from /proc/self/exe.
std::filesystem::path executable_path();

// The executable's folder when it holds `resources/` (the build tree), else
// `<exe dir>/../share/kerbonix` when that exists (an installation), else the
// executable's folder.
std::filesystem::path resource_dir_for(const std::filesystem::path& exe_dir);
std::filesystem::path resource_dir();

// A directory only the current user can enter (mode 0700, owned by the user),
// `kerbonix-<uid>` under `parent`. An existing entry of that name is used only
// when it is a real directory of ours with no access for others; otherwise a
// fresh `kerbonix-<uid>-XXXXXX` is made with mkdtemp.
Result<std::filesystem::path> ensure_private_dir(const std::filesystem::path& parent);
// ensure_private_dir under $TMPDIR (when absolute) or /tmp, resolved once per process.
Result<std::filesystem::path> private_temp_dir();

}  // namespace kerbonix::platform
