// A process's mark on a library, as another process sees it: held while its
// process runs, gone once it was cleared, left with its lock free when its
// process was killed; only a left mark is listed and removed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "platform/process_mark.hpp"
#include "platform/process_tag.hpp"

namespace kerbonix::platform {
namespace {

namespace fs = std::filesystem;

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
    int pipe_fds[2];
    EXPECT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pipe_fds[0]);
      auto mark = ProcessMark::create(folder());
      if (!mark) ::_exit(1);
      if (clears) mark->clear();
      const std::string& name = mark->name();
      if (::write(pipe_fds[1], name.data(), name.size()) != static_cast<ssize_t>(name.size())) ::_exit(1);
      ::close(pipe_fds[1]);
      for (;;) ::pause();
    }
    children_.push_back(child);
    ::close(pipe_fds[1]);
    std::string name;
    char buffer[128];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) name.append(buffer, n);
    ::close(pipe_fds[0]);
    return name;
  }
  void kill_children() {
    for (const pid_t child : children_) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    children_.clear();
  }
  bool held(const std::string& name) {
    auto answer = process_mark_held(folder(), name);
    EXPECT_TRUE(answer) << answer.error().message;
    return answer && *answer;
  }
  std::vector<std::string> left() {
    auto answer = marks_left(folder());
    EXPECT_TRUE(answer) << answer.error().message;
    return answer ? *answer : std::vector<std::string>{};
  }

  fs::path root_;
  std::vector<pid_t> children_;
};

TEST_F(ProcessMarks, AMarkIsHeldWhileItsProcessRunsGoneOnceClearedAndLeftWhenItsProcessIsKilled) {
  EXPECT_EQ(left(), std::vector<std::string>{});

  const std::string running = other_process_marks(/*clears=*/false);
  const std::string cleared = other_process_marks(/*clears=*/true);
  ASSERT_TRUE(is_process_mark_name(running)) << running;
  ASSERT_TRUE(is_process_mark_name(cleared)) << cleared;
  EXPECT_TRUE(running.starts_with(std::to_string(children_[0]) + "-")) << running;
  EXPECT_TRUE(held(running));
  EXPECT_FALSE(held(cleared));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1)
      << "only the running process's mark is there";
  EXPECT_EQ(left(), std::vector<std::string>{});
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

  kill_children();
  EXPECT_FALSE(held(running));
  EXPECT_EQ(left(), std::vector<std::string>{running});
  remove_marks(folder(), left());
  EXPECT_EQ(left(), std::vector<std::string>{});
  EXPECT_FALSE(held(running));

  // A mark let go without its clear (a process that did not close) is left.
  const std::string own_name = own->name();
  own = ProcessMark::create(folder());
  ASSERT_TRUE(own);
  EXPECT_EQ(left(), std::vector<std::string>{own_name});
  EXPECT_NE(own->name(), own_name) << "every mark has a name of its own";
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
    if (held) EXPECT_FALSE(*held);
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

}  // namespace
}  // namespace kerbonix::platform
