#pragma once
// Drop upload sessions: a file dropped onto the window whose bytes the page
// holds only as data arrives in Base64 chunks, collected in a file of the
// private temporary directory whose path the last chunk answers.
//
// Uploads are bounded: a session whose file would pass kDropUploadMaxBytes is
// ended and its file removed, and a session that sees no chunk for
// kDropUploadIdleLimit is ended the same way the next time any session
// command runs, so abandoned uploads never pile up.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "services/app_state.hpp"

namespace kerbonix::imports {

inline constexpr std::uint64_t kDropUploadMaxBytes = 512ULL * 1024 * 1024;
inline constexpr std::chrono::minutes kDropUploadIdleLimit{30};
inline constexpr std::string_view kDropFilePrefix = "kerbonix-drop-";

struct DropUploadSession {
  std::filesystem::path file_path;
  std::atomic<std::uint64_t> bytes_written{0};
  std::atomic<SteadyTime::rep> last_activity{0};  // now_steady() ticks
};

// A new path in the private temporary directory: "kerbonix-drop-", a UUID and
// the dropped name's extension (letter case kept) when it has one.
Result<std::filesystem::path> drop_upload_temp_path(std::string_view file_name);

// True for a file named "kerbonix-drop-…" directly inside the private
// temporary directory: the only files the drop commands ever remove.
bool is_drop_temp_file(const std::filesystem::path& path);

// Opens a session with an empty file and answers its id.
Result<std::string> start_drop_upload(DropUploads& sessions, std::string_view file_name);

// Appends one decoded chunk; with `done` closes the session and answers the
// file's path.
Result<std::optional<std::string>> append_drop_upload_chunk(DropUploads& sessions, std::string_view session_id,
                                                            std::string_view chunk_base64, bool done,
                                                            std::uint64_t max_bytes = kDropUploadMaxBytes);

// Forgets the session and removes its file; an unknown id is not an error.
void abort_drop_upload(DropUploads& sessions, std::string_view session_id);

// Removes the listed files that are drop files; other paths are left alone.
void cleanup_drop_uploads(const std::vector<std::string>& paths);

// Ends the sessions idle for longer than the limit, removing their files.
void expire_drop_uploads(DropUploads& sessions, SteadyTime now);

}  // namespace kerbonix::imports
