// A start after a process that ended in the middle of its work (killed during
// imports): what it left in the photo store and the private temporary folder
// goes, and its jobs that no one carries on are closed with a sentence per
// kind, but nothing of a process that still runs is touched. The photo store
// is walked only when the mark of a process that did not close, or an import
// left running, says something may be half written in it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/paths.hpp"
#include "platform/process_mark.hpp"
#include "platform/process_tag.hpp"
#include "services/app_state.hpp"
#include "startup/database_startup.hpp"
#include "startup_test_support.hpp"
#include "support/recording_app_handle.hpp"
#include "support/scoped_environment.hpp"
#include "support/marking_child.hpp"
#include "support/process_tags.hpp"
#include "support/source_dir.hpp"

namespace kerbonix::db::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write(const fs::path& file) {
  std::ofstream out(file, std::ios::binary);
  out << "jpeg";
}

void set_changed_at(const fs::path& path, SystemTime at) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
  const timespec time{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  const timespec times[2] = {time, time};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Six letters and digits, as mkdtemp makes them, so no other test's folder
// shares the name.
std::string unique_six() {
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::string out;
  for (int i = 0; i < 6; ++i) out += kAlphabet[random() % kAlphabet.size()];
  return out;
}

// The tag of a process that has ended: a child that exits at once, waited for.
std::string ended_process_tag() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return std::to_string(child) + "-1";
}

class EndedProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(temp_.path() / "app" / "resources");
    fs::copy_file(kerbonix::testing::source_dir() / "resources" / "default_settings.json",
                  temp_.path() / "app" / "resources" / "default_settings.json");
  }
  void TearDown() override {
    for (const auto& folder : zip_folders_) {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  }

  fs::path data() const { return temp_.path() / "appdata" / "com.kerbonix.test"; }
  fs::path store() const { return data() / "projects" / "default" / "photos"; }
  // The marks processes left without closing: those no process holds.
  std::vector<std::string> left_marks() {
    std::vector<std::string> names;
    for (const std::string& file : mark_files()) {
      const std::string name = file.substr(std::string_view("kerbonix.db.process-").size());
      if (platform::process_mark_held(data(), name).value_or(platform::MarkState::free) != platform::MarkState::held) {
        names.push_back(name);
      }
    }
    std::ranges::sort(names);
    return names;
  }
  // Every mark in the data folder, held or not.
  std::vector<std::string> mark_files() const { return kerbonix::testing::mark_files_in(data()); }
  // A file in the photo store that no row names, written before the next start.
  void unnamed_store_file(const std::string& name) {
    fs::create_directories(store());
    write(store() / name);
    set_changed_at(store() / name, now_utc() - 1h);
  }

  std::shared_ptr<AppState> start() {
    kerbonix::testing::RecordingAppHandle app({.app_data_dir = data(), .resource_dir = temp_.path() / "app"});
    auto state = startup::initialize_database(app);
    EXPECT_TRUE(state) << state.error();
    return state ? *state : nullptr;
  }

  void execute(const std::string& sql) {
    auto pool = open_pool(data() / "kerbonix.db");
    ASSERT_TRUE(pool);
    auto conn = pool->acquire();
    ASSERT_TRUE(conn);
    auto done = (*conn)->exec(sql);
    ASSERT_TRUE(done) << done.error().message;
  }
  std::vector<std::string> query(const std::string& sql) {
    auto pool = open_pool(data() / "kerbonix.db");
    return pool ? lines(*pool, sql) : std::vector<std::string>{};
  }

  // A folder a ZIP import extracts into, named as the import names it, with
  // an extracted entry in it.
  fs::path zip_folder(const std::string& name_after_prefix) {
    auto temp = platform::private_temp_dir();
    EXPECT_TRUE(temp) << temp.error();
    const fs::path folder = *temp / ("zip-import-" + name_after_prefix);
    fs::create_directories(folder);
    write(folder / "entry-0.jpg");
    zip_folders_.push_back(folder);
    return folder;
  }

  kerbonix::testing::ScopedEnvironment env_{nullptr};
  // The ZIP folders lie in the private temporary folder, which start-ups of
  // other test processes clear too: their ages must read the same there.
  FakeClock clock_{std::chrono::system_clock::now()};
  TempDir temp_;
  std::vector<fs::path> zip_folders_;
};

TEST_F(EndedProcesses, TheNextStartClosesTheirJobsAndRemovesWhatNoRowNamesAndNoRunningProcessUses) {
  ASSERT_TRUE(start());
  const SystemTime before_start = now_utc() - 1h;
  const SystemTime after_start = now_utc() + 1h;

  execute(
      "INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, progress, created_at, updated_at, "
      "finished_at) VALUES "
      "('import', 'photo_import', 'photos', 'unassigned', 'running', 'importing_photos', 40, 'c', 'u', NULL),"
      "('analysis', 'kerboai', 'listing', 'l1', 'queued', 'queued', 0, 'c', 'u', NULL),"
      "('revise', 'revise', 'listing', 'l1', 'running', 'updating', 60, 'c', 'u', NULL),"
      "('end', 'end', 'listing', 'l1', 'running', 'ending', 50, 'c', 'u', NULL),"
      "('other', 'lookup', 'listing', 'l1', 'staged', 'looking_up', 10, 'c', 'u', NULL),"
      "('publish', 'publish', 'listing', 'l1', 'staged', 'staged', 0, 'c', 'u', NULL),"
      "('promotion', 'promotion', 'listing', 'l1', 'running', 'promotion_delay:30', 25, 'c', 'u', NULL),"
      "('done', 'photo_import', 'photos', 'unassigned', 'done', 'done', 100, 'c', 'u', 'f'),"
      "('canceled', 'photo_import', 'photos', 'unassigned', 'canceled', 'canceled', 10, 'c', 'u', 'f')");

  fs::create_directories(store());
  struct File {
    std::string name;
    SystemTime changed;
    bool kept;
  };
  const std::vector<File> files = {
      {"named.jpg", before_start, true},
      {"named.jpg.crop.bak", before_start, true},
      {"named-elsewhere.jpg", before_start, true},  // its row reaches the store through a link
      {"orphan.jpg", before_start, false},
      {"orphan.jpg.crop.bak", before_start, false},
      {"lost.jpg.crop.bak", before_start, false},
      {".orphan.jpg.5f0c3c1e-8f4e-4a59-9b0e-1c2d3e4f5a6b.tmp", before_start, false},
      {"written-after-the-start.jpg", after_start, true},
  };
  for (const File& f : files) {
    write(store() / f.name);
    set_changed_at(store() / f.name, f.changed);
  }
  execute("INSERT INTO photos (id, file_path, hash, order_index, created_at) VALUES "
          "('p1', '" + (store() / "named.jpg").string() + "', 'h', 0, 'c'),"
          "('p2', '/home/seller/linked-data/projects/default/photos/named-elsewhere.jpg', 'h', 1, 'c')");

  const std::string own = platform::current_process_tag();
  const std::string own_pid = own.substr(0, own.find('-'));
  struct Folder {
    std::string name_after_prefix;
    std::optional<SystemTime> changed;
    bool kept;
  };
  const std::vector<Folder> folders = {
      {own + "-" + unique_six(), std::nullopt, true},  // this process still runs
      {ended_process_tag() + "-" + unique_six(), std::nullopt, false},
      {own_pid + "-" + std::to_string(std::stoull(own.substr(own.find('-') + 1)) + 1) + "-" + unique_six(),
       std::nullopt, false},  // the pid, used again by a later process
      {unique_six(), now_utc() - 48h, false},  // an earlier build's, long untouched
      {unique_six(), now_utc() - 1h, true},    // an earlier build's, maybe still in use
      {"not-a-tag-" + unique_six(), now_utc() - 48h, true},
  };
  std::vector<fs::path> folder_paths;
  for (const Folder& f : folders) {
    folder_paths.push_back(zip_folder(f.name_after_prefix));
    if (f.changed) set_changed_at(folder_paths.back(), *f.changed);
  }

  ASSERT_TRUE(start());

  // Each kind says what to do; the stage and progress say where it stopped.
  // A promotion is the window's or resume's to carry on; a publish job whose
  // listing (here: none) no longer waits is closed too.
  EXPECT_EQ(query("SELECT id, status, stage, progress, error, finished_at IS NOT NULL FROM jobs ORDER BY id"),
            (std::vector<std::string>{
                "analysis|error|queued|0|Kerbonix stopped while this analysis ran. Analyze the listing's photos "
                "again to get its results.|1",
                "canceled|canceled|canceled|10|<null>|1",
                "done|done|done|100|<null>|1",
                "end|error|ending|50|Kerbonix stopped while this listing was being ended on eBay. Check the item on "
                "eBay and end it again if it is still live.|1",
                "import|error|importing_photos|40|Kerbonix stopped while this import ran. Its photos up to then are "
                "kept; import the rest again.|1",
                "other|error|looking_up|10|Kerbonix stopped while this job ran. Start it again.|1",
                "promotion|running|promotion_delay:30|25|<null>|0",
                "publish|error|staged|0|Kerbonix stopped while this listing was being published. Check the listing "
                "on eBay before you publish it again.|1",
                "revise|error|updating|60|Kerbonix stopped while this revision was sent to eBay. Your edits are "
                "saved; check the item on eBay and revise it again.|1",
            }));
  for (const File& f : files) EXPECT_EQ(fs::exists(store() / f.name), f.kept) << f.name;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    EXPECT_EQ(fs::exists(folder_paths[i]), folders[i].kept) << folder_paths[i];
  }
}

// An import's row reaches 100 only once every file of it was counted, its
// photo row written: one the crash stopped there has every photo in and is
// done, where importing "the rest" again would add each photo twice. One
// stopped before its end keeps the sentence; other kinds at 100 are not judged
// so.
TEST_F(EndedProcesses, AnImportStoppedAtItsEndIsDoneAndOneStoppedBeforeItKeepsItsSentence) {
  ASSERT_TRUE(start());
  execute(
      "INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, progress, created_at, updated_at, "
      "finished_at) VALUES "
      "('at-end', 'photo_import', 'listing', 'l1', 'running', 'importing_photos', 100, 'c', 'u', NULL),"
      "('near-end', 'photo_import', 'photos', 'unassigned', 'running', 'importing_photos', 99, 'c', 'u', NULL),"
      "('nothing-counted', 'photo_import', 'photos', 'unassigned', 'running', 'importing_photos', 0, 'c', 'u', NULL),"
      "('analysis-at-end', 'kerboai', 'listing', 'l1', 'running', 'saving', 100, 'c', 'u', NULL)");

  ASSERT_TRUE(start());

  const std::string sentence = "Kerbonix stopped while this import ran. Its photos up to then are kept; import the "
                               "rest again.";
  EXPECT_EQ(query("SELECT id, status, stage, progress, error, finished_at IS NOT NULL FROM jobs ORDER BY id"),
            (std::vector<std::string>{
                "analysis-at-end|error|saving|100|Kerbonix stopped while this analysis ran. Analyze the listing's "
                "photos again to get its results.|1",
                "at-end|done|done|100|<null>|1",
                "near-end|error|importing_photos|99|" + sentence + "|1",
                "nothing-counted|error|importing_photos|0|" + sentence + "|1",
            }));
}

// Two windows: the second start finds the first still running, whose jobs
// and fresh files are work in progress. Once the first has ended, the next
// start clears the files and closes the job the first left.
TEST_F(EndedProcesses, AStartBesideARunningProcessLeavesItsJobsAndFilesAlone) {
  auto running = start();
  ASSERT_TRUE(running);
  execute(
      "INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, progress, created_at, updated_at) "
      "VALUES ('import', 'photo_import', 'photos', 'unassigned', 'running', 'importing_photos', 40, 'c', 'u')");
  fs::create_directories(store());
  write(store() / "being-imported.jpg");
  set_changed_at(store() / "being-imported.jpg", now_utc() - 1h);

  ASSERT_TRUE(start());
  EXPECT_EQ(query("SELECT status FROM jobs"), std::vector<std::string>{"running"});
  EXPECT_TRUE(fs::exists(store() / "being-imported.jpg"));

  running.reset();
  ASSERT_TRUE(start());
  EXPECT_EQ(query("SELECT status FROM jobs"), std::vector<std::string>{"error"});
  EXPECT_FALSE(fs::exists(store() / "being-imported.jpg"));
}

// The photo store is looked through only where something may be half
// written in it. A process that closed its databases left nothing: a file put
// there by hand stays. One that ended without closing (its mark left, or kept
// because its end cut work short), an import left running, or a library that
// no process keeping marks worked on sends the next start alone through the
// store; the marks it tidied for go once it has, and the start after walks
// nothing again.
TEST_F(EndedProcesses, TheStoreIsTidiedOnlyAfterAnEndWithoutClosingOrAnImportLeftRunning) {
  enum class End { closed, cut_short, killed };
  struct Case {
    std::string what;
    End end;
    bool import_left_running;
    bool never_tidied_for_marks;
    bool tidied;
  };
  const std::vector<Case> cases = {
      {"closed", End::closed, false, false, false},
      {"killed", End::killed, false, false, true},
      {"closed with work cut short", End::cut_short, false, false, true},
      {"closed, an import left running", End::closed, true, false, true},
      {"closed, a library no start tidied for marks (an earlier build's)", End::closed, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data());
    auto earlier = start();
    ASSERT_TRUE(earlier);
    const std::string earlier_mark = earlier->process_mark->name();
    if (c.end == End::killed) {
      earlier.reset();
    } else {
      startup::close_databases(*earlier,
                               c.end == End::closed ? startup::WorkEnded::finished : startup::WorkEnded::cut_short);
      earlier.reset();
    }
    EXPECT_EQ(left_marks(), c.end == End::closed ? std::vector<std::string>{} : std::vector<std::string>{earlier_mark});
    if (c.import_left_running) {
      execute("INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, progress, created_at, "
              "updated_at) VALUES ('import', 'photo_import', 'photos', 'unassigned', 'running', 'importing_photos', "
              "40, 'c', 'u')");
    }
    if (c.never_tidied_for_marks) {
      execute("DELETE FROM schema_repairs WHERE repair = 'photo_store_tidied_for_process_marks_v1'");
    }
    unnamed_store_file("orphan.jpg");

    auto next = start();
    ASSERT_TRUE(next);
    EXPECT_EQ(fs::exists(store() / "orphan.jpg"), !c.tidied);
    EXPECT_EQ(left_marks(), std::vector<std::string>{});
    EXPECT_EQ(mark_files(), std::vector<std::string>{"kerbonix.db.process-" + next->process_mark->name()});
    startup::close_databases(*next);
    next.reset();
    EXPECT_EQ(mark_files(), std::vector<std::string>{}) << "a clean close leaves no mark";

    // Nothing is left to mend: the next start walks nothing.
    unnamed_store_file("left-by-hand.jpg");
    ASSERT_TRUE(start());
    EXPECT_TRUE(fs::exists(store() / "left-by-hand.jpg"));
  }
}

// A mark left while another process runs can't be mended by a start beside
// it, which keeps it; the next start alone tidies and removes it.
TEST_F(EndedProcesses, AMarkLeftBesideARunningProcessWaitsForAStartAlone) {
  auto running = start();
  ASSERT_TRUE(running);
  auto killed = start();
  ASSERT_TRUE(killed);
  ASSERT_FALSE(killed->started_alone);
  const std::string killed_mark = killed->process_mark->name();
  killed.reset();
  unnamed_store_file("orphan.jpg");

  auto beside = start();
  ASSERT_TRUE(beside);
  EXPECT_TRUE(fs::exists(store() / "orphan.jpg"));
  startup::close_databases(*beside);
  beside.reset();
  EXPECT_EQ(left_marks(), std::vector<std::string>{killed_mark});

  startup::close_databases(*running);
  running.reset();
  auto alone = start();
  ASSERT_TRUE(alone);
  EXPECT_FALSE(fs::exists(store() / "orphan.jpg"));
  EXPECT_EQ(left_marks(), std::vector<std::string>{});
}

// A start that takes the instance lock is alone only when no mark shows
// another process running: the lock's file removed or replaced by a copy
// while a process ran takes that process's hold with it, but not its mark.
// Held, or a copy made in this boot and namespace whose tag runs, the start
// is one beside it: it closes no job, tidies nothing, takes no claim up and
// removes no mark. A zombie's mark, or a copy made in another namespace, of
// another boot or by an earlier build, shows nothing, so the start is alone.
// Nothing sticks: once the process ended, the next start is alone and mends
// everything once.
TEST_F(EndedProcesses, AStartIsAloneOnlyWhenNoMarkShowsAnotherProcessRunningWhateverHappenedToTheLockFile) {
  enum class Other { in_process, child, zombie };
  enum class Disturbed { lock_removed, lock_copied, lock_and_mark_copied, mark_from_another_namespace,
                         mark_from_another_boot, mark_of_an_earlier_build, none };
  struct Case {
    std::string what;
    Other other;
    Disturbed disturbed;
    bool alone;
  };
  const std::vector<Case> cases = {
      {"a process whose lock file was removed", Other::in_process, Disturbed::lock_removed, false},
      {"a process whose lock file was replaced by a copy", Other::in_process, Disturbed::lock_copied, false},
      {"a process whose lock file and mark were replaced by copies", Other::child, Disturbed::lock_and_mark_copied,
       false},
      {"a zombie", Other::zombie, Disturbed::none, true},
      {"a copy of a running process's mark made in another namespace", Other::child,
       Disturbed::mark_from_another_namespace, true},
      {"a copy of a running process's mark made in another boot", Other::child, Disturbed::mark_from_another_boot,
       true},
      {"a copy of a running process's mark of an earlier build", Other::child, Disturbed::mark_of_an_earlier_build,
       true},
  };
  std::string this_boot;
  std::getline(std::ifstream("/proc/sys/kernel/random/boot_id"), this_boot);
  const fs::path lock = data() / "kerbonix.db.instance-lock";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data());
    auto first = start();
    ASSERT_TRUE(first);
    startup::close_databases(*first);
    first.reset();
    // The other process, then what it is in the middle of.
    std::shared_ptr<AppState> running;
    kerbonix::testing::MarkingChild child;
    std::string mark;
    if (c.other == Other::in_process) {
      running = start();
      ASSERT_TRUE(running);
      mark = running->process_mark->name();
    } else {
      child = kerbonix::testing::fork_marking_child(data(), c.other == Other::zombie
                                                                ? kerbonix::testing::MarkingChildEnd::ends_at_once
                                                                : kerbonix::testing::MarkingChildEnd::waits);
      ASSERT_FALSE(child.mark.empty());
      mark = child.mark;
    }
    execute("INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, progress, created_at, "
            "updated_at) VALUES ('import', 'photo_import', 'photos', 'unassigned', 'running', 'importing_photos', "
            "40, 'c', 'u')");
    execute("INSERT INTO listings (id, template_id, status, title, description, price, condition, "
            "item_specifics_json, created_at, updated_at) SELECT 'l1', id, 'publishing', 'T', '', 1, '', '{}', 'c', "
            "'u' FROM templates LIMIT 1");
    unnamed_store_file("orphan.jpg");

    execute("INSERT INTO publish_claims (listing_id, process_tag, claimed_at, process_mark) VALUES ('l1', '" +
            mark.substr(0, mark.find('-', mark.find('-') + 1)) + "', 'c', '" + mark + "')");
    const fs::path mark_file = data() / ("kerbonix.db.process-" + mark);
    const auto replace = [&](const fs::path& file, const std::optional<std::string>& contents) {
      const fs::path copy = temp_.path() / "copy";
      if (contents) {
        std::ofstream(copy, std::ios::binary) << *contents;
      } else {
        fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
      }
      fs::rename(copy, file);
    };
    switch (c.disturbed) {
      case Disturbed::lock_removed:
        fs::remove(lock);
        break;
      case Disturbed::lock_copied:
        replace(lock, std::nullopt);
        break;
      case Disturbed::lock_and_mark_copied:
        replace(lock, std::nullopt);
        replace(mark_file, std::nullopt);
        break;
      case Disturbed::mark_from_another_namespace:
        replace(mark_file, this_boot + "\npid:[1]\n");
        break;
      case Disturbed::mark_from_another_boot:
        replace(mark_file, "00000000-0000-4000-8000-000000000000\n");
        break;
      case Disturbed::mark_of_an_earlier_build:
        replace(mark_file, std::string());
        break;
      case Disturbed::none:
        break;
    }
    if (c.other != Other::in_process) fs::remove(lock);  // the child held none

    ::testing::internal::CaptureStderr();
    auto next = start();
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->started_alone, c.alone);
    EXPECT_EQ(query("SELECT status FROM jobs WHERE id = 'import'"),
              std::vector<std::string>{c.alone ? "error" : "running"});
    EXPECT_EQ(fs::exists(store() / "orphan.jpg"), !c.alone);
    EXPECT_EQ(next->publish_claims_left_at_start->size(), c.alone ? 1u : 0u);
    EXPECT_EQ(fs::exists(mark_file), !c.alone) << "a start beside removes no mark";
    EXPECT_EQ(said.find("the file of the instance lock said none does") != std::string::npos, !c.alone) << said;
    startup::close_databases(*next);
    next.reset();

    // Once that process has ended, the next start is alone and mends it all.
    if (running) {
      running.reset();  // killed: its mark stays, free
    } else {
      ::kill(child.pid, SIGKILL);
      ::waitpid(child.pid, nullptr, 0);
    }
    if (c.alone) continue;
    auto after = start();
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->started_alone);
    EXPECT_EQ(query("SELECT status FROM jobs WHERE id = 'import'"), std::vector<std::string>{"error"});
    EXPECT_FALSE(fs::exists(store() / "orphan.jpg"));
    EXPECT_EQ(after->publish_claims_left_at_start->size(), 1u);
    EXPECT_EQ(mark_files(), std::vector<std::string>{"kerbonix.db.process-" + after->process_mark->name()});
    startup::close_databases(*after);
  }
}

// A start alone knows that no process holds any mark. Every publish claim in
// flight is kept as an ended process's for the resume, whatever it names: a
// mark left, a mark gone (whatever tag beside it), a tag of an earlier
// build's claim that a running process took again, or an entry named like a
// mark that is no mark file (never opened, never waited on). What is named
// like a mark goes, what was no mark file said once; the next start finds
// nothing to say or mend.
TEST_F(EndedProcesses, AStartAloneTakesEveryClaimAsEndedAndClearsWhatIsNamedLikeAMarkThenTheNextSaysNothing) {
  auto killed = start();
  ASSERT_TRUE(killed);
  const std::string killed_mark = killed->process_mark->name();
  killed.reset();
  const fs::path target = temp_.path() / "kept.txt";
  write(target);
  const auto mark_path = [&](const std::string& name) { return data() / ("kerbonix.db.process-" + name); };
  const std::string link_mark = "12-345-" + std::string(32, 'a');
  const std::string folder_mark = "12-345-" + std::string(32, 'b');
  const std::string fifo_mark = "12-345-" + std::string(32, 'c');
  ASSERT_EQ(::symlink(target.c_str(), mark_path(link_mark).c_str()), 0);
  ASSERT_EQ(::mkdir(mark_path(folder_mark).c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(mark_path(fifo_mark).c_str(), 0600), 0);
  const std::string running = kerbonix::testing::running_process_tag(::getppid());

  struct Claim {
    std::string what;
    std::string tag;
    std::optional<std::string> mark;
  };
  const std::vector<Claim> claims = {
      {"mark left", ended_process_tag(), killed_mark},
      {"mark a link", ended_process_tag(), link_mark},
      {"mark a folder", ended_process_tag(), folder_mark},
      {"mark a FIFO", ended_process_tag(), fifo_mark},
      {"mark gone, tag of a running process", running, "12-345-" + std::string(32, 'd')},
      {"earlier build's claim, tag of a running process", running, std::nullopt},
  };
  for (std::size_t i = 0; i < claims.size(); ++i) {
    const std::string id = "l" + std::to_string(i);
    execute("INSERT INTO listings (id, template_id, status, title, description, price, condition, "
            "item_specifics_json, created_at, updated_at) SELECT '" + id + "', id, 'publishing', 'T', '', 1, '', "
            "'{}', 'c', 'u' FROM templates LIMIT 1");
    execute("INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, progress, created_at, "
            "updated_at) VALUES ('job-" + id + "', 'publish', 'listing', '" + id + "', 'running', 'publishing', 85, "
            "'c', 'u')");
    execute("INSERT INTO publish_claims (listing_id, process_tag, claimed_at, process_mark) VALUES ('" + id + "', '" +
            claims[i].tag + "', 'c', " + (claims[i].mark ? "'" + *claims[i].mark + "'" : std::string("NULL")) + ")");
  }
  unnamed_store_file("orphan.jpg");

  ::testing::internal::CaptureStderr();
  auto alone = start();
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(alone);
  std::vector<PublishClaim> expected;
  for (std::size_t i = 0; i < claims.size(); ++i) {
    expected.push_back(PublishClaim{"l" + std::to_string(i), claims[i].tag, claims[i].mark});
  }
  std::vector<PublishClaim> found = *alone->publish_claims_left_at_start;
  std::ranges::sort(found, {}, &PublishClaim::listing_id);
  EXPECT_EQ(found, expected);
  EXPECT_EQ(query("SELECT count(*) FROM listings WHERE status = 'publishing'"), std::vector<std::string>{"6"})
      << "the resume stages them, not the start";
  EXPECT_FALSE(fs::exists(store() / "orphan.jpg")) << "a mark was left: the store is tidied";
  EXPECT_EQ(mark_files(), std::vector<std::string>{"kerbonix.db.process-" + alone->process_mark->name()});
  EXPECT_TRUE(fs::exists(target)) << "a link is never followed";
  for (const std::string& name : {link_mark, folder_mark, fifo_mark}) EXPECT_NE(said.find(name), std::string::npos) << said;
  EXPECT_EQ(said.find("could not be read"), std::string::npos) << said;
  startup::close_databases(*alone);
  alone.reset();

  unnamed_store_file("left-by-hand.jpg");
  ::testing::internal::CaptureStderr();
  auto next = start();
  const std::string said_next = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(next);
  EXPECT_EQ(said_next.find("mark"), std::string::npos) << said_next;
  EXPECT_EQ(next->publish_claims_left_at_start->size(), claims.size()) << "still in flight, still ended";
  EXPECT_TRUE(fs::exists(store() / "left-by-hand.jpg")) << "nothing was left to mend";
}

// An entry named like a mark that is no mark file was no process's mark:
// it calls for no walk of the photo store, and a start alone removes it
// anyway. One it can't remove (a folder with something in it) stays with
// its contents and is named once, by the first start alone; the starts after
// say nothing of it and walk nothing for it. Once it has gone, its memory
// goes too: an entry put there again under that name is named again.
TEST_F(EndedProcesses, AnEntryNamedLikeAMarkThatIsNoMarkFileCallsForNoTidyAndIsNamedOnceWhenItStays) {
  const auto closed_start = [&](std::string* said = nullptr) {
    if (said) ::testing::internal::CaptureStderr();
    auto state = start();
    if (said) *said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(state);
    ASSERT_TRUE(state->started_alone);
    startup::close_databases(*state);
  };
  closed_start();
  const fs::path folder = data() / ("kerbonix.db.process-12-345-" + std::string(32, 'b'));
  const fs::path fifo = data() / ("kerbonix.db.process-12-345-" + std::string(32, 'c'));
  ASSERT_TRUE(fs::create_directory(folder));
  write(folder / "kept.jpg");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  unnamed_store_file("orphan.jpg");

  std::string said;
  closed_start(&said);
  EXPECT_TRUE(fs::exists(store() / "orphan.jpg")) << "no mark was left: the store is not walked";
  EXPECT_FALSE(fs::exists(fs::symlink_status(fifo))) << "what is no mark file goes without a walk";
  EXPECT_TRUE(fs::exists(folder / "kept.jpg"));
  EXPECT_NE(said.find(fifo.filename().string() + " (a named pipe)"), std::string::npos) << said;
  EXPECT_NE(said.find("The mark " + folder.string() + " was left: Directory not empty. Remove it by hand while "
                      "Kerbonix is closed."),
            std::string::npos)
      << said;
  EXPECT_EQ(query("SELECT name FROM mark_entries_reported"), std::vector<std::string>{"12-345-" + std::string(32, 'b')});

  for (int again = 0; again < 2; ++again) {
    SCOPED_TRACE(again);
    closed_start(&said);
    EXPECT_EQ(said.find("mark"), std::string::npos) << said;
    EXPECT_TRUE(fs::exists(store() / "orphan.jpg")) << "nothing calls for a walk";
    EXPECT_TRUE(fs::exists(folder / "kept.jpg"));
  }

  fs::remove_all(folder);
  closed_start(&said);
  EXPECT_EQ(said.find("mark"), std::string::npos) << said;
  EXPECT_EQ(query("SELECT count(*) FROM mark_entries_reported"), std::vector<std::string>{"0"});
  ASSERT_TRUE(fs::create_directory(folder));
  write(folder / "kept.jpg");
  closed_start(&said);
  EXPECT_NE(said.find("The mark " + folder.string() + " was left"), std::string::npos) << said;
  EXPECT_TRUE(fs::exists(store() / "orphan.jpg"));
}

// A mark left beside an entry that can't be removed: the mark calls for the
// walk once, and goes; the entry stays, named once, and calls for no walk
// at later starts.
TEST_F(EndedProcesses, AMarkLeftBesideAnEntryThatStaysHasOneStartTidyAndTheNextWalkNothing) {
  auto killed = start();
  ASSERT_TRUE(killed);
  const std::string killed_mark = killed->process_mark->name();
  killed.reset();
  const fs::path folder = data() / ("kerbonix.db.process-12-345-" + std::string(32, 'b'));
  ASSERT_TRUE(fs::create_directory(folder));
  write(folder / "kept.jpg");
  unnamed_store_file("orphan.jpg");

  ::testing::internal::CaptureStderr();
  auto alone = start();
  std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(alone);
  EXPECT_FALSE(fs::exists(store() / "orphan.jpg")) << "a mark was left: the store is walked";
  EXPECT_EQ(left_marks(), std::vector<std::string>{"12-345-" + std::string(32, 'b')});
  EXPECT_NE(said.find(folder.string() + " was left"), std::string::npos) << said;
  startup::close_databases(*alone);
  alone.reset();

  unnamed_store_file("left-by-hand.jpg");
  ::testing::internal::CaptureStderr();
  auto next = start();
  said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(next);
  EXPECT_EQ(said.find("mark"), std::string::npos) << said;
  EXPECT_TRUE(fs::exists(store() / "left-by-hand.jpg")) << "nothing was left to mend";
  EXPECT_TRUE(fs::exists(folder / "kept.jpg"));
}

}  // namespace
}  // namespace kerbonix::db::testing
