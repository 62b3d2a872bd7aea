// The built program on a virtual display: `kerbonix` hands the start over to
// the window executable, and the window shows the page until SIGTERM ends it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "faces/program_fixture.hpp"
#include "support/xvfb_display.hpp"

namespace kerbonix {
namespace desktop_window_test_detail {

namespace fs = std::filesystem;
using testing::ScreenRect;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 900;
// The main window's size in the application context; with no window manager
// on the display it sits at the top-left corner.
constexpr ScreenRect kWindow{0, 0, 1280, 800};

class DesktopWindowTest : public kerbonix::testing::ProgramFixture {
 protected:
  DesktopWindowTest() : ProgramFixture("kerbonix-window") {}

  void SetUp() override {
    ProgramFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!fs::exists(binary_.parent_path() / "kerbonix-desktop")) {
      GTEST_SKIP() << "This build has no desktop window (it was configured without WebKitGTK).";
    }
    auto display = kerbonix::testing::XvfbDisplay::start(root_ / "display", kScreenWidth, kScreenHeight);
    ASSERT_TRUE(display) << display.error().message;
    display_ = std::move(*display);
    extra_env_.push_back("DISPLAY=" + display_->name());
    // No accessibility bus on a test display.
    extra_env_.push_back("NO_AT_BRIDGE=1");
  }
  void TearDown() override {
    display_.reset();
    ProgramFixture::TearDown();
  }

  std::unique_ptr<kerbonix::testing::XvfbDisplay> display_;
};

std::string executable_of(pid_t pid) {
  std::error_code ec;
  return fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", ec).filename().string();
}

TEST_F(DesktopWindowTest, TheProgramHandsOverToTheWindowWhichShowsThePage) {
  int out = ::open((root_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = start({}, out);
  ::close(out);

  // The page is shown when the window's area is neither the empty screen
  // around it nor one flat colour (a view that never drew).
  std::pair<double, kerbonix::testing::Rgb> seen{1.0, {}};
  bool shown = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (!shown && std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      FAIL() << "the program ended before its window showed the page:\n" << stderr_text();
    }
    if (auto screen = display_->screen()) {
      seen = screen->dominant(kWindow);
      shown = seen.first < 0.97 && !(seen.second == kerbonix::testing::Rgb{0, 0, 0});
    }
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const std::string running = executable_of(pid);
  // Stopped as a session stops it, the window ends as closing it does: with
  // status 0 and its databases closed.
  const int status = stop(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "wait status " << status << "\n"
      << stderr_text();
  EXPECT_EQ(databases_left_open(), "");
  EXPECT_TRUE(shown) << "the window's area stayed " << seen.first * 100 << "% rgb(" << int(seen.second.r) << ","
                     << int(seen.second.g) << "," << int(seen.second.b) << ")\n"
                     << stderr_text();
  EXPECT_EQ(running, "kerbonix-desktop");
  EXPECT_EQ(stderr_text().find("serving the page for a browser instead"), std::string::npos) << stderr_text();
}

}  // namespace desktop_window_test_detail
}  // namespace kerbonix
