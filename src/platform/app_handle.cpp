/*
 * Holds the one managed application state and supplies the embedded-browser answers for shells
 * without a window. The state is kept twice: a shared pointer behind a mutex owns it, and an
 * atomic raw pointer lets state() read it without locking. The web view methods here ignore their
 * arguments and fail alike; a shell that has such views overrides them.
 */
#include "platform/app_handle.hpp"

namespace kerbonix::platform {

std::shared_ptr<AppState> AppHandle::shared_state() const {
  std::lock_guard lock(state_mutex_);
  return owned_state_;
}

void AppHandle::manage(std::shared_ptr<AppState> state) {
  std::lock_guard lock(state_mutex_);
  // Replacing the owner could destroy a state that callers of state() still hold by raw pointer.
  if (owned_state_) fatal("the application state is registered twice");
  owned_state_ = std::move(state);
  // Pairs with the acquire load in state(): whoever sees the pointer sees the finished state.
  // Until then state() gives null.
  state_.store(owned_state_.get(), std::memory_order_release);
}

namespace app_handle_detail {
std::unexpected<Error> no_window() {
  return fail(ErrorKind::invalid_input, std::string(kEmbeddedBrowserNeedsWindow));
}
}  // namespace app_handle_detail

Result<void> AppHandle::create_embedded_webview(std::string_view, std::string_view, const WebviewBounds&,
                                                const std::optional<std::string>&) {
  return app_handle_detail::no_window();
}
Result<void> AppHandle::close_embedded_webview(std::string_view) { return app_handle_detail::no_window(); }
Result<void> AppHandle::eval_embedded_webview(std::string_view, std::string_view) { return app_handle_detail::no_window(); }
Result<std::string> AppHandle::embedded_webview_url(std::string_view) { return app_handle_detail::no_window(); }
Result<void> AppHandle::embedded_webview_back(std::string_view) { return app_handle_detail::no_window(); }
Result<void> AppHandle::embedded_webview_forward(std::string_view) { return app_handle_detail::no_window(); }
Result<void> AppHandle::navigate_embedded_webview(std::string_view, std::string_view) { return app_handle_detail::no_window(); }
Result<void> AppHandle::reload_embedded_webview(std::string_view) { return app_handle_detail::no_window(); }
Result<void> AppHandle::set_embedded_webview_bounds(std::string_view, const WebviewBounds&) { return app_handle_detail::no_window(); }

}  // namespace kerbonix::platform
