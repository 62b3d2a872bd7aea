#pragma once
// Whole text files in and out, failing with the system's own words.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kerbonix::platform {

// The whole file as text; a directory, a file we may not read or bytes that are
// not UTF-8 fail.
Result<std::string> read_text_file(const std::filesystem::path& path);

// Creates the file or replaces its whole content with `text`. Missing folders
// are not made.
Result<void> write_text_file(const std::filesystem::path& path, std::string_view text);

}  // namespace kerbonix::platform
