#pragma once
// Opening URLs and files with the desktop's own programs, and showing a file in
// the file manager. Programs are started directly with an argument vector,
// never through a shell, so nothing in a URL or path can become a command.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kerbonix::platform {

// An http or https address naming a host, with no blank or control character
// anywhere: what the embedded browser may show.
bool is_web_url(std::string_view url);

// Only web and mail links leave the program; file:, javascript: and the rest
// are refused.
bool is_openable_url(std::string_view url);

// Starts `argv[0]` (looked up in PATH) with stdin and stdout on /dev/null and no
// descriptors beyond stderr; does not wait for it.
Result<void> spawn_detached(const std::vector<std::string>& argv);
// The same with stderr on /dev/null too, waiting for the program to end; yields
// its exit status (-1 when it did not exit normally).
Result<int> spawn_and_wait(const std::vector<std::string>& argv);

// `path` as a file:// URI, every byte but unreserved ones and '/' percent-encoded.
std::string file_uri(const std::filesystem::path& path);

// Whether the desktop may be asked to open the path: it must exist and be
// neither an executable file (any execute bit) nor a .desktop entry, which
// the default handler would start rather than show. Links are followed, and
// the name of the link and of its target are both looked at.
Result<void> check_openable_path(const std::filesystem::path& path);

Result<void> open_url(std::string_view url);
// Refuses what check_openable_path refuses.
Result<void> open_path(const std::filesystem::path& path);
// Asks the file manager to show the file selected; when no file manager answers
// on D-Bus, opens the folder that holds it.
Result<void> reveal_path(const std::filesystem::path& path);

}  // namespace kerbonix::platform
