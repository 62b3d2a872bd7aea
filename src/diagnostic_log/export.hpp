#pragma once
// JSON lines exports of a recorded session: one compact event per line, in
// `seq` order, in a file named after the session inside the development
// project's "debug/automation-pipeline.jsonl" folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::diagnostic_log {

inline constexpr std::string_view kInvalidDiagnosticsSessionId = "Invalid diagnostics session id.";
inline constexpr std::size_t kMaxExportStemLength = 64;

// The file stem of a session's export: the id's ASCII letters, digits, "-" and
// "_" in order, at most 64 of them; nothing when none remain.
std::optional<std::string> diagnostic_export_stem(std::string_view session_id);

// The nearest of `start` and its ancestors that holds a regular file
// "CMakeLists.txt" and a folder "src" (links followed); `start` itself when
// none does.
std::filesystem::path find_export_project_root(const std::filesystem::path& start);

// The export file of the session below the project root found from `start`.
// Creates nothing.
Result<std::filesystem::path> diagnostic_session_export_path_from(const std::filesystem::path& start,
                                                                  std::string_view session_id);
// The same from the process's working directory.
Result<std::filesystem::path> diagnostic_session_export_path(std::string_view session_id);

// Writes every stored event of the session (matched by the id as given, not
// its stem) to its export file, replacing what the file held; yields the path.
Result<std::filesystem::path> write_diagnostic_session_jsonl(db::Pool& pool, std::string_view session_id);

// Writes the export, then hands its path to the desktop's opener (not waited
// for); a failure to start the opener is the answer, the file stays written.
Result<std::filesystem::path> open_diagnostic_session_jsonl(db::Pool& pool, platform::AppHandle& app,
                                                            std::string_view session_id);

// Leaves the session's export file empty (created when missing); the database
// is not touched.
Result<std::filesystem::path> truncate_diagnostic_session_export(std::string_view session_id);

}  // namespace kerbonix::diagnostic_log
