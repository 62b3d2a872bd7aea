/*
 * Splits the argument text at blanks and sorts each word into a setting switch or the list of
 * unusable words, so no word is lost. Empty or blank text gives two empty lists.
 */
#include "app/webview_arguments.hpp"

namespace kerbonix::app {

namespace webview_arguments_detail {

bool is_setting_name(std::string_view name) {
  if (name.empty() || name.front() == '-' || name.back() == '-') return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

}  // namespace webview_arguments_detail

WebViewArguments read_webview_arguments(std::string_view text) {
  WebViewArguments out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(" \t\r\n", at);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find_first_of(" \t\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    at = end;
    bool read = false;
    // "--disable-developer-extras" leaves the name "developer-extras" and is stored as
    // "enable-developer-extras" with on = false. A bare "--enable-" leaves an empty name, which
    // is_setting_name refuses, so the word lands in unusable.
    for (auto [prefix, on] : {std::pair<std::string_view, bool>{"--enable-", true}, {"--disable-", false}}) {
      if (!word.starts_with(prefix)) continue;
      const std::string_view name = word.substr(prefix.size());
      if (webview_arguments_detail::is_setting_name(name)) {
        out.switches.push_back({"enable-" + std::string(name), on});
        read = true;
      }
      break;
    }
    if (!read) out.unusable.emplace_back(word);
  }
  return out;
}

}  // namespace kerbonix::app
