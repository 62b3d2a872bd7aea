// Work a killed program left marked active, at the next start of the built
// program: `serve` carries a promotion on from where the kill stopped it and
// creates its ad once; `invoke` leaves publishing and promotion for their
// commands and says how many wait, and sends nothing a `serve` beside it
// sends, in its PID namespace or another, whatever happened to the serve's
// mark or the instance lock's file, but takes up what a killed process left,
// a zombie or a dead namespace's; a killed import's job is closed with its
// sentence, but only by a start that finds no other process on the data
// folder, and a serve's import loses nothing to a start beside it; only the
// mark a killed process left has the next start tidy.

#include <sched.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.hpp"
#include "durability/durability_fixture.hpp"
#include "support/marking_child.hpp"
#include "support/process_tags.hpp"
#include "support/spin_wait.hpp"

namespace kerbonix::testing {
namespace interrupted_work_test_detail {

using namespace durability_detail;
using namespace std::chrono_literals;

// A `serve` run through it has a PID namespace of its own.
const std::vector<std::string> kUnshare = {"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", "--kill-child"};
constexpr const char* kNoNamespaces =
    "This machine can't make a PID namespace here (`unshare --pid --fork --mount-proc` failed: it needs root or user "
    "namespaces), so a serve in another namespace can't be tried.";

// One of the CPUs this process may use (a container's CPU set may leave out
// CPU 0), for a process that should have one core: the last, which the
// system's own work uses least.
// Empty where the affinity can't be read.
std::string one_cpu_of_ours() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return "";
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
    if (CPU_ISSET(cpu, &allowed)) return std::to_string(cpu);
  }
  return "";
}

constexpr const char* kImportSentence =
    "Kerbonix stopped while this import ran. Its photos up to then are kept; import the rest again.";

class InterruptedWork : public DurabilityFixture {
 protected:
  InterruptedWork() : DurabilityFixture("kerbonix-interrupted") {}

  struct Served {
    pid_t pid = -1;
    int port = 0;
    std::string token;
  };
  // `serve` started and listening; its stderr goes to `err_name`.
  Served serve(const std::string& err_name) {
    std::string line;
    Served s;
    s.pid = start_reading_first_line({"serve", "--port", "0"}, line, err_name);
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, std::regex(R"(.*http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}))")))
        << line << read_file(root_ / err_name);
    if (m.size() == 3) {
      s.port = std::stoi(m[1]);
      s.token = m[2];
    }
    return s;
  }
  Json post(const Served& s, const std::string& command, const Json& args) {
    httplib::Client http("127.0.0.1", s.port);
    http.set_read_timeout(60, 0);
    auto answer = http.Post(("/invoke/" + command).c_str(), {{"X-Kerbonix-Token", s.token}}, args.dump(),
                            "application/json");
    EXPECT_TRUE(answer) << command;
    return answer ? Json::parse(answer->body, nullptr, false) : Json();
  }
  static void kill_now(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }

  // Polls the database until the query reads `expected` (the program writes it).
  bool reads_soon(const std::string& sql, const std::string& expected) {
    return spin_until([&] {
      if (text(sql) == expected) return true;
      std::this_thread::sleep_for(5ms);
      return false;
    });
  }

  std::string promotion_job(const std::string& listing_id) {
    return text("SELECT status || '|' || stage FROM jobs WHERE job_type = 'promotion' AND entity_id = '" + listing_id +
                "'");
  }
  std::size_t ads_created() const { return ebay_.marketing_requests(FakeEbay::campaign_route("G1", "ad")).size(); }

  // 120 photos of a camera's size in the folder `shoot`, each file its own
  // (bytes after the image's end): a serve on one core (on_one_cpu) imports
  // them one at a time, long enough for the test to act while it does.
  std::vector<std::string> camera_photos(const std::string& shoot) {
    std::vector<std::string> files;
    const std::string photo = encode(solid_image(3000, 2000, {120, 40, 90}), platform::ImageFormat::jpeg);
    for (int i = 0; i < 120; ++i) {
      const fs::path file = root_ / shoot / fmt::format("p{}.jpg", i);
      fs::create_directories(file.parent_path());
      write_bytes(file, photo + fmt::format("{} photo {}", shoot, i));
      files.push_back(file.string());
    }
    return files;
  }
  // A launcher that keeps its program on one of this process's CPUs; empty
  // where they can't be read.
  static std::vector<std::string> on_one_cpu() {
    const std::string cpu = one_cpu_of_ours();
    if (cpu.empty()) return {};
    return {"/usr/bin/taskset", "-c", cpu};
  }

  // The marks in the data folder, by file name.
  std::vector<std::string> marks() const { return mark_files_in(data_dir()); }

  // A listing `invoke` was publishing, killed once eBay had its add (which
  // lists 110001) and while it held the answer. With `zombie` the killed
  // process is not waited for: it stays a zombie, its pid there.
  std::string kill_a_publish_in_flight(pid_t* zombie = nullptr) {
    const std::string id = clone(publish_seed_, 1, "Brass lamp tok1", "A brass desk lamp. tok1");
    ebay_.script_trading("AddFixedPriceItem",
                         {{FakeEbay::added_item_answer("AddFixedPriceItem", "110001"), std::chrono::seconds(3)}});
    int out = ::open((root_ / "publish-stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = start({"invoke", "publish_listing_now", Json{{"id", id}}.dump()}, out, "publish-stderr");
    ::close(out);
    EXPECT_TRUE(spin_until([&] { return ebay_.trading_requests("AddFixedPriceItem").size() == 1; }))
        << read_file(root_ / "publish-stderr");
    if (!zombie) {
      kill_now(pid);
      return id;
    }
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(spin_until([&] { return is_zombie(pid); }));
    *zombie = pid;
    return id;
  }

  // What happens to the serve's mark while its add is out: nothing; taken
  // from the data folder (by hand, or a cleaning tool); or replaced by a copy
  // of itself (a restore, a sync tool writing files anew), a new file of the
  // same name and contents whose lock nobody holds.
  enum class MarkDisturbed { untouched, removed, copied };
  // The same for the file of the instance lock every process holds shared.
  enum class LockFile { untouched, removed, copied };

  // Replaces `file` by a copy of itself: a new file of the same name and
  // contents, whose lock nobody holds.
  void replace_by_a_copy(const fs::path& file) {
    const fs::path copy = root_ / "copy";
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    fs::rename(copy, file);
  }
  void disturb_lock_file(LockFile lock) {
    const fs::path file = data_dir() / "kerbonix.db.instance-lock";
    if (lock == LockFile::removed) ASSERT_TRUE(fs::remove(file));
    if (lock == LockFile::copied) replace_by_a_copy(file);
  }

  // A `serve` (started through launcher_, then cleared) whose worker is
  // sending the publish of a new listing: eBay has its add, which lists
  // 110001, and holds the answer for three seconds.
  struct Sending {
    Served served;
    std::string id;
  };
  Sending serve_sending_a_publish() {
    Sending sending;
    sending.id = clone(publish_seed_, 1, "Brass lamp tok1", "A brass desk lamp. tok1");
    ebay_.script_trading("AddFixedPriceItem",
                         {{FakeEbay::added_item_answer("AddFixedPriceItem", "110001"), std::chrono::seconds(3)}});
    sending.served = serve("serve-stderr");
    launcher_.clear();
    EXPECT_FALSE(sending.served.token.empty());
    EXPECT_TRUE(post(sending.served, "publish_listing_now", Json{{"id", sending.id}}).value("ok", false));
    EXPECT_TRUE(spin_until([&] { return ebay_.trading_requests("AddFixedPriceItem").size() == 1; }))
        << read_file(root_ / "serve-stderr");
    return sending;
  }

  // A `serve` (started through launcher_) whose worker is sending a publish,
  // and `invoke resume_publish_worker` beside it: the publish is the serve's
  // alone, one verify, one add, one registration, the item it listed.
  void expect_resume_beside_a_serve_sends_nothing(MarkDisturbed mark = MarkDisturbed::untouched,
                                                  LockFile lock = LockFile::untouched) {
    prepare();
    if (HasFatalFailure()) return;
    const auto [served, id] = serve_sending_a_publish();
    if (HasFailure()) return;
    if (mark != MarkDisturbed::untouched) {
      std::vector<fs::path> found;
      for (const auto& entry : fs::directory_iterator(data_dir())) {
        if (entry.path().filename().string().starts_with("kerbonix.db.process-")) found.push_back(entry.path());
      }
      ASSERT_EQ(found.size(), 1u);
      if (mark == MarkDisturbed::removed) {
        ASSERT_TRUE(fs::remove(found[0]));
      } else {
        replace_by_a_copy(found[0]);
      }
    }
    disturb_lock_file(lock);

    const Outcome resumed = run({"invoke", "resume_publish_worker", "{}"});
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(resumed.err.find("unfinished"), std::string::npos) << resumed.err;
    // The invoke's own worker is done once it returns; serve's registers last.
    EXPECT_TRUE(spin_until([&] { return !registry_.register_requests().empty(); }, 20s))
        << read_file(root_ / "serve-stderr");
    kill_now(served.pid);

    EXPECT_EQ(text("SELECT status || '|' || ebay_item_id FROM listings WHERE id = '" + id + "'"), "published|110001");
    EXPECT_EQ(ebay_.trading_requests("VerifyAddFixedPriceItem").size(), 1u);
    EXPECT_EQ(ebay_.trading_requests("AddFixedPriceItem").size(), 1u);
    EXPECT_EQ(registry_.register_requests().size(), 1u);
    EXPECT_EQ(ebay_.listed_items().size(), 1u);
  }
};

// Killed in the 30 seconds a new listing waits before its promotion: the next
// `invoke` leaves the job and says it waits; the next `serve` counts the wait
// as done (the clock is moved past it) and creates the campaign and the ad
// once, under the same job; a later start finds nothing left to do.
TEST_F(InterruptedWork, APromotionKilledInItsWaitIsTakenUpByTheNextServeAndCreatesItsAdOnce) {
  prepare();
  if (HasFatalFailure()) return;
  const std::string id = clone(publish_seed_, 1, "Brass lamp tok1", "A brass desk lamp. tok1");
  exec("UPDATE listings SET ebay_promotion_general_enabled = 1, ebay_promotion_general_rate = 5, "
       "ebay_promotion_general_ad_rate_strategy = 'FIXED' WHERE id = '" + id + "'");
  ebay_.script_trading("AddFixedPriceItem", FakeEbay::added_item_answer("AddFixedPriceItem", "110001"));
  ebay_.script_eligibility(FakeEbay::eligibility_answer(
      Json::array({Json{{"programType", "PROMOTED_LISTINGS_STANDARD"}, {"status", "ELIGIBLE"}}})));
  ebay_.script_marketing(std::string(FakeEbay::kCampaignsRoute), FakeEbay::created_answer("/ad_campaign/G1"));
  ebay_.script_marketing(FakeEbay::campaign_route("G1", "ad"), FakeEbay::created_answer("/ad/GA1"));

  const Served first = serve("first-stderr");
  ASSERT_FALSE(first.token.empty());
  EXPECT_TRUE(post(first, "publish_listing_now", Json{{"id", id}}).value("ok", false));
  ASSERT_TRUE(reads_soon("SELECT status FROM listings WHERE id = '" + id + "'", "published"))
      << read_file(root_ / "first-stderr");
  ASSERT_TRUE(reads_soon("SELECT stage FROM jobs WHERE job_type = 'promotion' AND entity_id = '" + id + "'",
                         "promotion_delay:30"));
  kill_now(first.pid);
  const std::size_t calls_before = ebay_.promotion_calls().size();
  ASSERT_EQ(ads_created(), 0u);
  const std::string job_id = text("SELECT id FROM jobs WHERE job_type = 'promotion'");
  const std::string left = text("SELECT status || '|' || stage || '|' || updated_at FROM jobs WHERE id = '" + job_id + "'");

  // `invoke` leaves it for retry_promotion_now, and says so.
  const Outcome listed = run({"invoke", "list_jobs", "{}"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.err.find("Kerbonix stopped earlier with 0 publishes and 1 promotion unfinished. They wait: run "
                            "resume_publish_worker to publish, and retry_promotion_now with each listing's id to "
                            "promote."),
            std::string::npos)
      << listed.err;
  EXPECT_EQ(text("SELECT status || '|' || stage || '|' || updated_at FROM jobs WHERE id = '" + job_id + "'"), left);
  EXPECT_EQ(ebay_.promotion_calls().size(), calls_before);

  // The wait began a minute ago.
  exec("UPDATE jobs SET updated_at = '" + format_timestamp_rfc3339(now_utc() - 60s) + "' WHERE id = '" + job_id + "'");
  const Served second = serve("second-stderr");
  ASSERT_TRUE(reads_soon("SELECT status || '|' || stage FROM jobs WHERE id = '" + job_id + "'", "done|done"))
      << promotion_job(id) << "\n" << read_file(root_ / "second-stderr");
  stop(second.pid);
  EXPECT_EQ(text("SELECT count(*) FROM jobs WHERE job_type = 'promotion'"), "1");
  EXPECT_EQ(ads_created(), 1u);
  EXPECT_EQ(ebay_.marketing_requests(FakeEbay::kCampaignsRoute).size(), 1u);
  EXPECT_EQ(text("SELECT ebay_promotion_general_campaign_id || '|' || ebay_promotion_general_ad_id FROM listings "
                 "WHERE id = '" + id + "'"),
            "G1|GA1");

  // Nothing is left for a later start.
  const Served third = serve("third-stderr");
  stop(third.pid);
  EXPECT_EQ(ads_created(), 1u);
  EXPECT_EQ(text("SELECT count(*) FROM jobs WHERE status IN ('staged', 'queued', 'running')"), "0");
}

// A publish killed while eBay holds its Add answer: `invoke` leaves the
// listing and its job for resume_publish_worker and says one publish waits;
// the next `serve` resumes it, as that command would.
TEST_F(InterruptedWork, AKilledPublishWaitsThroughInvokeAndTheNextServeResumesIt) {
  prepare();
  if (HasFatalFailure()) return;
  const std::string id = kill_a_publish_in_flight();
  if (HasFatalFailure()) return;
  const std::string left_sql = "SELECT l.status || '|' || j.status || '|' || j.stage || '|' || j.updated_at FROM "
                               "listings l JOIN jobs j ON j.entity_id = l.id AND j.job_type = 'publish' WHERE l.id = '" +
                               id + "'";
  const std::string left = text(left_sql);
  ASSERT_EQ(left.rfind("publishing|running|publishing|", 0), 0u) << left;

  const Outcome listed = run({"invoke", "list_listings", "{}"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.err.find("Kerbonix stopped earlier with 1 publish and 0 promotions unfinished."), std::string::npos)
      << listed.err;
  EXPECT_EQ(text(left_sql), left);
  EXPECT_EQ(ebay_.trading_requests("AddFixedPriceItem").size(), 1u);

  ebay_.script_trading("AddFixedPriceItem", FakeEbay::added_item_answer("AddFixedPriceItem", "110001"));
  const Served served = serve("serve-stderr");
  EXPECT_TRUE(reads_soon("SELECT status || '|' || ebay_item_id FROM listings WHERE id = '" + id + "'",
                         "published|110001"))
      << read_file(root_ / "serve-stderr");
  EXPECT_TRUE(reads_soon("SELECT status FROM jobs WHERE job_type = 'publish' AND entity_id = '" + id + "'", "done"));
  stop(served.pid);
  // eBay took the first add: the resumed verify is refused as its repeat.
  EXPECT_EQ(ebay_.trading_requests("AddFixedPriceItem").size(), 1u);
  EXPECT_EQ(ebay_.trading_requests("VerifyAddFixedPriceItem").size(), 2u);
}

// A publish killed in flight whose mark was then replaced by a FIFO of its
// name (by hand, or another tool): the next start, alone, never waits on it,
// takes the claim as an ended process's and the entry away, saying so once;
// the resume sends the publish again under its UUID, which ends on the item
// eBay listed. The start after says nothing of marks.
TEST_F(InterruptedWork, AKilledPublishWhoseMarkIsNoMarkFileIsTakenUpByTheNextStartAlone) {
  prepare();
  if (HasFatalFailure()) return;
  const std::string id = kill_a_publish_in_flight();
  if (HasFatalFailure()) return;
  const std::string mark = text("SELECT process_mark FROM publish_claims WHERE listing_id = '" + id + "'");
  const fs::path mark_file = data_dir() / ("kerbonix.db.process-" + mark);
  ASSERT_TRUE(fs::remove(mark_file)) << mark_file;
  ASSERT_EQ(::mkfifo(mark_file.c_str(), 0600), 0);

  const Outcome resumed = run({"invoke", "resume_publish_worker", "{}"});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(text("SELECT status || '|' || ebay_item_id FROM listings WHERE id = '" + id + "'"), "published|110001");
  EXPECT_EQ(ebay_.trading_requests("AddFixedPriceItem").size(), 1u);
  EXPECT_EQ(ebay_.listed_items().size(), 1u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(mark_file)));
  EXPECT_NE(resumed.err.find(mark + " (a named pipe)"), std::string::npos) << resumed.err;
  EXPECT_EQ(resumed.err.find("could not be read"), std::string::npos) << resumed.err;

  const Outcome next = run({"invoke", "list_jobs", "{}"});
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.err.find("mark"), std::string::npos) << next.err;
}

// A resume run beside a `serve` whose worker is sending a publish leaves that
// publish to it: one verify, one add, one registration, the item it listed.
TEST_F(InterruptedWork, AResumeBesideAServeResendsNothingTheServeIsSending) {
  expect_resume_beside_a_serve_sends_nothing();
}

// The same when the serve's mark was removed while its add is out: a mark
// that is gone says nothing sure beside a running process, and the claim's
// tag names the serve, which runs.
TEST_F(InterruptedWork, AResumeBesideAServeWhoseMarkWasRemovedResendsNothing) {
  expect_resume_beside_a_serve_sends_nothing(MarkDisturbed::removed);
}

// The same when the serve's mark was replaced by a copy of itself while its
// add is out: the copy's lock is free, but it was made in this boot and the
// claim's tag names the serve, which runs.
TEST_F(InterruptedWork, AResumeBesideAServeWhoseMarkWasReplacedByACopyResendsNothing) {
  expect_resume_beside_a_serve_sends_nothing(MarkDisturbed::copied);
}

// The same beside a `serve` in a PID namespace of its own (a sandbox or a
// container sharing the data folder), whose pid names no process here, or
// another one: the lock of its mark says it runs.
TEST_F(InterruptedWork, AResumeBesideAServeInAnotherPidNamespaceResendsNothing) {
  if (!runs(kUnshare, {"/bin/true"})) GTEST_SKIP() << kNoNamespaces;
  launcher_ = kUnshare;
  expect_resume_beside_a_serve_sends_nothing();
}

// The same when the file of the instance lock was removed (a cleaning tool)
// or replaced by a copy (a restore, a sync tool) while the add is out, which
// takes the serve's hold on it away, and when the serve's mark was copied
// too: the resume's start still sees the serve by its mark, so it is no start
// alone and leaves the claim to the serve.
TEST_F(InterruptedWork, AResumeBesideAServeWhoseLockFileWasRemovedResendsNothing) {
  expect_resume_beside_a_serve_sends_nothing(MarkDisturbed::untouched, LockFile::removed);
}
TEST_F(InterruptedWork, AResumeBesideAServeWhoseLockFileWasReplacedByACopyResendsNothing) {
  expect_resume_beside_a_serve_sends_nothing(MarkDisturbed::untouched, LockFile::copied);
}
TEST_F(InterruptedWork, AResumeBesideAServeWhoseLockFileAndMarkWereReplacedByCopiesResendsNothing) {
  expect_resume_beside_a_serve_sends_nothing(MarkDisturbed::copied, LockFile::copied);
}

// The same beside a `serve` in a PID namespace of its own whose mark was
// replaced by a copy: the copy records the serve's namespace, where its tag
// means something, so the resume outside can't judge it by its tag and leaves
// the claim to it.
TEST_F(InterruptedWork, AResumeBesideAServeInAnotherPidNamespaceWhoseMarkWasCopiedResendsNothing) {
  if (!runs(kUnshare, {"/bin/true"})) GTEST_SKIP() << kNoNamespaces;
  launcher_ = kUnshare;
  expect_resume_beside_a_serve_sends_nothing(MarkDisturbed::copied);
}

// A publish by `invoke` killed in its add and not yet waited for by its
// parent (a zombie, still in /proc under its pid and start) has ended: a
// resume beside a running `serve` takes its claim up at once and sends the
// publish again under its UUID, which ends on the item eBay listed.
TEST_F(InterruptedWork, AResumeBesideAServeTakesUpAKilledPublishWhoseProcessIsAZombie) {
  prepare();
  if (HasFatalFailure()) return;
  const Served served = serve("serve-stderr");
  ASSERT_FALSE(served.token.empty());
  pid_t zombie = -1;
  const std::string id = kill_a_publish_in_flight(&zombie);
  if (HasFatalFailure()) return;
  ASSERT_EQ(text("SELECT status FROM listings WHERE id = '" + id + "'"), "publishing");

  const Outcome resumed = run({"invoke", "resume_publish_worker", "{}"});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_TRUE(is_zombie(zombie)) << "the resume ran while the killed process was a zombie";
  ::waitpid(zombie, nullptr, 0);
  EXPECT_EQ(text("SELECT status || '|' || ebay_item_id FROM listings WHERE id = '" + id + "'"), "published|110001")
      << resumed.err;
  stop(served.pid);
  EXPECT_EQ(ebay_.trading_requests("VerifyAddFixedPriceItem").size(), 2u);
  EXPECT_EQ(ebay_.trading_requests("AddFixedPriceItem").size(), 1u);
  EXPECT_EQ(ebay_.listed_items().size(), 1u);
}

// A `serve` in a PID namespace of its own killed while its add is out leaves
// its mark free, recording that namespace: that holds up nothing. The next
// start is alone, takes the claim up and sends the publish again under its
// UUID, which ends on the item eBay listed; the start after has nothing left.
TEST_F(InterruptedWork, AKilledServeInAnotherPidNamespaceIsTakenUpByTheNextStartAlone) {
  if (!runs(kUnshare, {"/bin/true"})) GTEST_SKIP() << kNoNamespaces;
  prepare();
  if (HasFatalFailure()) return;
  launcher_ = kUnshare;
  const auto [served, id] = serve_sending_a_publish();
  if (HasFailure()) return;
  const std::string mark = text("SELECT process_mark FROM publish_claims WHERE listing_id = '" + id + "'");
  kill_now(served.pid);  // unshare, and with it the namespace's serve
  const fs::path mark_file = data_dir() / ("kerbonix.db.process-" + mark);
  ASSERT_TRUE(spin_until([&] {
    const int fd = ::open(mark_file.c_str(), O_RDONLY | O_CLOEXEC);
    const bool free = fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    return free;
  }, 20s));

  const Outcome resumed = run({"invoke", "resume_publish_worker", "{}"});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_NE(resumed.err.find("Kerbonix stopped earlier with 1 publish"), std::string::npos) << resumed.err;
  EXPECT_EQ(text("SELECT status || '|' || ebay_item_id FROM listings WHERE id = '" + id + "'"), "published|110001")
      << resumed.err;
  EXPECT_EQ(ebay_.trading_requests("AddFixedPriceItem").size(), 1u);
  EXPECT_EQ(ebay_.listed_items().size(), 1u);
  EXPECT_FALSE(fs::exists(mark_file)) << "the start alone removed the mark it mended";
  const Outcome next = run({"invoke", "list_jobs", "{}"});
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.err.find("unfinished"), std::string::npos) << next.err;
}

// An import a running `serve` is in the middle of, and a start beside it
// after the file of the instance lock was removed or replaced by a copy: the
// start sees the serve by its mark, closes no job and tidies nothing, so no
// photo loses its file and the serve's import carries on to its end.
TEST_F(InterruptedWork, AStartBesideAServeImportingWhoseLockFileWasRemovedOrCopiedTidiesNothing) {
  start_data_folder_at(cloud_.base_url());
  for (const LockFile lock : {LockFile::removed, LockFile::copied}) {
    SCOPED_TRACE(lock == LockFile::removed ? "removed" : "copied");
    const std::string id = create_default_listing();
    ASSERT_FALSE(id.empty()) << stderr_text();
    // Photos of a camera's size, so the import is still under way when the
    // start beside comes.
    const std::vector<std::string> files = camera_photos("shoot-" + std::to_string(static_cast<int>(lock)));
    launcher_ = on_one_cpu();
    ASSERT_FALSE(launcher_.empty()) << "the CPUs this process may use can't be read";
    const Served served = serve("serve-stderr");
    launcher_.clear();
    ASSERT_FALSE(served.token.empty());
    Json imported;
    std::thread importing([&] {
      imported = post(served, "import_photos_to_listing", Json{{"listingId", id}, {"paths", files}});
    });
    const std::string photos_sql = "SELECT count(*) FROM photos WHERE listing_id = '" + id + "'";
    EXPECT_TRUE(spin_until([&] { return text(photos_sql) != "0"; })) << read_file(root_ / "serve-stderr");
    disturb_lock_file(lock);
    const Outcome beside = run({"invoke", "list_jobs", "{}"});
    const std::string import_job = text("SELECT status FROM jobs WHERE job_type = 'photo_import' AND entity_id = '" +
                                        id + "'");
    const std::string imported_then = text(photos_sql);
    importing.join();
    EXPECT_NE(imported_then, "120") << "the import ended before the start beside it";
    stop(served.pid);

    EXPECT_EQ(beside.status, 0) << beside.err;
    EXPECT_EQ(beside.err.find("photos: removing"), std::string::npos) << beside.err;
    EXPECT_NE(beside.err.find("the file of the instance lock said none does"), std::string::npos) << beside.err;
    EXPECT_NE(import_job, "error") << "a start beside closed the serve's import";
    EXPECT_TRUE(imported.value("ok", false)) << imported.dump();
    EXPECT_EQ(text(photos_sql), "120");
    for (const std::string& file : lines(db_path(), "SELECT file_path FROM photos WHERE listing_id = '" + id + "'")) {
      EXPECT_TRUE(fs::exists(file)) << file << " lost its file";
    }
  }
}

// Each face that ends cleanly (`invoke`, the page's exit through it, `serve`
// on SIGTERM) takes its mark with it, so the next start walks nothing: a file
// left in the photo store by hand stays. A `serve` killed leaves its mark, and
// the next start, alone, removes that file and the mark.
TEST_F(InterruptedWork, ACleanEndLeavesNoMarkAndAKilledServesMarkHasTheNextStartTidy) {
  start_data_folder_at(cloud_.base_url());
  const fs::path store = data_dir() / "projects" / "default" / "photos";
  fs::create_directories(store);
  write_bytes(store / "left-by-hand.jpg", "jpeg");
  const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(store / "left-by-hand.jpg", an_hour_ago);

  EXPECT_EQ(run({"invoke", "list_jobs", "{}"}).status, 0);
  EXPECT_EQ(marks(), std::vector<std::string>{});
  EXPECT_EQ(run({"invoke", "plugin:process|exit", "{}"}).status, 0);
  EXPECT_EQ(marks(), std::vector<std::string>{});
  const Served stopped = serve("stopped-stderr");
  ASSERT_FALSE(stopped.token.empty());
  EXPECT_EQ(marks().size(), 1u);
  const int status = stop(stopped.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(root_ / "stopped-stderr");
  EXPECT_EQ(marks(), std::vector<std::string>{});
  EXPECT_EQ(run({"invoke", "list_jobs", "{}"}).status, 0);
  EXPECT_TRUE(fs::exists(store / "left-by-hand.jpg")) << "a start after clean ends walks nothing";

  const Served killed = serve("killed-stderr");
  ASSERT_FALSE(killed.token.empty());
  kill_now(killed.pid);
  EXPECT_EQ(marks().size(), 1u);
  EXPECT_EQ(run({"invoke", "list_jobs", "{}"}).status, 0);
  EXPECT_FALSE(fs::exists(store / "left-by-hand.jpg"));
  EXPECT_EQ(marks(), std::vector<std::string>{});
}

// An import killed midway: while another process runs on the data folder,
// starts leave its job as the kill left it; the first start alone closes it
// with its sentence, keeping the photos it had imported.
TEST_F(InterruptedWork, AKilledImportIsClosedWithItsSentenceOnlyByAStartThatIsAlone) {
  start_data_folder_at(cloud_.base_url());
  const std::string id = create_default_listing();
  ASSERT_FALSE(id.empty()) << stderr_text();
  std::vector<std::string> files;
  for (int i = 0; i < 40; ++i) {
    const fs::path file = root_ / "shoot" / fmt::format("p{}.jpg", i);
    fs::create_directories(file.parent_path());
    write_bytes(file, encode(solid_image(640, 480, {static_cast<std::uint8_t>(i * 5), 40, 90}),
                             platform::ImageFormat::jpeg));
    files.push_back(file.string());
  }

  // Another process holds the data folder from before the import on.
  const Served other = serve("other-stderr");
  ASSERT_FALSE(other.token.empty());
  int out = ::open((root_ / "import-stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = start({"invoke", "import_photos_to_listing", Json{{"listingId", id}, {"paths", files}}.dump()},
                          out, "import-stderr");
  ::close(out);
  ASSERT_TRUE(spin_until([&] { return text("SELECT count(*) FROM photos WHERE listing_id = '" + id + "'") != "0"; }))
      << read_file(root_ / "import-stderr");
  kill_now(pid);
  const std::string job_sql = "SELECT status || '|' || stage || '|' || coalesce(error, '-') FROM jobs WHERE "
                              "job_type = 'photo_import' AND entity_id = '" + id + "'";
  ASSERT_EQ(text(job_sql), "running|importing_photos|-") << "the import ended before the kill";
  const std::string photos = text("SELECT count(*) FROM photos WHERE listing_id = '" + id + "'");

  const Outcome beside = run({"invoke", "list_jobs", "{}"});
  ASSERT_EQ(beside.status, 0) << beside.err;
  EXPECT_EQ(text(job_sql), "running|importing_photos|-");

  stop(other.pid);
  const Outcome alone = run({"invoke", "list_jobs", "{}"});
  ASSERT_EQ(alone.status, 0) << alone.err;
  EXPECT_EQ(text(job_sql), std::string("error|importing_photos|") + kImportSentence);
  EXPECT_EQ(text("SELECT count(*) FROM photos WHERE listing_id = '" + id + "'"), photos);
  const Json jobs = Json::parse(alone.out, nullptr, false);
  ASSERT_TRUE(jobs.is_array() && !jobs.empty()) << alone.out;
  EXPECT_EQ(jobs[0].value("error", ""), kImportSentence);
}


// A sandbox that made a PID namespace of its own but mounted no /proc of its
// own, so it reads this one. Its first process sets the namespace's next pid
// to this test's own and then sleeps: the first program started in it has,
// inside, the pid of a process that runs outside. What `launcher` starts runs
// in the namespace; the sandbox ends with the object.
class SandboxSeeingThisProc {
 public:
  SandboxSeeingThisProc() {
    std::vector<std::string> argv = {"/usr/bin/unshare", "--pid", "--fork", "--kill-child", "/bin/sh", "-c",
                                     "echo \"$1\" > /proc/sys/kernel/ns_last_pid; exec sleep 600", "sh",
                                     std::to_string(::getpid() - 1)};
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    if (posix_spawn(&unshare_, cargv[0], nullptr, nullptr, cargv.data(), environ) != 0) return;
    pid_t first = -1;
    // Ready once the first process sleeps, the next pid set.
    spin_until([&] {
      first = child_of(unshare_);
      std::ifstream comm("/proc/" + std::to_string(first) + "/comm");
      std::string name;
      return first > 0 && std::getline(comm, name) && name == "sleep";
    }, 20s);
    if (first <= 0) return;
    launcher = {"/usr/bin/nsenter", "--target", std::to_string(first), "--pid", "--"};
  }
  ~SandboxSeeingThisProc() {
    if (unshare_ <= 0) return;
    ::kill(unshare_, SIGKILL);
    ::waitpid(unshare_, nullptr, 0);
  }
  SandboxSeeingThisProc(const SandboxSeeingThisProc&) = delete;
  SandboxSeeingThisProc& operator=(const SandboxSeeingThisProc&) = delete;

  std::vector<std::string> launcher;  // empty: the sandbox could not be made

 private:
  pid_t unshare_ = -1;
};

// A `serve` in such a sandbox killed midway through an import leaves its
// mark, whose tag is read in the /proc the sandbox sees. The next start in
// the same sandbox finds that the tag names no process that runs (though the
// pid the serve had inside names one outside): it is alone, closes the
// import's job with its sentence, keeps the photos imported and removes the
// mark.
TEST_F(InterruptedWork, AServeKilledInASandboxThatSeesThisProcIsTakenUpByTheNextStartThere) {
  if (!runs({"/usr/bin/unshare", "--pid", "--fork"}, {"/bin/true"})) GTEST_SKIP() << kNoNamespaces;
  {
    // Tried in a sandbox of its own: what runs first in the test's sandbox is its serve.
    const SandboxSeeingThisProc tried;
    if (tried.launcher.empty() || !runs(tried.launcher, {"/bin/true"})) {
      GTEST_SKIP() << "This machine can't start a program in a PID namespace made here (nsenter --pid failed: it "
                      "needs root), so a serve in a sandbox can't be tried.";
    }
  }
  const SandboxSeeingThisProc sandbox;
  ASSERT_FALSE(sandbox.launcher.empty());
  start_data_folder_at(cloud_.base_url());
  const std::string id = create_default_listing();
  ASSERT_FALSE(id.empty()) << stderr_text();
  const std::vector<std::string> files = camera_photos("sandbox-shoot");
  launcher_ = sandbox.launcher;
  const std::vector<std::string> one_cpu = on_one_cpu();
  ASSERT_FALSE(one_cpu.empty()) << "the CPUs this process may use can't be read";
  launcher_.insert(launcher_.end(), one_cpu.begin(), one_cpu.end());
  const Served served = serve("serve-stderr");
  ASSERT_FALSE(served.token.empty());
  const pid_t serving = child_of(served.pid);  // nsenter's child, the serve
  ASSERT_GT(serving, 0);
  std::thread importing([&] {
    httplib::Client http("127.0.0.1", served.port);
    http.set_read_timeout(60, 0);
    http.Post("/invoke/import_photos_to_listing", {{"X-Kerbonix-Token", served.token}},
              Json{{"listingId", id}, {"paths", files}}.dump(), "application/json");
  });
  const std::string photos_sql = "SELECT count(*) FROM photos WHERE listing_id = '" + id + "'";
  EXPECT_TRUE(spin_until([&] { return text(photos_sql) != "0"; })) << read_file(root_ / "serve-stderr");
  ::kill(serving, SIGKILL);
  ::waitpid(served.pid, nullptr, 0);
  importing.join();
  const std::string job_sql = "SELECT status || '|' || stage || '|' || coalesce(error, '-') FROM jobs WHERE "
                              "job_type = 'photo_import' AND entity_id = '" + id + "'";
  ASSERT_EQ(text(job_sql), "running|importing_photos|-") << "the import ended before the kill";
  const std::string photos = text(photos_sql);
  ASSERT_EQ(marks().size(), 1u) << "the killed serve left its mark";

  launcher_ = sandbox.launcher;
  const Outcome next = run({"invoke", "list_jobs", "{}"});
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.err.find("Another Kerbonix process runs"), std::string::npos) << next.err;
  EXPECT_EQ(text(job_sql), std::string("error|importing_photos|") + kImportSentence) << next.err;
  EXPECT_EQ(text(photos_sql), photos);
  EXPECT_EQ(marks(), std::vector<std::string>{}) << "the start alone removed the killed serve's mark";
}

}  // namespace interrupted_work_test_detail
}  // namespace kerbonix::testing
