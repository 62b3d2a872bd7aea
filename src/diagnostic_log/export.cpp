#include "diagnostic_log/export.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "db/pool_statements.hpp"
#include "diagnostic_log/event_record.hpp"
#include "platform/app_handle.hpp"

namespace kerbonix::diagnostic_log {

namespace fs = std::filesystem;

namespace diagnostic_export_detail {

constexpr std::string_view kExportFolder = "debug";
constexpr std::string_view kExportSubfolder = "automation-pipeline.jsonl";
constexpr std::string_view kExportExtension = ".jsonl";

constexpr std::string_view kSessionEventsSql =
    "SELECT session_id, seq, ts, schema_version, trace_id, parent_trace_id, workflow, listing_id, run_id, "
    "source_kind, field_path, route, app_version, scope, event, category, payload_json FROM diagnostic_log_events "
    "WHERE session_id = ?1 ORDER BY seq ASC";

std::string os_error_text(int error) { return std::system_category().message(error); }

bool is_stem_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Both checks follow links; an error while asking counts as no.
bool marks_project_root(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_regular_file(folder / "CMakeLists.txt", ec) || ec) return false;
  return fs::is_directory(folder / "src", ec) && !ec;
}

Result<fs::path> working_directory() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) return fail(ec.message());
  return cwd;
}

Result<void> make_parent_folders(const fs::path& file) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return fail(ec.message());
  return {};
}

// The export file, opened for writing and cut to zero length. The last path
// component is never followed as a link and must turn out a regular file, so
// a link or pipe left at the file's place can't send the export elsewhere or
// hang it.
class ExportFile {
 public:
  static Result<ExportFile> create(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                          0644);
    if (fd < 0) return fail(os_error_text(errno));
    ExportFile file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(os_error_text(errno));
    if (!S_ISREG(info.st_mode)) {
      return fail("The export file's place holds something other than a plain file; remove it and export again.");
    }
    return file;
  }

  ExportFile(ExportFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ExportFile& operator=(ExportFile&&) = delete;
  ~ExportFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  Result<void> write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(os_error_text(errno));
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  Result<void> close() {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return fail(os_error_text(errno));
    return {};
  }

 private:
  explicit ExportFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace diagnostic_export_detail

std::optional<std::string> diagnostic_export_stem(std::string_view session_id) {
  using namespace diagnostic_export_detail;
  std::string stem;
  for (char c : session_id) {
    if (!is_stem_char(c)) continue;
    stem += c;
    if (stem.size() == kMaxExportStemLength) break;
  }
  if (stem.empty()) return std::nullopt;
  return stem;
}

fs::path find_export_project_root(const fs::path& start) {
  using namespace diagnostic_export_detail;
  for (fs::path candidate = start;;) {
    if (marks_project_root(candidate)) return candidate;
    fs::path parent = candidate.parent_path();
    if (parent.empty() || parent == candidate) break;
    candidate = std::move(parent);
  }
  return start;
}

Result<fs::path> diagnostic_session_export_path_from(const fs::path& start, std::string_view session_id) {
  using namespace diagnostic_export_detail;
  // The stem is all of the id that reaches the path, so no id can name a file
  // outside the export folder.
  fs::path folder = find_export_project_root(start) / kExportFolder / kExportSubfolder;
  std::optional<std::string> stem = diagnostic_export_stem(session_id);
  if (!stem) return fail(Error(ErrorKind::invalid_input, std::string(kInvalidDiagnosticsSessionId)));
  return folder / (*stem + std::string(kExportExtension));
}

Result<fs::path> diagnostic_session_export_path(std::string_view session_id) {
  using namespace diagnostic_export_detail;
  const fs::path cwd = TRY(working_directory());
  return diagnostic_session_export_path_from(cwd, session_id);
}

Result<fs::path> write_diagnostic_session_jsonl(db::Pool& pool, std::string_view session_id) {
  using namespace diagnostic_export_detail;
  fs::path path = TRY(diagnostic_session_export_path(session_id));
  TRY_VOID(make_parent_folders(path));
  // Every row is read before the file is touched, so a failed read leaves an
  // earlier export as it was.
  const std::vector<db::Row> rows = TRY(db::pool_query(pool, kSessionEventsSql, std::string(session_id)));
  ExportFile file = TRY(ExportFile::create(path));
  for (const db::Row& row : rows) {
    // A row that can't be read or a failed write ends the export; the lines
    // before it stay in the file.
    const DiagnosticLogEntry entry = TRY(decode_diagnostic_log_entry_row_lenient(row));
    std::string line;
    serialize_diagnostic_log_entry(entry, line);
    line += '\n';
    TRY_VOID(file.write(line));
  }
  TRY_VOID(file.close());
  return path;
}

Result<fs::path> open_diagnostic_session_jsonl(db::Pool& pool, platform::AppHandle& app, std::string_view session_id) {
  fs::path path = TRY(write_diagnostic_session_jsonl(pool, session_id));
  TRY_VOID(app.open_path(path));
  return path;
}

Result<fs::path> truncate_diagnostic_session_export(std::string_view session_id) {
  using namespace diagnostic_export_detail;
  fs::path path = TRY(diagnostic_session_export_path(session_id));
  TRY_VOID(make_parent_folders(path));
  ExportFile file = TRY(ExportFile::create(path));
  TRY_VOID(file.close());
  return path;
}

}  // namespace kerbonix::diagnostic_log
