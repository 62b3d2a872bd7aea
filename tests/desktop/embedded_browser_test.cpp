// The window's embedded browser, in this process: the desktop window opens on
// a virtual display, the commands are called as the page calls them (from a
// command task, off the GTK thread), pages come from a loopback server, and
// the test reads the screen to see what the window shows.

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "app/application_context.hpp"
#include "app/dispatch.hpp"
#include "app/faces/desktop/desktop_face.hpp"
#include "platform/app_handle.hpp"
#include "support/fake_cloud.hpp"
#include "support/temp_app.hpp"
#include "support/xvfb_display.hpp"

namespace kerbonix {
namespace embedded_browser_test_detail {

using kerbonix::testing::FakeCloud;
using kerbonix::testing::FakeResponse;
using kerbonix::testing::Rgb;
using kerbonix::testing::ScreenRect;

constexpr Rgb kRed{220, 20, 60};
constexpr Rgb kBlue{30, 80, 220};
constexpr Rgb kGreen{30, 160, 60};

std::string page(const char* title, Rgb colour) {
  return fmt::format(
      "<!doctype html><html><head><title>{}</title></head>"
      "<body style=\"margin:0;height:100vh;background:rgb({},{},{})\"></body></html>",
      title, colour.r, colour.g, colour.b);
}

// Polls what other processes bring about (the web process, the X server).
bool wait_until(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

struct Answer {
  bool ok = false;
  Json value;
};

class EmbeddedBrowserTest : public ::testing::Test {
 protected:
  // One display and one window for the whole suite: GTK starts once a process.
  static void SetUpTestSuite() {
    dir_ = new kerbonix::testing::TempDir();
    const std::filesystem::path root = dir_->path();
    auto display = kerbonix::testing::XvfbDisplay::start(root / "display", 1280, 900);
    if (!display) {
      failure_ = display.error().message;
      return;
    }
    display_ = display->release();
    for (const char* folder : {"data", "cache", "config", "runtime"}) {
      std::filesystem::create_directories(root / folder);
      ::chmod((root / folder).c_str(), 0700);
    }
    ::setenv("DISPLAY", display_->name().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("GDK_BACKEND", "x11", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("KERBONIX_ENV", "test", 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);

    std::promise<platform::AppHandle*> opened;
    auto window = opened.get_future();
    gtk_thread_ = new std::thread([&opened] {
      if (!gtk_init_check(nullptr, nullptr)) {
        opened.set_value(nullptr);
        return;
      }
      platform::AppHandle& shell =
          faces::desktop::open_desktop_window(app::create_application_context(), {"kerbonix-desktop"});
      opened.set_value(&shell);
      gtk_main();
    });
    window_ = window.get();
    if (!window_) failure_ = "GTK could not open the virtual display " + display_->name() + ".";
  }

  static void TearDownTestSuite() {
    if (gtk_thread_) {
      if (window_) {
        g_idle_add(
            [](gpointer) -> gboolean {
              gtk_main_quit();
              return G_SOURCE_REMOVE;
            },
            nullptr);
      }
      gtk_thread_->join();
      delete gtk_thread_;
      gtk_thread_ = nullptr;
    }
    delete display_;
    display_ = nullptr;
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    ASSERT_EQ(failure_, "");
    cloud_.on("GET", "/red", FakeResponse{200, page("red", kRed), "text/html"});
    cloud_.on("GET", "/blue", FakeResponse{200, page("blue", kBlue), "text/html"});
    cloud_.on_any([](const kerbonix::testing::FakeRequest&) { return FakeResponse{204, "", "text/plain"}; });
  }

  // A command called as the page calls it, on a thread that is not GTK's.
  static Answer call(const std::string& name, const Json& args) {
    Answer answer;
    app::run_command(*window_, name, services::CommandArgs(args), [&](bool ok, services::CommandAnswer value) {
      answer.ok = ok;
      answer.value = Json(std::move(value));
    });
    return answer;
  }

  std::string url(const std::string& path) const { return cloud_.base_url() + path; }

  static std::string current_url(const std::string& label) {
    const Answer answer = call("webview_get_url", {{"label", label}});
    return answer.ok && answer.value.is_string() ? answer.value.get<std::string>() : "<" + answer.value.dump() + ">";
  }

  // Waits until the view's address is `expected`; the last one seen otherwise.
  static std::string wait_for_url(const std::string& label, const std::string& expected) {
    std::string seen;
    wait_until([&] { return (seen = current_url(label)) == expected; });
    return seen;
  }

  // Waits until at least `share` of `rect` is near `colour`; says what was
  // there instead when it never is.
  static std::string wait_for_colour(ScreenRect rect, Rgb colour, double share = 0.95,
                                     std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::string seen;
    const bool shown = wait_until([&] {
      auto screen = display_->screen();
      if (!screen) {
        seen = screen.error().message;
        return false;
      }
      const auto [part, dominant] = screen->dominant(rect);
      seen = fmt::format("{:.0f}% rgb({},{},{})", part * 100, dominant.r, dominant.g, dominant.b);
      return part >= share && kerbonix::testing::near_colour(dominant, colour);
    }, limit);
    return shown ? "" : seen;
  }

  static Rgb pixel(int x, int y) {
    auto screen = display_->screen();
    return screen ? screen->at(x, y) : Rgb{};
  }

  bool requested(const std::string& path, std::size_t count = 1) const {
    return wait_until([&] { return cloud_.requests_to("GET", path).size() >= count; });
  }

  Json create_args(const std::string& label, const std::string& path, ScreenRect at) const {
    return {{"label", label}, {"url", url(path)}, {"x", at.x}, {"y", at.y}, {"width", at.width},
            {"height", at.height}};
  }

  static inline kerbonix::testing::TempDir* dir_ = nullptr;
  static inline kerbonix::testing::XvfbDisplay* display_ = nullptr;
  static inline std::thread* gtk_thread_ = nullptr;
  static inline platform::AppHandle* window_ = nullptr;
  static inline std::string failure_;

  FakeCloud cloud_;
};

// Inside a view's rectangle, clear of its anti-aliased edge.
ScreenRect inside(ScreenRect r) { return {r.x + 6, r.y + 6, r.width - 12, r.height - 12}; }

TEST_F(EmbeddedBrowserTest, AViewShowsItsPageAtItsBoundsRunsScriptsAndFollowsItsHistory) {
  constexpr ScreenRect kFirst{100, 120, 400, 300};
  Json create = create_args("shop", "/red", kFirst);
  // Run at the start of every page: tells the server which page started.
  create["initScript"] = "fetch('/started?path=' + encodeURIComponent(location.pathname));";
  const Answer created = call("create_embedded_webview", create);
  ASSERT_TRUE(created.ok) << created.value.dump();
  EXPECT_EQ(created.value, nullptr);

  EXPECT_EQ(wait_for_url("shop", url("/red")), url("/red"));
  EXPECT_EQ(wait_for_colour(inside(kFirst), kRed), "");
  // The view covers its rectangle and nothing beside it.
  EXPECT_FALSE(kerbonix::testing::near_colour(pixel(kFirst.x - 6, kFirst.y + 150), kRed));
  EXPECT_FALSE(kerbonix::testing::near_colour(pixel(kFirst.x + kFirst.width + 6, kFirst.y + 150), kRed));
  EXPECT_FALSE(kerbonix::testing::near_colour(pixel(kFirst.x + 200, kFirst.y + kFirst.height + 6), kRed));
  ASSERT_TRUE(wait_until([&] { return !cloud_.requests_to("GET", "/started").empty(); }));
  EXPECT_EQ(cloud_.requests_to("GET", "/started").front().param("path"), "/red");

  const Answer painted = call("webview_eval", {{"label", "shop"}, {"script", "document.body.style.background = "
                                                                              "'rgb(30,160,60)'"}});
  ASSERT_TRUE(painted.ok) << painted.value.dump();
  EXPECT_EQ(painted.value, nullptr);
  EXPECT_EQ(wait_for_colour(inside(kFirst), kGreen), "");

  constexpr ScreenRect kMoved{640, 420, 300, 200};
  const Answer moved = call("webview_set_bounds", {{"label", "shop"},
                                                   {"x", kMoved.x},
                                                   {"y", kMoved.y},
                                                   {"width", kMoved.width},
                                                   {"height", kMoved.height}});
  ASSERT_TRUE(moved.ok) << moved.value.dump();
  EXPECT_EQ(wait_for_colour(inside(kMoved), kGreen), "");
  EXPECT_FALSE(kerbonix::testing::near_colour(pixel(kFirst.x + 50, kFirst.y + 50), kGreen));

  ASSERT_TRUE(call("webview_navigate", {{"label", "shop"}, {"url", url("/blue")}}).ok);
  EXPECT_EQ(wait_for_url("shop", url("/blue")), url("/blue"));
  EXPECT_EQ(wait_for_colour(inside(kMoved), kBlue), "");
  EXPECT_TRUE(wait_until([&] { return cloud_.requests_to("GET", "/started").size() >= 2; }));
  EXPECT_EQ(cloud_.requests_to("GET", "/started").back().param("path"), "/blue");

  // The address changes as soon as a load starts; the colour shows it is done.
  ASSERT_TRUE(call("webview_history_back", {{"label", "shop"}}).ok);
  EXPECT_EQ(wait_for_url("shop", url("/red")), url("/red"));
  // Shown again from the page cache (as the script left it) or loaded anew.
  EXPECT_TRUE(wait_until([&] {
    return wait_for_colour(inside(kMoved), kGreen, 0.95, std::chrono::seconds(0)).empty() ||
           wait_for_colour(inside(kMoved), kRed, 0.95, std::chrono::seconds(0)).empty();
  }));
  ASSERT_TRUE(call("webview_history_forward", {{"label", "shop"}}).ok);
  EXPECT_EQ(wait_for_url("shop", url("/blue")), url("/blue"));
  EXPECT_EQ(wait_for_colour(inside(kMoved), kBlue), "");

  const std::size_t loads = cloud_.requests_to("GET", "/blue").size();
  ASSERT_TRUE(call("webview_reload", {{"label", "shop"}}).ok);
  EXPECT_TRUE(requested("/blue", loads + 1));

  ASSERT_TRUE(call("webview_close", {{"label", "shop"}}).ok);
  // The main page shows where the view was.
  EXPECT_TRUE(wait_until([&] { return !kerbonix::testing::near_colour(pixel(kMoved.x + 150, kMoved.y + 100), kBlue); }));
  const Answer gone = call("webview_get_url", {{"label", "shop"}});
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(gone.value,
            "No embedded web view is open under the label \"shop\". Open one with create_embedded_webview first.");
}

// Links, scripts and requests for a new window inside the view follow the
// same rule as the commands: web addresses only, and in the same view.
TEST_F(EmbeddedBrowserTest, TheViewsOwnNavigationsStayOnTheWeb) {
  constexpr ScreenRect kAt{50, 60, 300, 200};
  ASSERT_TRUE(call("create_embedded_webview", create_args("nav", "/red", kAt)).ok);
  ASSERT_EQ(wait_for_url("nav", url("/red")), url("/red"));
  // Scripts run in the page once it is shown, not in the blank one before it.
  ASSERT_EQ(wait_for_colour(inside(kAt), kRed), "");

  for (const char* target : {"file:///etc/passwd", "kerbonix://app/index.html", "data:text/html,<b>x</b>"}) {
    SCOPED_TRACE(target);
    cloud_.clear_requests();
    // A refused link leaves the page where it is, so the timer that follows
    // still runs in it and reports where it is.
    const std::string script = fmt::format(
        "var a = document.createElement('a'); a.href = {}; document.body.appendChild(a); a.click();"
        "setTimeout(function () {{ fetch('/after?at=' + encodeURIComponent(location.href)); }}, 400);",
        Json(target).dump());
    ASSERT_TRUE(call("webview_eval", {{"label", "nav"}, {"script", script}}).ok);
    ASSERT_TRUE(requested("/after")) << "the page left the view";
    EXPECT_EQ(cloud_.requests_to("GET", "/after").front().param("at"), url("/red"));
    EXPECT_EQ(current_url("nav"), url("/red"));
  }

  ASSERT_TRUE(call("webview_eval", {{"label", "nav"}, {"script", "window.open('/blue', '_blank');"}}).ok);
  EXPECT_EQ(wait_for_url("nav", url("/blue")), url("/blue"));
  EXPECT_EQ(wait_for_colour(inside(kAt), kBlue), "");
  ASSERT_TRUE(call("webview_close", {{"label", "nav"}}).ok);
}

// A server's redirect is a navigation of the view's own: to another web page
// it is followed; to a file or to the program's own page it is not.
TEST_F(EmbeddedBrowserTest, ARedirectIsFollowedOnlyToTheWeb) {
  using Redirect = std::pair<std::string, std::string>;
  cloud_.on("GET", "/to-blue", FakeResponse{302, "", "text/plain", {Redirect{"Location", url("/blue")}}});
  cloud_.on("GET", "/to-file", FakeResponse{302, "", "text/plain", {Redirect{"Location", "file:///etc/passwd"}}});
  cloud_.on("GET", "/to-app",
            FakeResponse{302, "", "text/plain", {Redirect{"Location", "kerbonix://app/index.html"}}});
  constexpr ScreenRect kAt{400, 420, 260, 180};
  ASSERT_TRUE(call("create_embedded_webview", create_args("hop", "/red", kAt)).ok);
  ASSERT_EQ(wait_for_url("hop", url("/red")), url("/red"));
  ASSERT_EQ(wait_for_colour(inside(kAt), kRed), "");

  for (const char* path : {"/to-file", "/to-app"}) {
    SCOPED_TRACE(path);
    cloud_.clear_requests();
    ASSERT_TRUE(call("webview_navigate", {{"label", "hop"}, {"url", url(path)}}).ok);
    ASSERT_TRUE(requested(path)) << "the view never asked for the page that redirects";
    // The refused load ends there: the view never reaches the redirect's
    // target (what it shows meanwhile, the old page or a blank one, is the
    // engine's).
    for (int look = 0; look < 20; ++look) {
      const std::string at = current_url("hop");
      EXPECT_EQ(at.find("file:"), std::string::npos) << at;
      EXPECT_EQ(at.find("kerbonix:"), std::string::npos) << at;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  ASSERT_TRUE(call("webview_navigate", {{"label", "hop"}, {"url", url("/to-blue")}}).ok);
  EXPECT_EQ(wait_for_url("hop", url("/blue")), url("/blue"));
  EXPECT_EQ(wait_for_colour(inside(kAt), kBlue), "");
  ASSERT_TRUE(call("webview_close", {{"label", "hop"}}).ok);
}

TEST_F(EmbeddedBrowserTest, ALabelNamesOneViewWhichHasNoWayIntoTheProgram) {
  constexpr ScreenRect kAt{700, 100, 200, 150};
  ASSERT_TRUE(call("create_embedded_webview", create_args("solo", "/red", kAt)).ok);
  ASSERT_EQ(wait_for_url("solo", url("/red")), url("/red"));
  ASSERT_EQ(wait_for_colour(inside(kAt), kRed), "");

  const Answer twice = call("create_embedded_webview", create_args("solo", "/blue", {0, 0, 100, 100}));
  EXPECT_FALSE(twice.ok);
  EXPECT_EQ(twice.value,
            "An embedded web view is already open under the label \"solo\". Close it first or choose another label.");
  for (const char* command : {"webview_close", "webview_history_back", "webview_reload"}) {
    const Answer unknown = call(command, {{"label", "other"}});
    EXPECT_FALSE(unknown.ok) << command;
    EXPECT_EQ(unknown.value,
              "No embedded web view is open under the label \"other\". Open one with create_embedded_webview first.");
  }

  const Answer thrown = call("webview_eval", {{"label", "solo"}, {"script", "throw new Error('no such thing');"}});
  EXPECT_FALSE(thrown.ok);
  EXPECT_NE(thrown.value.dump().find("The script failed in the embedded web view"), std::string::npos)
      << thrown.value.dump();
  // A script whose last value can't be handed back still ran.
  EXPECT_TRUE(call("webview_eval", {{"label", "solo"}, {"script", "document.body"}}).ok);

  // Events go to the main page only, and the outside page finds no channel
  // to the program's commands.
  ASSERT_TRUE(call("webview_eval", {{"label", "solo"},
                                    {"script", "window.__kerbonix_event = function () { fetch('/got-event'); };"}})
                  .ok);
  ASSERT_TRUE(window_->emit("listings_changed", Json::object()));
  const char* probe =
      "setTimeout(function () { fetch('/probe?handler=' + String(!!(window.webkit && window.webkit.messageHandlers "
      "&& window.webkit.messageHandlers.kerbonix))); }, 300);";
  ASSERT_TRUE(call("webview_eval", {{"label", "solo"}, {"script", probe}}).ok);
  ASSERT_TRUE(requested("/probe"));
  EXPECT_EQ(cloud_.requests_to("GET", "/probe").front().param("handler"), "false");
  EXPECT_EQ(cloud_.requests_to("GET", "/got-event").size(), 0u);

  ASSERT_TRUE(call("webview_close", {{"label", "solo"}}).ok);
  // The label is free again.
  ASSERT_TRUE(call("create_embedded_webview", create_args("solo", "/blue", kAt)).ok);
  EXPECT_EQ(wait_for_url("solo", url("/blue")), url("/blue"));
  EXPECT_EQ(wait_for_colour(inside(kAt), kBlue), "");
  ASSERT_TRUE(call("webview_close", {{"label", "solo"}}).ok);
}

}  // namespace embedded_browser_test_detail
}  // namespace kerbonix
