#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>

#include <string>
#include <thread>
#include <vector>

#include "core/log.hpp"

namespace kerbonix {
namespace {

// What reaches standard error is exactly the line and a newline: no time, no
// level, and a line given whole is never read as a format.
TEST(Log, WritesEachLineExactlyAsGiven) {
  ::testing::internal::CaptureStderr();
  log_info("No display found; serving the page for a browser instead.");
  log_warn("kept {} of {} rows ({}%)", 3, 4, 75);
  log_error(std::string("braces {} and percent %s stay as they are"));
  log_error("Title\n\nBody");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "No display found; serving the page for a browser instead.\n"
            "kept 3 of 4 rows (75%)\n"
            "braces {} and percent %s stay as they are\n"
            "Title\n\nBody\n");
}

TEST(Log, LinesFromManyThreadsStayWhole) {
  ::testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) log_info("thread {} line {} {}", t, i, std::string(200, 'x'));
    });
  }
  for (auto& th : threads) th.join();
  const std::string out = ::testing::internal::GetCapturedStderr();
  std::size_t lines = 0;
  for (std::size_t start = 0; start < out.size();) {
    const std::size_t end = out.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = out.substr(start, end - start);
    EXPECT_TRUE(line.starts_with("thread ") && line.ends_with(std::string(200, 'x'))) << line;
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, 200u);
}

// Standard error replaced by a pipe for the test's length; the write end is
// blocking, as a parent's pipe is.
class PipeAsStderr {
 public:
  PipeAsStderr() {
    saved_ = ::dup(STDERR_FILENO);
    EXPECT_EQ(::pipe(ends_), 0);
    ::dup2(ends_[1], STDERR_FILENO);
    ::fcntl(ends_[0], F_SETFL, O_NONBLOCK);
  }
  ~PipeAsStderr() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    ::close(ends_[0]);
    ::close(ends_[1]);
  }
  // Fills the pipe to the brim through a descriptor of its own that does not wait.
  void fill() {
    const int writer = ::open(("/proc/self/fd/" + std::to_string(ends_[1])).c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const std::string block(4096, 'f');
    while (::write(writer, block.data(), block.size()) > 0) {
    }
    const char byte = 'f';
    while (::write(writer, &byte, 1) > 0) {
    }
    ::close(writer);
  }
  // Makes the write end non-blocking, as a program sharing it may.
  void make_write_end_non_blocking() { ::fcntl(ends_[1], F_SETFL, ::fcntl(ends_[1], F_GETFL) | O_NONBLOCK); }
  std::string drain() {
    std::string out;
    char buffer[65536];
    for (ssize_t n; (n = ::read(ends_[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }

 private:
  int saved_ = -1;
  int ends_[2] = {-1, -1};
};

// A serve whose standard error nobody reads must keep answering: the lines
// that find the pipe full are dropped and counted, and the count is told once
// the pipe is read again.
TEST(Log, AFullPipeDropsAndCountsLinesInsteadOfWaiting) {
  PipeAsStderr pipe;
  pipe.fill();
  auto logged = std::async(std::launch::async, [] {
    for (int i = 0; i < 3; ++i) log_warn("lost line {}", i);
  });
  ASSERT_EQ(logged.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "logging waited for a reader of standard error";
  const std::string filler = pipe.drain();
  EXPECT_EQ(filler.find("lost line"), std::string::npos);
  log_info("back again");
  log_info("and on");
  EXPECT_EQ(pipe.drain(),
            "3 log lines were dropped because standard error was not being read.\nback again\nand on\n");
}

// A command-line run says everything: once asked to, a line waits for the
// reader of a full pipe instead of being dropped, also where the pipe was
// made non-blocking.
TEST(Log, AskedToWaitALineIntoAFullPipeArrivesOnceThePipeIsRead) {
  PipeAsStderr pipe;
  pipe.make_write_end_non_blocking();
  pipe.fill();
  set_log_waits_for_reader(true);
  auto logged = std::async(std::launch::async, [] {
    for (int i = 0; i < 3; ++i) log_warn("kept line {}", i);
  });
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (logged.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline) {
    out += pipe.drain();
  }
  set_log_waits_for_reader(false);
  ASSERT_EQ(logged.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  out += pipe.drain();
  EXPECT_EQ(out.substr(std::min(out.find_first_not_of('f'), out.size())), "kept line 0\nkept line 1\nkept line 2\n");
}

// Pieces of PIPE_BUF bytes: a line longer than that still goes out whole
// while the pipe has room for it.
TEST(Log, ALineLongerThanOneAtomicWriteGoesOutWhole) {
  PipeAsStderr pipe;
  const std::string line(20000, 'L');
  log_info(line);
  EXPECT_EQ(pipe.drain(), line + "\n");
}

}  // namespace
}  // namespace kerbonix
