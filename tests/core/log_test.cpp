#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kerbonix
