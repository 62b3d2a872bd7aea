// The embedded browser's commands as the page calls them: what reaches the
// window, and what is refused before it.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatch.hpp"
#include "platform/app_handle.hpp"
#include "support/forwarding_app_handle.hpp"
#include "support/recording_app_handle.hpp"

#include <fmt/format.h>

namespace kerbonix {
namespace browser_commands_test_detail {

// A window that keeps what it was asked: "<method> <label> <url or script>
// <bounds>" per call, and answers each call as a window with one open view
// labelled "shop" would.
class WindowProbe final : public kerbonix::testing::ForwardingAppHandle {
 public:
  WindowProbe() : ForwardingAppHandle(recording_) {}

  // Hands out a copy made under the lock, so a test can count, index and compare the calls without
  // holding the mutex.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  Result<void> create_embedded_webview(std::string_view label, std::string_view url,
                                       const platform::WebviewBounds& b,
                                       const std::optional<std::string>& init_script) override {
    record(fmt::format("create {} {} {},{},{},{} {}", label, url, b.x, b.y, b.width, b.height,
                       init_script.value_or("<none>")));
    return {};
  }
  Result<void> close_embedded_webview(std::string_view label) override { return note("close", label); }
  Result<void> eval_embedded_webview(std::string_view label, std::string_view script) override {
    return note("eval", label, script);
  }
  // The call is recorded first, and an unknown label then leaves through TRY_VOID with the
  // refusal. Only "shop" gets the fixed address, which the test recognises in the command's
  // answer.
  Result<std::string> embedded_webview_url(std::string_view label) override {
    TRY_VOID(note("url", label));
    return std::string("https://example.com/now");
  }
  Result<void> embedded_webview_back(std::string_view label) override { return note("back", label); }
  Result<void> embedded_webview_forward(std::string_view label) override { return note("forward", label); }
  Result<void> navigate_embedded_webview(std::string_view label, std::string_view url) override {
    return note("navigate", label, url);
  }
  Result<void> reload_embedded_webview(std::string_view label) override { return note("reload", label); }
  // Like creation, this accepts any label: it records the four numbers and never refuses.
  Result<void> set_embedded_webview_bounds(std::string_view label, const platform::WebviewBounds& b) override {
    record(fmt::format("bounds {} {},{},{},{}", label, b.x, b.y, b.width, b.height));
    return {};
  }

 private:
  // Shared by the calls that need an open view. The separating space is added only when there is a
  // detail, so close gives "close shop" and eval gives "eval shop 1". Recording comes before the
  // label check, so a call the window refuses still shows up in calls(); a test that finds no
  // calls therefore knows that the window was never reached.
  Result<void> note(std::string_view method, std::string_view label, std::string_view detail = "") {
    record(fmt::format("{} {}{}{}", method, label, detail.empty() ? "" : " ", detail));
    if (label != "shop") return fail(ErrorKind::not_found, "no such view");
    return {};
  }
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  kerbonix::testing::RecordingAppHandle recording_;
  // Mutable because calls() is const and still has to take the lock.
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Starts as a refusal with a null value, so a command that never replies can't pass for a success,
// nor for a refusal that carries a message.
struct Answer {
  bool ok = false;
  Json value;
};

// Runs a command the way the page does and returns its reply. The callback writes into a local
// through a reference, so this depends on run_command replying before it returns; a later reply
// would come too late for the caller and write to a variable that is gone.
Answer call(platform::AppHandle& app, const std::string& name, const Json& args) {
  Answer answer;
  app::run_command(app, name, services::CommandArgs(args), [&](bool ok, services::CommandAnswer value) {
    answer.ok = ok;
    answer.value = Json(std::move(value));
  });
  return answer;
}

// The fractional y shows that bounds reach the window without being rounded to whole pixels.
const Json kShopBounds = {{"x", 10}, {"y", 20.5}, {"width", 300}, {"height", 200}};

// Members of more replace those of the same name in base and the rest are added. The base is taken
// by value, so kShopBounds stays as it is: with {"x", -5} the copy has x -5 and keeps y 20.5,
// width 300 and height 200.
Json with(Json base, const Json& more) {
  base.update(more);
  return base;
}

// Each row pairs a command with the exact line the probe should record and the answer the page
// should get; nullptr stands for a JSON null. The two create rows differ in whether initScript is
// sent, and the negative x in the bounds row shows that a view may start left of the window's
// edge.
TEST(BrowserCommands, EachCommandHandsItsArgumentsToTheWindowAndAnswersNullOrTheUrl) {
  WindowProbe window;
  struct Case {
    std::string command;
    Json args;
    std::string call;
    Json answer;
  } cases[] = {
      {"create_embedded_webview",
       with(kShopBounds, {{"label", "shop"}, {"url", "https://example.com/"}, {"initScript", "window.x = 1"}}),
       "create shop https://example.com/ 10,20.5,300,200 window.x = 1", nullptr},
      {"create_embedded_webview", with(kShopBounds, {{"label", "shop"}, {"url", "http://127.0.0.1:8080/a"}}),
       "create shop http://127.0.0.1:8080/a 10,20.5,300,200 <none>", nullptr},
      {"webview_close", {{"label", "shop"}}, "close shop", nullptr},
      {"webview_eval", {{"label", "shop"}, {"script", "document.title = 'x'"}}, "eval shop document.title = 'x'",
       nullptr},
      {"webview_get_url", {{"label", "shop"}}, "url shop", "https://example.com/now"},
      {"webview_history_back", {{"label", "shop"}}, "back shop", nullptr},
      {"webview_history_forward", {{"label", "shop"}}, "forward shop", nullptr},
      {"webview_navigate", {{"label", "shop"}, {"url", "https://example.com/b"}}, "navigate shop https://example.com/b",
       nullptr},
      {"webview_reload", {{"label", "shop"}}, "reload shop", nullptr},
      {"webview_set_bounds", with(kShopBounds, {{"label", "shop"}, {"x", -5}}), "bounds shop -5,20.5,300,200",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // One window serves all rows, so the count is taken before each command. Growing by exactly
    // one proves that the command asked the window once, and it makes back() below the call of
    // this row.
    const std::size_t before = window.calls().size();
    const Answer answer = call(window, c.command, c.args);
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value, c.answer);
    ASSERT_EQ(window.calls().size(), before + 1);
    EXPECT_EQ(window.calls().back(), c.call);
  }
  // The window's refusal is the answer.
  const Answer unknown = call(window, "webview_reload", {{"label", "other"}});
  // The label is well formed, so the command passes it on and the probe refuses it. The window's
  // message comes back as a plain string with nothing added.
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value, "no such view");
}

// Each row starts from valid arguments and spoils or omits one of them, so the expected message
// can only come from that one.
TEST(BrowserCommands, BadArgumentsAreRefusedBeforeTheWindowIsAsked) {
  WindowProbe window;
  const Json create = with(kShopBounds, {{"label", "shop"}, {"url", "https://example.com/"}});
  // The values lie just outside or well beyond the limits: 201 bytes is one more than a label may
  // have, width 0 fails because a size must be above 0, and 1e9 is over the 100000 maximum.
  // Positions may be negative, but -200000 is below their lower limit. An x sent as the text "10"
  // is refused as the wrong type and not converted to a number.
  struct Case {
    std::string command;
    Json args;
    std::string message;
  } cases[] = {
      {"create_embedded_webview", with(create, {{"label", ""}}),
       "The embedded web view needs a label. Send the label it was opened with."},
      {"webview_eval", {{"label", std::string(201, 'a')}, {"script", "1"}},
       "The embedded web view's label is longer than 200 bytes. Send a shorter label."},
      {"create_embedded_webview", with(create, {{"width", 0}}),
       "The embedded web view's width must be above 0 and at most 100000 logical pixels. Send a size that fits the "
       "window."},
      {"webview_set_bounds", with(kShopBounds, {{"label", "shop"}, {"height", -1}}),
       "The embedded web view's height must be above 0 and at most 100000 logical pixels. Send a size that fits "
       "the window."},
      {"webview_set_bounds", with(kShopBounds, {{"label", "shop"}, {"width", 1e9}}),
       "The embedded web view's width must be above 0 and at most 100000 logical pixels. Send a size that fits the "
       "window."},
      {"create_embedded_webview", with(create, {{"x", -200000}}),
       "The embedded web view's x must be between -100000 and 100000 logical pixels. Send a position inside the "
       "window."},
      {"webview_set_bounds", with(kShopBounds, {{"label", "shop"}, {"y", 1e6}}),
       "The embedded web view's y must be between -100000 and 100000 logical pixels. Send a position inside the "
       "window."},
      {"webview_navigate", {{"label", "shop"}}, "missing required key url"},
      {"create_embedded_webview", with(create, {{"x", "10"}}), "invalid args `x` for command `create_embedded_webview`"},
      {"webview_eval", {{"label", "shop"}}, "missing required key script"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    const Answer answer = call(window, c.command, c.args);
    EXPECT_FALSE(answer.ok);
    // Reading a non-string as std::string would throw, so the type is asserted first and the
    // actual value printed.
    ASSERT_TRUE(answer.value.is_string()) << answer.value.dump();
    // Only a part of the message has to match, which leaves room for other words around it.
    EXPECT_NE(answer.value.get<std::string>().find(c.message), std::string::npos) << answer.value.dump();
  }
  // Checked once after the loop: the window is shared, so an empty list covers every row above.
  EXPECT_EQ(window.calls(), std::vector<std::string>{});
}

// The embedded view shows web pages only: nothing of the machine (file:), no
// script or inline document posing as a page, not the program's own page.
TEST(BrowserCommands, OnlyWebAddressesAreOpenedOrNavigatedTo) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://www.ebay.com/itm/1234", true},
      {"http://127.0.0.1:8080/page?q=1#top", true},
      {"HTTPS://Example.com", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<script>x</script>", false},
      {"kerbonix://app/index.html", false},
      {"about:blank", false},
      {"blob:https://example.com/1", false},
      {"mailto:support@example.com", false},
      {"ftp://example.com/", false},
      {"https://", false},
      {"http:///etc/passwd", false},
      {"https://example.com/a b", false},
      {"https://example.com\n", false},
      {"//example.com", false},
      {"", false},
  };
  // Creating and navigating must refuse with this same text whatever is wrong with the address,
  // the empty one included.
  const std::string refusal =
      "The embedded browser opens only web addresses (http:// or https:// followed by a site). Send a web address.";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // A fresh window for each address lets the count at the end be exact instead of relative to
    // earlier rows.
    WindowProbe window;
    const Answer created =
        call(window, "create_embedded_webview", with(kShopBounds, {{"label", "shop"}, {"url", c.url}}));
    const Answer navigated = call(window, "webview_navigate", {{"label", "shop"}, {"url", c.url}});
    for (const Answer& answer : {created, navigated}) {
      EXPECT_EQ(answer.ok, c.allowed) << answer.value.dump();
      if (!c.allowed) {
        EXPECT_EQ(answer.value, refusal);
      }
    }
    // An allowed address reaches the window twice, once to create and once to navigate. A refused
    // one must not reach it at all, which the answers alone wouldn't show.
    EXPECT_EQ(window.calls().size(), c.allowed ? 2u : 0u);
  }
}

}  // namespace browser_commands_test_detail
}  // namespace kerbonix
