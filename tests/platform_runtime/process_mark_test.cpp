// A process's mark on a library, as another process sees it: held while its
// process runs, gone once it was cleared, left with its lock free when its
// process was killed; only a left mark is listed and removed. A start that
// found the instance lock free still sees another process running by its
// mark: held, or a copy made in this boot and namespace whose tag runs.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/process_mark.hpp"
#include "platform/process_tag.hpp"
#include "support/marking_child.hpp"
#include "support/process_tags.hpp"

namespace kerbonix::platform {
namespace {

namespace fs = std::filesystem;
namespace support = kerbonix::testing;

class ProcessMarks : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "kerbonix-marks-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
  }
  void TearDown() override {
    for (const pid_t child : children_) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path folder() const { return root_; }

  // A process that makes its mark and then waits to be killed, clearing the
  // mark first when `clears`; answers the mark's name once it is made.
  std::string other_process_marks(bool clears) {
    const support::MarkingChild child = support::fork_marking_child(
        folder(), clears ? support::MarkingChildEnd::clears_and_waits : support::MarkingChildEnd::waits);
    children_.push_back(child.pid);
    return child.mark;
  }
  // A process that makes its mark and ends at once, left a zombie until it
  // is waited for (kill_children); answers the mark's name and its pid.
  std::pair<std::string, pid_t> zombie_marks() {
    const support::MarkingChild child = support::fork_marking_child(folder(), support::MarkingChildEnd::ends_at_once);
    children_.push_back(child.pid);
    return {child.mark, child.pid};
  }
  void kill_children() {
    for (const pid_t child : children_) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    children_.clear();
  }
  std::optional<MarkState> state(const std::string& name) {
    auto answer = process_mark_held(folder(), name);
    EXPECT_TRUE(answer) << answer.error().message;
    return answer ? std::optional<MarkState>(*answer) : std::nullopt;
  }
  bool held(const std::string& name) { return state(name) == MarkState::held; }
  MarksFound found(const fs::path& where) {
    auto answer = read_marks(where);
    EXPECT_TRUE(answer) << answer.error().message;
    return answer ? *answer : MarksFound{};
  }
  std::vector<EntryLeft> left_entries() {
    const MarksFound marks = found(folder());
    EXPECT_EQ(marks.running, std::nullopt);
    return marks.left;
  }
  std::vector<std::string> left() {
    std::vector<std::string> names;
    for (EntryLeft& entry : left_entries()) names.push_back(std::move(entry.name));
    return names;
  }

  // A child of the test that made a PID namespace and forked its first
  // process, which reads this /proc: that process ran `report`, wrote what it
  // answered, and waits to be killed (end_namespace). `made` is false where
  // no namespace can be made here.
  struct InNamespace {
    bool made = false;
    std::string said;
    pid_t here = -1;   // the namespace's first process, as this /proc numbers it
    pid_t child = -1;  // the test's child, which waits for it
  };
  InNamespace in_a_namespace_of_its_own(const std::function<std::string()>& report) {
    constexpr int kNoNamespaceMade = 3;
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pipe_fds[0]);
      if (::unshare(CLONE_NEWPID) != 0) ::_exit(kNoNamespaceMade);
      const pid_t inner = ::fork();
      if (inner == 0) {
        const std::string said = report();
        if (::write(pipe_fds[1], said.data(), said.size()) != static_cast<ssize_t>(said.size())) ::_exit(1);
        ::close(pipe_fds[1]);
        for (;;) ::pause();
      }
      ::close(pipe_fds[1]);
      ::waitpid(inner, nullptr, 0);
      ::_exit(0);
    }
    ::close(pipe_fds[1]);
    InNamespace in{.made = true, .child = child};
    char buffer[128];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
      in.said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    in.here = support::child_of(child);
    if (in.here > 0) children_.push_back(in.here);
    children_.push_back(child);
    if (in.here <= 0) {
      int status = 0;
      ::waitpid(child, &status, 0);
      std::erase(children_, child);
      in.made = !(WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespaceMade);
    }
    return in;
  }
  void end_namespace(const InNamespace& in) {
    ::kill(in.here, SIGKILL);
    ::waitpid(in.child, nullptr, 0);  // it ends once it has waited for the namespace's first process
    std::erase(children_, in.here);
    std::erase(children_, in.child);
  }

  fs::path root_;
  std::vector<pid_t> children_;
};

constexpr const char* kNoNamespace =
    "This machine can't make a PID namespace here (unshare needs root), so a process in one can't be tried.";

TEST_F(ProcessMarks, AMarkIsHeldWhileItsProcessRunsGoneOnceClearedAndLeftWhenItsProcessIsKilled) {
  EXPECT_EQ(left(), std::vector<std::string>{});

  const std::string running = other_process_marks(/*clears=*/false);
  const std::string cleared = other_process_marks(/*clears=*/true);
  ASSERT_TRUE(is_process_mark_name(running)) << running;
  ASSERT_TRUE(is_process_mark_name(cleared)) << cleared;
  EXPECT_TRUE(running.starts_with(std::to_string(children_[0]) + "-")) << running;
  EXPECT_TRUE(held(running));
  EXPECT_EQ(state(cleared), MarkState::gone);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1)
      << "only the running process's mark is there";
  const MarksFound beside = found(folder());
  EXPECT_EQ(beside.running, running) << "a held mark is a process that runs";
  EXPECT_EQ(beside.left, std::vector<EntryLeft>{});
  // Looking does not take the lock from its process.
  EXPECT_TRUE(held(running));

  // This process's own mark is held too, seen through another open of it.
  auto own = ProcessMark::create(folder());
  ASSERT_TRUE(own) << own.error().message;
  EXPECT_TRUE(own->name().starts_with(current_process_tag() + "-")) << own->name();
  EXPECT_TRUE(held(own->name()));
  remove_marks(folder(), {running, own->name()});
  EXPECT_TRUE(held(running)) << "a held mark is never removed";
  EXPECT_TRUE(held(own->name()));

  // A mark let go without its clear (a process that did not close) is left.
  const std::string own_name = own->name();
  own = ProcessMark::create(folder());
  ASSERT_TRUE(own);
  EXPECT_NE(own->name(), own_name) << "every mark has a name of its own";
  own->clear();

  kill_children();
  EXPECT_EQ(state(running), MarkState::free);
  std::vector<EntryLeft> expected = {{.name = running, .may_be_mark = true}, {.name = own_name, .may_be_mark = true}};
  std::ranges::sort(expected, {}, &EntryLeft::name);
  EXPECT_EQ(left_entries(), expected);
  remove_marks(folder(), left());
  EXPECT_EQ(left(), std::vector<std::string>{});
  EXPECT_EQ(state(running), MarkState::gone);
}

// A mark records the boot and the PID namespace it was made in, and a copy
// keeps both: the copy of a running process's mark (a restore, a sync tool
// writing files anew) has lost the lock but still names this boot, where a
// mark left by another boot is sure to have ended, whatever process its tag
// names now. One of another namespace can't be judged by its tag here. A mark
// with no boot recorded (an earlier build's, or a write cut short) says
// neither.
TEST_F(ProcessMarks, AFreeMarkTellsWhetherItWasMadeInAnotherBootOrNamespace) {
  std::string this_boot;
  std::getline(std::ifstream("/proc/sys/kernel/random/boot_id"), this_boot);
  ASSERT_EQ(this_boot.size(), 36u) << this_boot;
  const std::string other_boot = "00000000-0000-4000-8000-000000000000";
  ASSERT_NE(this_boot, other_boot);
  const auto file_of = [&](const std::string& name) { return folder() / ("kerbonix.db.process-" + name); };

  const std::string space = fs::read_symlink("/proc/self/ns/pid").string();
  ASSERT_TRUE(space.starts_with("pid:[")) << space;
  const std::string running = other_process_marks(/*clears=*/false);
  std::ifstream written(file_of(running), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>()),
            this_boot + "\n" + space + "\n");
  ASSERT_TRUE(held(running));
  fs::copy_file(file_of(running), folder() / "copy");
  fs::rename(folder() / "copy", file_of(running));
  EXPECT_EQ(state(running), MarkState::free) << "a copy has no lock but keeps its boot";

  struct Case {
    std::string what;
    std::string contents;
    MarkState state;
  };
  const std::vector<Case> cases = {
      {"this boot", this_boot + "\n", MarkState::free},
      {"another boot", other_boot + "\n", MarkState::free_from_another_boot},
      {"another boot, no newline", other_boot, MarkState::free_from_another_boot},
      {"another boot, then more than is read", other_boot + "\n" + std::string(4096, 'x'),
       MarkState::free_from_another_boot},
      {"no boot recorded", "", MarkState::free},
      {"a boot cut short", other_boot.substr(0, 20), MarkState::free},
      {"no boot id", "not a boot\n", MarkState::free},
      {"this boot and namespace", this_boot + "\n" + space + "\n", MarkState::free},
      {"this boot, another namespace", this_boot + "\npid:[1]\n", MarkState::free_from_another_namespace},
      {"this boot, another namespace, no newline", this_boot + "\npid:[1]", MarkState::free_from_another_namespace},
      {"another boot and namespace", other_boot + "\npid:[1]\n", MarkState::free_from_another_boot},
      {"no boot, another namespace", "\npid:[1]\n", MarkState::free_from_another_namespace},
      {"this boot, no namespace in the second line", this_boot + "\npid:[x]\n", MarkState::free},
      {"this boot, a namespace cut short", this_boot + "\npid:[12", MarkState::free},
      {"this boot, a namespace named by where it stands from another", this_boot + "\npid:[1]^1\n",
       MarkState::free_from_another_namespace},
      {"this boot, no level after the namespace", this_boot + "\npid:[1]^\n", MarkState::free},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const std::string name = fmt::format("12-345-{:032x}", i);
    std::ofstream(file_of(name), std::ios::binary) << cases[i].contents;
    EXPECT_EQ(state(name), cases[i].state);
  }
}

// A process in a PID namespace of its own that reads this /proc (a sandbox
// that mounted none of its own) is pid 1 inside, which names another process
// here. Its tag is what this /proc shows of it, where every lookup of the tag
// reads, and its mark records this /proc's namespace: once it is killed, its
// mark is one left, as any killed process's.
TEST_F(ProcessMarks, AProcessInANamespaceOfItsOwnThatReadsThisProcIsTaggedAsThisProcShowsIt) {
  std::string this_boot;
  std::getline(std::ifstream("/proc/sys/kernel/random/boot_id"), this_boot);
  const std::string space = fs::read_symlink("/proc/self/ns/pid").string();
  const InNamespace first = in_a_namespace_of_its_own([&] {
    static std::optional<ProcessMark> kept;  // held until the process is killed
    auto mark = ProcessMark::create(folder());
    if (!mark) return std::string();
    kept.emplace(std::move(*mark));
    return std::to_string(::getpid()) + " " + kept->name();
  });
  if (!first.made) GTEST_SKIP() << kNoNamespace;
  ASSERT_FALSE(first.said.empty()) << "the process in the namespace made no mark";
  const std::string inner_pid = first.said.substr(0, first.said.find(' '));
  const std::string mark = first.said.substr(first.said.find(' ') + 1);
  const std::string tag = mark.substr(0, mark.find('-', mark.find('-') + 1));
  EXPECT_EQ(inner_pid, "1");
  EXPECT_EQ(tag, support::running_process_tag(first.here)) << "the tag names the process as this /proc shows it";
  std::ifstream written(folder() / ("kerbonix.db.process-" + mark), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>()),
            this_boot + "\n" + space + "\n")
      << "the mark records the namespace of this /proc";

  end_namespace(first);
  EXPECT_EQ(state(mark), MarkState::free);
  EXPECT_EQ(left(), std::vector<std::string>{mark}) << "its tag names no process that runs";
}

// Such a process that may read no process of this /proc's namespace (they
// are all another user's) names it by where it stands from its own: its own
// namespace, one level below. Only a process of that same namespace, reading
// this same /proc, names it alike.
TEST_F(ProcessMarks, AProcessThatCanReadNoProcessOfTheNamespaceOfItsProcNamesItFromItsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "Only root can make a process of another user here.";
  const InNamespace first = in_a_namespace_of_its_own([] {
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) return std::string();
    return current_tag_namespace().value_or("<none>");
  });
  if (!first.made) GTEST_SKIP() << kNoNamespace;
  ASSERT_FALSE(first.said.empty()) << "the process in the namespace could not become another user";
  const std::string own = fs::read_symlink(fs::path("/proc") / std::to_string(first.here) / "ns" / "pid").string();
  EXPECT_NE(own, fs::read_symlink("/proc/self/ns/pid").string());
  EXPECT_EQ(first.said, own + "^1");
  end_namespace(first);
}

// What a start that found the instance lock free reads in the marks: another
// process runs when its mark is held, or when a free mark made in this boot
// and namespace (a copy of a running process's, made by a restore or a sync
// tool) names by its tag a process that runs. A zombie has ended, and a mark
// of another boot or namespace, or one of an earlier build (no boot
// recorded), shows nothing: a start beside them is alone and finds them left.
TEST_F(ProcessMarks, AStartSeesAnotherProcessRunningByItsMarkWhateverItsTagOrBoot) {
  std::string this_boot;
  std::getline(std::ifstream("/proc/sys/kernel/random/boot_id"), this_boot);
  const std::string space = fs::read_symlink("/proc/self/ns/pid").string();
  const std::string running = other_process_marks(/*clears=*/false);
  const auto [zombie, zombie_pid] = zombie_marks();
  ASSERT_TRUE(is_process_mark_name(zombie)) << zombie;
  EXPECT_EQ(tagged_process_runs(zombie.substr(0, zombie.find('-', zombie.find('-') + 1))), false)
      << "a zombie does not run";
  EXPECT_EQ(tagged_process_runs(running.substr(0, running.find('-', running.find('-') + 1))), true);
  const auto file_of = [&](const fs::path& where, const std::string& name) {
    return where / ("kerbonix.db.process-" + name);
  };
  std::string running_copy;
  {
    std::ifstream in(file_of(folder(), running), std::ios::binary);
    running_copy.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string other_boot = "00000000-0000-4000-8000-000000000000";
  const std::string own_tag_name = current_process_tag() + "-" + std::string(32, 'e');

  struct Case {
    std::string what;
    std::string name;
    std::optional<std::string> contents;  // none: the running process's own mark, held
    bool shows_running;
  };
  const std::vector<Case> cases = {
      {"its mark, held", running, std::nullopt, true},
      {"a copy of it", running, running_copy, true},
      {"a copy of it, this boot and no namespace (the build before)", running, this_boot + "\n", true},
      {"a copy of it from another namespace", running, this_boot + "\npid:[1]\n", false},
      {"a copy of it from another boot", running, other_boot + "\n" + space + "\n", false},
      {"a copy of it of an earlier build, no boot recorded", running, "", false},
      {"a zombie's mark", zombie, running_copy, false},
      {"a mark of this process's tag, let go", own_tag_name, running_copy, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const fs::path where = folder() / ("case-" + std::to_string(i));
    fs::create_directory(where);
    if (cases[i].contents) {
      std::ofstream(file_of(where, cases[i].name), std::ios::binary) << *cases[i].contents;
    } else {
      fs::create_hard_link(file_of(folder(), running), file_of(where, cases[i].name));
    }
    const MarksFound marks = found(where);
    if (cases[i].shows_running) {
      EXPECT_EQ(marks.running, cases[i].name);
      EXPECT_EQ(marks.left, std::vector<EntryLeft>{});
    } else {
      EXPECT_EQ(marks.running, std::nullopt);
      EXPECT_EQ(marks.left, (std::vector<EntryLeft>{{.name = cases[i].name, .may_be_mark = true}}));
    }
  }
  // The zombie's own mark, beside nothing else: left, as once it is reaped.
  fs::remove(file_of(folder(), running));
  EXPECT_EQ(left(), std::vector<std::string>{zombie});
  EXPECT_EQ(::waitpid(zombie_pid, nullptr, WNOHANG), zombie_pid) << "still a zombie until here";
  std::erase(children_, zombie_pid);
}

TEST_F(ProcessMarks, OnlyAMarksNameIsLookedUp) {
  const std::string digits(32, 'a');
  struct Case {
    std::string name;
    bool mark;
  };
  const std::vector<Case> cases = {
      {"12-345-" + digits, true},
      {"12-345-" + std::string(31, 'a'), false},
      {"12-345-" + std::string(33, 'a'), false},
      {"12-345-" + std::string(32, 'A'), false},
      {"12-345", false},
      {"-345-" + digits, false},
      {"12--" + digits, false},
      {"x2-345-" + digits, false},
      {"../12-345-" + digits, false},
      {"12-345-" + digits + "/..", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_process_mark_name(c.name), c.mark);
    auto held = process_mark_held(folder(), c.name);
    EXPECT_EQ(held.has_value(), c.mark) << "a name of no mark is not looked up";
    if (held) {
      EXPECT_EQ(*held, MarkState::gone);
    }
  }
  // Files beside the marks that are not marks are neither listed nor removed.
  const std::vector<std::string> others = {"kerbonix.db", "kerbonix.db.process-notes.txt",
                                           "kerbonix.db.process-12-345-" + std::string(31, 'a')};
  for (const std::string& name : others) {
    std::FILE* file = std::fopen((folder() / name).c_str(), "w");
    ASSERT_TRUE(file) << name;
    std::fclose(file);
  }
  EXPECT_EQ(left(), std::vector<std::string>{});
  remove_marks(folder(), {"notes.txt", "../notes.txt", "12-345-" + std::string(31, 'a')});
  for (const std::string& name : others) EXPECT_TRUE(fs::exists(folder() / name)) << name;
}

// What else is named like a mark (put there by hand, or by another tool) is
// never followed, and only a regular file is opened, never waiting: a FIFO
// holds whoever opens it until a writer comes. A claim's look at such an entry
// answers that it can't be tested; a start alone lists it as left and removes
// it, saying once what it was; what a link points to stays.
TEST_F(ProcessMarks, WhatIsNamedLikeAMarkButIsNoMarkFileIsNeverOpenedAndGoesOnAStartAlone) {
  const fs::path target = folder() / "target.txt";
  std::fclose(std::fopen(target.c_str(), "w"));
  const fs::path fifo_target = folder() / "target.fifo";
  ASSERT_EQ(::mkfifo(fifo_target.c_str(), 0600), 0);
  struct Case {
    std::string what;
    std::function<int(const fs::path&)> make;
  };
  std::vector<Case> cases = {
      {"a FIFO", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600); }},
      {"a link to a FIFO", [&](const fs::path& p) { return ::symlink(fifo_target.c_str(), p.c_str()); }},
      {"a link to a file", [&](const fs::path& p) { return ::symlink(target.c_str(), p.c_str()); }},
      {"a link to nothing", [&](const fs::path& p) { return ::symlink((folder() / "none").c_str(), p.c_str()); }},
      {"a folder", [](const fs::path& p) { return ::mkdir(p.c_str(), 0700); }},
  };
  // Root opens a file whatever its mode: there it is a mark with its lock free.
  if (::geteuid() != 0) {
    cases.push_back({"a file that can't be read", [](const fs::path& p) {
                       std::fclose(std::fopen(p.c_str(), "w"));
                       return ::chmod(p.c_str(), 0);
                     }});
  }
  std::vector<std::string> names;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    names.push_back("12-345-" + std::string(31, 'a') + std::to_string(i));
    ASSERT_EQ(cases[i].make(folder() / ("kerbonix.db.process-" + names.back())), 0) << cases[i].what;
  }

  // First in a child that the alarm ends if anything waits.
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(10);
    for (const std::string& name : names) (void)process_mark_held(folder(), name);
    (void)read_marks(folder());
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a look at the entries waited";

  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    auto looked = process_mark_held(folder(), names[i]);
    EXPECT_FALSE(looked) << "an entry that is no mark file can't be tested";
  }
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(left(), sorted);
  for (const EntryLeft& entry : left_entries()) {
    EXPECT_EQ(entry.may_be_mark, entry.name == names.back() && ::geteuid() != 0)
        << entry.name << ": only a file that can't be opened may be a mark";
  }

  ::testing::internal::CaptureStderr();
  const std::vector<std::string> stayed = remove_marks(folder(), left());
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(stayed, std::vector<std::string>{});
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("Removed from the data folder entries named like a process's mark"), std::string::npos) << said;
  for (const std::string& name : names) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder() / ("kerbonix.db.process-" + name)))) << name;
  }
  // The line names the first five and counts the rest.
  for (std::size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(said.find(sorted[i]) != std::string::npos, i < 5) << i;
  if (sorted.size() > 5) {
    EXPECT_NE(said.find(" and 1 more."), std::string::npos) << said;
  }
  EXPECT_TRUE(fs::exists(target)) << "a link is never followed";
  EXPECT_TRUE(fs::exists(fs::symlink_status(fifo_target)));
  EXPECT_EQ(left(), std::vector<std::string>{});

  ::testing::internal::CaptureStderr();
  remove_marks(folder(), left());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "nothing is left to say";
}

// Thousands of odd entries make two short lines, not one of hundreds of
// kilobytes: each names the first five in name order and counts the rest. An
// entry that can't be removed (a folder with something in it) stays with its
// contents and is answered, and one named before is not named again.
TEST_F(ProcessMarks, TheLinesOfWhatWasRemovedOrLeftNameTheFirstFiveAndCountTheRest) {
  const auto file_of = [&](const std::string& name) { return folder() / ("kerbonix.db.process-" + name); };
  std::vector<std::string> fifos;
  for (int i = 0; i < 1005; ++i) {
    fifos.push_back(fmt::format("12-345-{:032x}", i));
    ASSERT_EQ(::mkfifo(file_of(fifos.back()).c_str(), 0600), 0);
  }
  std::vector<std::string> folders;
  for (int i = 0; i < 7; ++i) {
    folders.push_back(fmt::format("12-346-{:032x}", i));
    fs::create_directory(file_of(folders.back()));
    std::ofstream(file_of(folders.back()) / "kept.txt") << "kept";
  }
  const auto lines_of = [](const std::string& said) {
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = said.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(said.substr(at, end - at));
    }
    return lines;
  };
  const auto names_first = [](const std::string& line, const std::vector<std::string>& names, std::size_t count) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(line.find(names[i]) != std::string::npos, i < count) << names[i] << " in " << line;
    }
  };

  ::testing::internal::CaptureStderr();
  std::vector<std::string> stayed = remove_marks(folder(), left());
  std::vector<std::string> lines = lines_of(::testing::internal::GetCapturedStderr());
  EXPECT_EQ(stayed, folders);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_LT(lines[0].size() + lines[1].size(), 2000u);
  EXPECT_NE(lines[0].find("Removed from the data folder entries named like a process's mark"), std::string::npos)
      << lines[0];
  EXPECT_TRUE(lines[0].ends_with(fifos[4] + " (a named pipe) and 1,000 more.")) << lines[0];
  names_first(lines[0], fifos, 5);
  EXPECT_NE(lines[1].find("7 entries named like a process's mark were left in " + folder().string()),
            std::string::npos)
      << lines[1];
  EXPECT_NE(lines[1].find(" and 2 more. Remove them by hand while Kerbonix is closed."), std::string::npos) << lines[1];
  names_first(lines[1], folders, 5);
  for (const std::string& name : folders) EXPECT_TRUE(fs::exists(file_of(name) / "kept.txt")) << name;
  EXPECT_EQ(left(), folders);

  // Named before: the others only; all named before: nothing to say.
  ::testing::internal::CaptureStderr();
  stayed = remove_marks(folder(), left(), {folders.begin(), folders.begin() + 6});
  lines = lines_of(::testing::internal::GetCapturedStderr());
  EXPECT_EQ(stayed, folders);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("The mark " + file_of(folders[6]).string() + " was left: Directory not empty. Remove it by "
                          "hand while Kerbonix is closed."),
            std::string::npos)
      << lines[0];
  ::testing::internal::CaptureStderr();
  stayed = remove_marks(folder(), left(), {folders.begin(), folders.end()});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(stayed, folders);
}

}  // namespace
}  // namespace kerbonix::platform
