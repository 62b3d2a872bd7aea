#include "platform/app_handle.hpp"

namespace kerbonix::platform {

std::shared_ptr<AppState> AppHandle::shared_state() const {
  std::lock_guard lock(state_mutex_);
  return owned_state_;
}

void AppHandle::manage(std::shared_ptr<AppState> state) {
  std::lock_guard lock(state_mutex_);
  if (owned_state_) fatal("the application state is registered twice");
  owned_state_ = std::move(state);
  state_.store(owned_state_.get(), std::memory_order_release);
}

}  // namespace kerbonix::platform
