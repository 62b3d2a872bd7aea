/*
 * Supplies the job runner with a plan and a task for each of three sources: files on disk, entries
 * of a ZIP archive, and dropped images given as data or as a web address. Each task tests for
 * cancellation, gets its image into a file where it isn't one yet, and hands that file to the
 * shared ingest step. Files made along the way are deleted by the task that made them, and a ZIP
 * import's folder goes when the import returns. A separate sweep removes such folders left by
 * processes that have ended.
 */
#include "imports/imports.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fmt/format.h>
#include <random>
#include <system_error>

#include "common/uuid.hpp"
#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "imports/base64.hpp"
#include "imports/drop_uploads.hpp"
#include "imports/image_download.hpp"
#include "imports/import_debug.hpp"
#include "imports/media_targets.hpp"
#include "platform/paths.hpp"
#include "platform/process_tag.hpp"

namespace kerbonix::imports {
namespace fs = std::filesystem;

namespace {

std::string os_error(int error) { return std::system_category().message(error); }

std::string_view progress_status(const ImportTaskContext& c) {
  return jobs::is_canceled(c.cancel) ? "canceled" : "running";
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Ingests the file, counts it and reports it.
TaskEnding ingest_and_report(const ImportTaskContext& c, const fs::path& file) {
  TaskEnding ending = ingest_for_task(c, file);
  // Adding 1 to the old value gives this task its own number even when several finish together. A
  // failed ingest counts too, but items skipped earlier don't, so these numbers can stop short of
  // the total; the job's closing event uses the joined count.
  const auto completed = c.completed.fetch_add(1) + 1;
  send_import_progress(c.app, c.progress, completed, progress_status(c));
  return ending;
}

TaskEnding photo_file_task(const std::string& path, const ImportTaskContext& c) {
  if (jobs::is_canceled(c.cancel)) return TaskEnding::skipped();
  std::error_code ec;
  const auto status = fs::status(path, ec);
  // A missing, unreadable or unsupported file is skipped without a message. The second cancel test
  // catches a cancel that came during the file check.
  if (ec || !fs::exists(status) || !is_supported_image_path(path) || jobs::is_canceled(c.cancel)) {
    return TaskEnding::skipped();
  }
  return ingest_and_report(c, path);
}

// "zip-import-", the process's tag, "-" and mkdtemp's six letters and digits;
// "zip-import-" and the six alone in earlier builds.
constexpr std::string_view kZipFolderPrefix = "zip-import-";
// Also used to find the end of the process tag when the folder name is taken apart again, so it
// must match the number of X's in the mkdtemp pattern.
constexpr std::size_t kZipFolderUniqueLength = 6;

// A fresh directory for one import's extracted entries, removed with its
// contents when the import ends. Its name bears this process's tag, so a
// later start removes it should the process end before the import.
class ImportTempDir {
 public:
  static Result<ImportTempDir> create() {
    const auto parent = TRY(platform::private_temp_dir());
    std::string pattern =
        (parent / fmt::format("{}{}-XXXXXX", kZipFolderPrefix, platform::current_process_tag())).string();
    // mkdtemp replaces the X's inside the string itself and creates the folder for this user only,
    // so afterwards pattern holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr) return fail(os_error(errno));
    return ImportTempDir(fs::path(pattern));
  }
  // Empties the source's path explicitly, since a moved-from path need not be empty and its
  // destructor would otherwise remove the folder the new object now owns.
  ImportTempDir(ImportTempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  ImportTempDir& operator=(ImportTempDir&&) = delete;
  ~ImportTempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
    if (ec) log_warn("zip import: could not remove the temporary folder {}: {}", path_.string(), ec.message());
  }
  const fs::path& path() const { return path_; }

 private:
  explicit ImportTempDir(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// Extracts one entry, checks it, ingests it and deletes the extracted copy. An entry that can't be
// extracted ends as a task error with its message; one that isn't a supported image is a plain
// skip.
TaskEnding zip_entry_task(const platform::ZipArchive& archive, std::size_t index, const fs::path& dir,
                          const ImportTaskContext& c) {
  if (jobs::is_canceled(c.cancel)) return TaskEnding::skipped();
  const std::string& name = archive.entry(index).name;
  const std::string& job_id = c.progress.job_id;
  emit_photo_import_debug_if_enabled(c.app, "import_zip:entry-extract-start",
                                     fmt::format("job_id={} entry_name={}", job_id, name));
  auto extracted = extract_zip_entry(archive, index, dir);
  if (!extracted) return TaskEnding::task_error(std::move(extracted.error().message));
  const fs::path file = std::move(*extracted);
  emit_photo_import_debug_if_enabled(
      c.app, "import_zip:entry-extract-done",
      fmt::format("job_id={} entry_name={} temp_path={}", job_id, name, path_text(file)));
  std::error_code ec;
  const auto file_status = fs::status(file, ec);
  if (jobs::is_canceled(c.cancel) || ec || !fs::exists(file_status) || !is_supported_image_path(file)) {
    // Deleted at once rather than with the whole folder, so skipped entries don't take up disk
    // space for the rest of the import.
    remove_quietly(file);
    return TaskEnding::skipped();
  }
  emit_photo_import_debug_if_enabled(
      c.app, "import_zip:entry-ingest-start",
      fmt::format("job_id={} entry_name={} temp_path={} listing_id={} folder_id={}", job_id, name, path_text(file),
                  debug_optional(c.target.listing_id), debug_optional(c.target.folder_id)));
  TaskEnding ending = ingest_for_task(c, file);
  // The photo store is done with the file by now, whether it succeeded or not. Deleting it here
  // keeps the folder down to the entries being worked on.
  remove_quietly(file);
  const auto completed = c.completed.fetch_add(1) + 1;
  const auto status = progress_status(c);
  emit_photo_import_debug_if_enabled(c.app, "import_zip:task-progress",
                                     fmt::format("job_id={} entry_name={} completed={} total={} status={}", job_id,
                                                 name, completed, c.progress.total, status));
  send_import_progress(c.app, c.progress, completed, status);
  emit_photo_import_debug_if_enabled(
      c.app, "import_zip:entry-ingest-finished",
      fmt::format("job_id={} entry_name={} status={}", job_id, name,
                  ending.kind == TaskEnding::Kind::Failed ? "error" : "ok"));
  return ending;
}

// "kerbonix-drop-" and six random letters and digits, created new in the
// private temporary directory.
Result<fs::path> create_drop_temp_file(int& fd_out) {
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const auto dir = TRY(platform::private_temp_dir());
  // One generator per thread, so tasks running side by side need no lock to draw names.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  for (int attempt = 0;; ++attempt) {
    std::string name(kDropFilePrefix);
    for (int i = 0; i < 6; ++i) name += kAlphabet[rng() % kAlphabet.size()];
    const auto path = dir / name;
    // O_EXCL refuses a name that already exists, so an existing file or link is never opened. Mode
    // 0600 keeps the image readable by this user only.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // From here the caller owns the descriptor and has to close it.
      fd_out = fd;
      return path;
    }
    // Only a taken name is worth another draw, and the 17th attempt is the last; any other error
    // is returned at once.
    if (errno != EEXIST || attempt >= 16) return fail(os_error(errno));
  }
}

Result<fs::path> write_drop_temp_file(const std::vector<std::uint8_t>& bytes) {
  int fd = -1;
  const auto path = TRY(create_drop_temp_file(fd));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may accept only part of the data, so each round continues at done. An interrupted call
    // is repeated, and a write of 0 bytes is treated as an I/O error, which keeps the loop from
    // spinning.
    const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first, because close and the removal may overwrite errno.
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      remove_quietly(path);
      return fail(os_error(error));
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so an error here discards the file as
  // well.
  if (::close(fd) != 0) {
    const int error = errno;
    remove_quietly(path);
    return fail(os_error(error));
  }
  return path;
}

// Holds the whole decoded or downloaded image in memory before writing it out. It leaves the
// shared counter and progress events alone; the job reports dropped images as it joins them.
TaskEnding drop_image_task(const DropImageEntry& entry, const ImportTaskContext& c) {
  if (jobs::is_canceled(c.cancel)) return TaskEnding::skipped();
  auto bytes = std::visit(
      [](const auto& e) -> Result<std::vector<std::uint8_t>> {
        if constexpr (std::is_same_v<std::decay_t<decltype(e)>, DropDataUrl>) {
          return decode_data_url(e.dataUrl);
        } else {
          return download_dropped_image(e.url);
        }
      },
      entry);
  if (!bytes) return TaskEnding::failed(std::move(bytes.error().message));
  // A download can take long, so a cancel is looked for again before anything is written to disk.
  if (jobs::is_canceled(c.cancel)) return TaskEnding::skipped();
  auto file = write_drop_temp_file(*bytes);
  if (!file) return TaskEnding::failed(std::move(file.error().message));
  TaskEnding ending = ingest_for_task(c, *file);
  remove_quietly(*file);
  return ending;
}

}  // namespace

// The lambdas may hold the caller's paths by reference because run_import_job joins its tasks
// before it returns.
Result<ImportResult> import_photo_files(AppState& state, platform::AppHandle& app,
                                        const std::vector<std::string>& paths, const ImportTarget& target) {
  return run_import_job(
      state, app, ImportKind::Files, target,
      [&](const std::string&) -> Result<ImportPlan> { return ImportPlan{paths.size(), 0, {}}; },
      [&](std::size_t i, const ImportTaskContext& c) { return photo_file_task(paths[i], c); });
}

Result<ImportResult> import_zip(AppState& state, platform::AppHandle& app, const fs::path& zip_path,
                                const ImportTarget& target) {
  // The folder, archive and plan are declared outside the job so that they outlive its tasks. The
  // folder comes first: if it can't be made, no job row is created, and on return it is destroyed
  // last.
  const auto temp = TRY(ImportTempDir::create());
  std::optional<platform::ZipArchive> archive;
  ZipImportPlan plan;
  return run_import_job(
      state, app, ImportKind::Zip, target,
      [&](const std::string&) -> Result<ImportPlan> {
        // Runs once, before any task starts; after that the tasks only read the archive and the
        // plan.
        archive = TRY(platform::ZipArchive::open(zip_path));
        plan = plan_zip_entries(*archive);
        return ImportPlan{plan.entries.size(), plan.planned_skipped,
                          [&](std::size_t i) { return archive->entry(plan.entries[i]).name; }};
      },
      [&](std::size_t i, const ImportTaskContext& c) {
        // The job's index counts planned entries, not archive entries: with plan.entries {2, 5},
        // item 1 reads archive entry 5.
        return zip_entry_task(*archive, plan.entries[i], temp.path(), c);
      });
}

Result<ImportResult> import_drop_images(AppState& state, platform::AppHandle& app,
                                        const std::vector<DropImageEntry>& entries, const ImportTarget& target) {
  return run_import_job(
      state, app, ImportKind::Drop, target,
      [&](const std::string&) -> Result<ImportPlan> { return ImportPlan{entries.size(), 0, {}}; },
      [&](std::size_t i, const ImportTaskContext& c) { return drop_image_task(entries[i], c); });
}

namespace {

// Whether the folder named `name` was one a ZIP import extracted into, made by
// a process that no longer runs or, without a tag, left alone for a day.
bool abandoned_zip_folder(const fs::path& path, std::string_view name, SystemTime now) {
  if (!name.starts_with(kZipFolderPrefix)) return false;
  std::string_view rest = name.substr(kZipFolderPrefix.size());
  // No tag tells whose folder this is, so its age decides. If now is Tuesday 12:00:00, a folder
  // last changed on Monday at 11:59:59 is abandoned and one changed at 12:00:00 is not.
  if (rest.size() == kZipFolderUniqueLength) {
    struct ::stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    const auto stale_before = now - std::chrono::hours(24);
    return st.st_mtim.tv_sec < std::chrono::floor<std::chrono::seconds>(stale_before.time_since_epoch()).count();
  }
  // A tagged name needs at least one tag character, a dash and the six unique ones. For
  // "ab-x1Y2z3" the length is 9, the dash is at index 2 and the tag is "ab".
  if (rest.size() <= kZipFolderUniqueLength + 1 || rest[rest.size() - kZipFolderUniqueLength - 1] != '-') {
    return false;
  }
  const auto runs = platform::tagged_process_runs(rest.substr(0, rest.size() - kZipFolderUniqueLength - 1));
  // When it can't be told whether the process runs, the folder is kept.
  return runs && !*runs;
}

}  // namespace

void remove_abandoned_zip_folders(const fs::path& temp_dir, SystemTime now) {
  std::error_code ec;
  // An error while opening or reading the directory ends the sweep quietly. The checks and
  // removals below use error codes of their own, so one stubborn folder doesn't stop the rest.
  for (fs::directory_iterator it(temp_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code type_ec;
    // symlink_status doesn't follow links, so a link to a directory is passed over, as is an entry
    // whose type can't be read.
    if (!fs::is_directory(it->symlink_status(type_ec))) continue;
    if (!abandoned_zip_folder(it->path(), name, now)) continue;
    std::error_code removed;
    fs::remove_all(it->path(), removed);
    if (removed) log_warn("zip import: could not remove the left-over folder {}: {}", it->path().string(),
                          removed.message());
  }
}

}  // namespace kerbonix::imports
