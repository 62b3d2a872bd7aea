#pragma once
// The web view's arguments from the application context, read as the window
// applies them. WebKitGTK takes no command-line switches, so only switches of
// the form --enable-<setting> and --disable-<setting> mean anything: each
// turns the web view's boolean setting "enable-<setting>" on or off (for
// example --disable-developer-extras). Other words are set aside, for the
// window to name as not applied.

#include <string>
#include <string_view>
#include <vector>

namespace kerbonix::app {

struct WebViewSwitch {
  std::string setting;  // the WebKit setting's name, "enable-developer-extras"
  bool on = false;
};

struct WebViewArguments {
  std::vector<WebViewSwitch> switches;  // in the order given; a later one wins
  std::vector<std::string> unusable;    // words that are no such switch
};

// Words are separated by blanks (spaces, tabs, line ends).
WebViewArguments read_webview_arguments(std::string_view text);

}  // namespace kerbonix::app
