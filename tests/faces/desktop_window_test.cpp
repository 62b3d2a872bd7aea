// The built program on a virtual display: `kerbonix` hands the start over to
// the window executable, and the window shows the page until SIGTERM ends it,
// also while a dialog the page opened is up.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "app/face_end.hpp"
#include "core/json.hpp"
#include "faces/program_fixture.hpp"
#include "support/fake_cloud.hpp"
#include "support/held_route.hpp"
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

  // Starts the window with the page probe loaded (tests/support/page_probe):
  // once the page has loaded, the probe runs `script` in it, and it writes
  // what the window shows to report_file(). The web process, which gets the
  // same environment, can't reach the module from its sandbox and says so
  // on standard error; only the window's own process needs it.
  pid_t start_window_running(const std::string& script) {
    const fs::path probe = fs::path(std::getenv("KERBONIX_BINARY_DIR")) / "tests" / "kerbonix-page-probe.so";
    EXPECT_TRUE(fs::exists(probe)) << probe << " is missing: build the test_faces target, which builds it.";
    std::erase_if(extra_env_, [](const std::string& entry) {
      return entry.starts_with("GTK_MODULES=") || entry.starts_with("KERBONIX_PAGE_PROBE_") ||
             entry.starts_with("GSETTINGS_BACKEND=");
    });
    // What a file chooser keeps of itself stays in the window's memory.
    extra_env_.push_back("GSETTINGS_BACKEND=memory");
    extra_env_.push_back("GTK_MODULES=" + probe.string());
    extra_env_.push_back("KERBONIX_PAGE_PROBE_SCRIPT=" + script);
    extra_env_.push_back("KERBONIX_PAGE_PROBE_REPORT=" + report_file().string());
    int out = ::open((root_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = start({}, out);
    ::close(out);
    return pid;
  }
  fs::path report_file() const { return root_ / "probe-report"; }
  std::string report() const { return read_file(report_file()); }

  // Waits until the probe has written `line`; false when the window ended
  // first or a minute went by.
  bool wait_for_report(pid_t pid, const std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const std::string& written : lines_of(report())) {
        if (written.starts_with(line)) return true;
      }
      if (::waitpid(pid, nullptr, WNOHANG) == pid) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // The wait status once the window has ended, or nothing when it is still
  // there after `limit`; it is killed then, so no test leaves it behind.
  static std::optional<int> ended_within(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(pid, &status, WNOHANG) == pid) return status;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return std::nullopt;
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

// A session that ends finds the window with a dialog open, which runs a loop
// of its own: the signal answers the dialog as closing it does, the command
// that opened it answers the page, and the window ends as it does without one.
TEST_F(DesktopWindowTest, ASignalAnswersTheOpenDialogAndTheWindowEndsWithItsDatabasesClosed) {
  struct Case {
    const char* dialog;
    const char* script;  // the page's own call
  };
  const Case cases[] = {
      {"a question", "kerbonix.shell.dialog.ask({ message: 'Delete the listing?', title: 'Delete' })"},
      {"a file chooser", "kerbonix.shell.dialog.open({ title: 'Add photos', multiple: true, filters: [{ name: "
                         "'Photos', extensions: ['jpg', 'png'] }] })"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    fs::remove_all(data_home_);
    fs::remove(report_file());
    const pid_t pid = start_window_running(c.script);
    const bool shown = wait_for_report(pid, "dialog shown");
    if (!shown) ended_within(pid, std::chrono::seconds(0));
    ASSERT_TRUE(shown) << "the dialog never showed; the probe wrote:\n" << report() << "\n" << stderr_text();
    ::kill(pid, SIGTERM);
    const std::optional<int> status = ended_within(pid, std::chrono::seconds(30));
    ASSERT_TRUE(status) << "the window was still there 30 s after SIGTERM, with its dialog open\n" << stderr_text();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status << "\n"
                                                                 << stderr_text();
    EXPECT_EQ(databases_left_open(), "");
    EXPECT_NE(report().find("dialog answered closed"), std::string::npos) << report();
    // The command ended with its answer: the end did not wait for it.
    EXPECT_EQ(stderr_text().find("without waiting"), std::string::npos) << stderr_text();
  }
}

// A second signal while the window lets its work finish ends it at once, and
// still through the close of its databases.
TEST_F(DesktopWindowTest, ASecondSignalEndsTheFinishingWindowAtOnceWithItsDatabasesClosed) {
  kerbonix::testing::HeldRoute held;
  kerbonix::testing::FakeCloud cloud;
  // The cloud ends only once its held request has its answer.
  struct ReleaseAtEnd {
    kerbonix::testing::HeldRoute& held;
    ~ReleaseAtEnd() { held.release(); }
  } release_at_end{held};
  cloud.on("GET", "/held", [&held](const kerbonix::testing::FakeRequest& request) { return held.wait(request); });
  start_data_folder_at(cloud.base_url());
  const Json args{{"baseUrl", cloud.base_url()}, {"path", "/held"}, {"method", "GET"}};
  const pid_t pid = start_window_running("kerbonix.invoke('cloud_request_json', " + args.dump() + ")");
  const bool in_flight = held.wait_for_arrival();
  if (!in_flight) ended_within(pid, std::chrono::seconds(0));
  ASSERT_TRUE(in_flight) << "the page's command never reached the cloud; the probe wrote:\n"
                         << report() << "\n" << stderr_text();

  ::kill(pid, SIGTERM);
  // Still there: it waits for the command.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the window ended with a command in flight";
  const auto signalled = std::chrono::steady_clock::now();
  ::kill(pid, SIGTERM);
  const std::optional<int> status = ended_within(pid, std::chrono::seconds(30));
  const auto took = std::chrono::steady_clock::now() - signalled;
  ASSERT_TRUE(status) << "the window was still there 30 s after the second SIGTERM\n" << stderr_text();
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0) << "\n"
                                  << stderr_text();
  EXPECT_EQ(WEXITSTATUS(*status), 0) << stderr_text();
  EXPECT_LT(took, app::kStopWorkLimit / 2);
  EXPECT_EQ(databases_left_open(), "");
  EXPECT_NE(stderr_text().find("ends without waiting for: the command cloud_request_json."), std::string::npos)
      << stderr_text();
}

}  // namespace desktop_window_test_detail
}  // namespace kerbonix
