// The web view's arguments as the window reads them: switches of WebKit's
// boolean settings, everything else set aside to be named.

#include <gtest/gtest.h>

#include "app/application_context.hpp"
#include "app/webview_arguments.hpp"

namespace kerbonix {
namespace {

TEST(WebViewArguments, SwitchesAreReadAndOtherWordsSetAside) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::string, bool>> switches;
    std::vector<std::string> unusable;
  } cases[] = {
      {"", {}, {}},
      {"  \t\n ", {}, {}},
      {"--disable-developer-extras", {{"enable-developer-extras", false}}, {}},
      {" --enable-webgl\t--disable-smooth-scrolling\n",
       {{"enable-webgl", true}, {"enable-smooth-scrolling", false}},
       {}},
      // WebView2's switches mean nothing to WebKitGTK.
      {"--disable-features=msWebOOUI,msPdfOOUI --enable-webgl", {{"enable-webgl", true}},
       {"--disable-features=msWebOOUI,msPdfOOUI"}},
      {"--enable- --disable--x --enable-X --enable-web_gl -enable-webgl enable-webgl",
       {},
       {"--enable-", "--disable--x", "--enable-X", "--enable-web_gl", "-enable-webgl", "enable-webgl"}},
      // Later words win where the window applies them in order.
      {"--enable-webgl --disable-webgl", {{"enable-webgl", true}, {"enable-webgl", false}}, {}},
  };
  for (const auto& c : cases) {
    const app::WebViewArguments read = app::read_webview_arguments(c.text);
    std::vector<std::pair<std::string, bool>> switches;
    for (const auto& s : read.switches) switches.emplace_back(s.setting, s.on);
    EXPECT_EQ(switches, c.switches) << c.text;
    EXPECT_EQ(read.unusable, c.unusable) << c.text;
  }
}

TEST(WebViewArguments, TheContextsArgumentsAreAllSwitches) {
  const app::WebViewArguments read = app::read_webview_arguments(app::build_application_context().webview_arguments);
  EXPECT_FALSE(read.switches.empty());
  EXPECT_TRUE(read.unusable.empty());
}

}  // namespace
}  // namespace kerbonix
