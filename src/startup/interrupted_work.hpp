#pragma once
// Work that a process of the program, ended in the middle of it (a crash, a
// kill, a power cut), left marked active. Only a start that finds no other
// process on the data folder touches it: otherwise the rows may be that
// process's work in progress.
//
// Publishing and promotion can be carried on, so they are kept: the faces
// that stay running take them up (no page asks for that), `invoke` leaves them
// for `resume_publish_worker` and `retry_promotion_now` and says how many
// wait. Every other job is closed "error" with a sentence that says what to do.

#include <cstdint>

#include "core/result.hpp"

namespace kerbonix {
struct AppState;
}
namespace kerbonix::db {
class Pool;
}  // namespace kerbonix::db
namespace kerbonix::platform {
class AppHandle;
}  // namespace kerbonix::platform

namespace kerbonix::startup {

// Closes every job left "staged", "queued" or "running" that no one will
// carry on: an import that had counted every file "done"; other imports,
// analyses, revisions, ends and any other kind "error" with its kind's
// sentence, at the stage and progress it had reached; a publish job whose listing no longer waits to be published "done" when the
// listing is published, else "error". Publish jobs of listings waiting to be
// published and promotion jobs stay. Emits nothing: no page is there yet.
struct ClosedJobs {
  std::int64_t imports = 0;  // import jobs closed, "done" or "error"
};
Result<ClosedJobs> close_interrupted_jobs(db::Pool& pool);

struct InterruptedWork {
  std::int64_t publishes = 0;   // listings left staged or being published
  std::int64_t promotions = 0;  // promotion jobs left active
};
Result<InterruptedWork> count_interrupted_work(db::Pool& pool);

// For `serve` and the window, after start-up: resumes the publishing worker
// over what was left staged or in flight, and takes every promotion job left
// active up again. Does nothing unless the start was alone. Failures are
// logged; the face runs on.
void take_up_interrupted_work(platform::AppHandle& app, AppState& state);

// For `invoke`, after start-up: says on standard error how many publishes and
// promotions wait, and which commands take them up. Silent when none wait or
// the start was not alone.
void report_interrupted_work(AppState& state);

}  // namespace kerbonix::startup
