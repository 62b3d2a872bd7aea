#pragma once
// The job every import runs: one "photo_import" job row, one task per file,
// archive entry or dropped image (at most import_concurrency at once), photo
// rows written and results counted as the tasks end, progress on the job row
// and in "photo_import:progress" events, cancellation tested between steps,
// and the closing "listings:changed". The job guard closes the row on every way out,
// failures included, so an import job is never left "running".
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "jobs/cancel_registry.hpp"
#include "listings/import_result.hpp"
#include "listings/photo.hpp"
#include "services/app_state.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::imports {

using listings::ImportResult;
using listings::Photo;

inline constexpr std::string_view kPhotoImportJobType = "photo_import";
inline constexpr std::string_view kImportingStage = "importing_photos";
inline constexpr std::string_view kImportFolderNotFound =
    "The photo folder to import into no longer exists. Refresh the photo library and choose a folder again.";

// Where the imported photos go; the batch id only labels progress events.
struct ImportTarget {
  std::optional<std::string> listing_id;
  std::optional<std::string> folder_id;
  std::optional<std::string> batch_id;
};

struct ImportProgressContext {
  std::string job_id;
  std::string entity_type;
  std::string entity_id;
  std::optional<std::string> batch_id;
  std::optional<std::string> listing_id;
  std::optional<std::string> folder_id;
  std::uint64_t total = 1;
};

// Emits "photo_import:progress"; a failed emit is ignored.
void send_import_progress(platform::AppHandle& app, const ImportProgressContext& context, std::uint64_t completed,
                          std::string_view status);

// How one task ended. An imported photo is stored in the photo store; the job
// writes its row, together with the rows of other photos that ended meanwhile.
struct TaskEnding {
  enum class Kind { Imported, Skipped, Failed, TaskError };
  Kind kind = Kind::Skipped;
  std::optional<Photo> photo;
  std::string message;

  static TaskEnding imported(Photo photo) { return {Kind::Imported, std::move(photo), {}}; }
  static TaskEnding skipped() { return {}; }
  static TaskEnding failed(std::string message) { return {Kind::Failed, std::nullopt, std::move(message)}; }
  static TaskEnding task_error(std::string message) { return {Kind::TaskError, std::nullopt, std::move(message)}; }
};

void record_import_outcome(ImportResult& result, TaskEnding ending);

// Files imported at once for the machine's n logical processors: n / 2 (the
// halving is for hyperthreads) within 1 and 8, n = 0 (unknown) counting as 8;
// and no more than the cores the process may use, so a process held to a few
// cores of a large machine still uses each of them.
unsigned import_concurrency(unsigned logical_processors, unsigned allowed_cores);
// The same for this machine and this process's affinity.
unsigned import_concurrency();

enum class ImportKind { Files, Zip, Drop };

// What a task is handed besides its item's index.
struct ImportTaskContext {
  AppState& state;
  platform::AppHandle& app;
  jobs::CancelFlag cancel;
  std::atomic<std::uint64_t>& completed;
  const ImportProgressContext& progress;
  const ImportTarget& target;
  std::int64_t order_index = 0;
};

// Runs one item; it never throws past the job (an exception ends the item as a
// task-level error).
using ImportItemTask = std::function<TaskEnding(std::size_t index, const ImportTaskContext& context)>;

struct ImportPlan {
  std::size_t items = 0;
  std::uint64_t planned_skipped = 0;
  // The item's name for the debug trace (ZIP entries).
  std::function<std::string(std::size_t)> item_name;
};

// Runs the import job: `plan` (after the job row exists) says how many items
// there are, `task` runs each one. A target listing or folder that doesn't
// exist is refused before the job row is made.
Result<ImportResult> run_import_job(AppState& state, platform::AppHandle& app, ImportKind kind,
                                    const ImportTarget& target,
                                    const std::function<Result<ImportPlan>(const std::string& job_id)>& plan,
                                    const ImportItemTask& task);

// Stores one file's photo for a task; the three task kinds meet here.
TaskEnding ingest_for_task(const ImportTaskContext& context, const std::filesystem::path& file);

}  // namespace kerbonix::imports
