#include "startup/ended_processes.hpp"

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/log.hpp"
#include "db/pool_statements.hpp"
#include "db/schema/repair_markers.hpp"
#include "db/sqlite.hpp"
#include "db/write_retry.hpp"
#include "imports/imports.hpp"
#include "photos/photo_files.hpp"
#include "platform/paths.hpp"
#include "platform/process_mark.hpp"
#include "startup/interrupted_work.hpp"

namespace kerbonix::startup {

namespace {

// Whether a file may sit in the photo store without its row: only a write cut
// between the two leaves one, and only a process that did not close (or an
// import it left open) cuts one. Before processes kept marks, how the last
// one ended is not known. An entry named before was tidied for by the start
// that named it.
bool store_may_hold_what_no_row_names(const EarlierProcesses& earlier, const ClosedJobs& closed,
                                      bool tidied_for_marks, const std::set<std::string>& named_before) {
  const bool mark_left = std::ranges::any_of(earlier.marks_left, [&](const platform::EntryLeft& entry) {
    return entry.may_be_mark && !named_before.contains(entry.name);
  });
  return !tidied_for_marks || mark_left || closed.imports > 0;
}

Result<bool> tidied_since_processes_keep_marks(db::Pool& pool) {
  auto conn = TRY(pool.acquire());
  return TRY(db::schema::repair_is_done(*conn, db::schema::kPhotoStoreTidiedForMarksRepair));
}

// The entries named like a mark that earlier starts could not remove and
// named on standard error.
Result<std::set<std::string>> entries_named_before(db::Pool& pool) {
  std::set<std::string> names;
  for (const db::Row& row : TRY(db::pool_query(pool, "SELECT name FROM mark_entries_reported"))) {
    names.insert(row.get_text("name"));
  }
  return names;
}

// Remembers the entries that stayed, each named now or before; the rows of
// entries gone since go. Writes nothing when nothing changed, as at nearly
// every start.
Result<void> remember_entries_named(db::Pool& pool, const std::set<std::string>& named_before,
                                    const std::vector<std::string>& stayed) {
  const std::set<std::string> now(stayed.begin(), stayed.end());
  std::vector<std::string> gone;
  std::ranges::set_difference(named_before, now, std::back_inserter(gone));
  std::vector<std::string> named;
  std::ranges::set_difference(now, named_before, std::back_inserter(named));
  if (gone.empty() && named.empty()) return {};
  const std::string at = now_rfc3339();
  TRY(db::run_write_with_retry([&] {
    return db::begin_immediate_write(pool, [&](db::Connection& conn) -> db::DbResult<void> {
      for (const std::string& name : gone) {
        TRY(conn.execute("DELETE FROM mark_entries_reported WHERE name = ?1", name));
      }
      for (const std::string& name : named) {
        TRY(conn.execute("INSERT OR REPLACE INTO mark_entries_reported (name, reported_at) VALUES (?1, ?2)", name,
                         at));
      }
      return {};
    });
  }));
  return {};
}

// Takes away what a start alone found named like a mark: a mark once the tidy
// it called for has run (at this start, or at the one that named it as
// left), everything else at once, since no process kept it as its mark.
Result<void> remove_entries_left(db::Pool& pool, const EarlierProcesses& earlier, bool tidied,
                                 const std::set<std::string>& named_before) {
  std::vector<std::string> names;
  for (const platform::EntryLeft& entry : earlier.marks_left) {
    if (!entry.may_be_mark || tidied || named_before.contains(entry.name)) names.push_back(entry.name);
  }
  const std::vector<std::string> stayed = platform::remove_marks(earlier.data_dir, names, named_before);
  return remember_entries_named(pool, named_before, stayed);
}

}  // namespace

Result<void> clear_what_ended_processes_left(db::Pool& pool, platform::AppHandle& app, SystemTime started,
                                             const EarlierProcesses& earlier) {
  // With another process on these databases, active jobs and fresh files
  // may be its work in progress: both stay.
  if (earlier.alone) {
    const ClosedJobs closed = TRY(close_interrupted_jobs(pool));
    const bool tidied_for_marks = TRY(tidied_since_processes_keep_marks(pool));
    // What earlier starts said is a courtesy to the seller: a database that
    // can't give it, or keep it, costs a line said again, never the start.
    std::set<std::string> named_before;
    if (auto read = entries_named_before(pool)) {
      named_before = std::move(*read);
    } else {
      log_warn("The entries named like a process's mark that earlier starts reported could not be read: {}",
               read.error().message);
    }
    const bool tidied = store_may_hold_what_no_row_names(earlier, closed, tidied_for_marks, named_before) &&
                        photos::remove_unnamed_photo_store_files(pool, app, started);
    if (tidied && !tidied_for_marks) {
      auto conn = TRY(pool.acquire());
      TRY_VOID(db::schema::mark_repair_done(*conn, db::schema::kPhotoStoreTidiedForMarksRepair, now_rfc3339()));
    }
    if (auto removed = remove_entries_left(pool, earlier, tidied, named_before); !removed) {
      log_warn("The entries named like a process's mark that this start reported were not remembered: {}",
               removed.error().message);
    }
  }
  if (auto temp = platform::private_temp_dir()) imports::remove_abandoned_zip_folders(*temp, started);
  return {};
}

}  // namespace kerbonix::startup
