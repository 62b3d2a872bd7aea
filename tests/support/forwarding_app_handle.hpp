#pragma once
// An application handle that hands every call to another one. Test handles
// derive from it and override only what they watch (usually `emit`).

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/app_handle.hpp"

namespace kerbonix::testing {

class ForwardingAppHandle : public platform::AppHandle {
 public:
  // `inner` must outlive every call; a derived handle may pass one of its own
  // members, which is constructed before the first call arrives.
  explicit ForwardingAppHandle(platform::AppHandle& inner) : inner_(inner) {}

  Result<void> emit(std::string_view event, const Json& payload) override { return inner_.emit(event, payload); }
  void message_dialog(platform::MessageKind kind, std::string_view title, std::string_view message) override {
    inner_.message_dialog(kind, title, message);
  }
  bool ask_dialog(std::string_view title, std::string_view message) override {
    return inner_.ask_dialog(title, message);
  }
  bool confirm_dialog(std::string_view title, std::string_view message) override {
    return inner_.confirm_dialog(title, message);
  }
  std::vector<std::filesystem::path> open_dialog(const platform::FileDialogOptions& options) override {
    return inner_.open_dialog(options);
  }
  std::optional<std::filesystem::path> save_dialog(const platform::FileDialogOptions& options) override {
    return inner_.save_dialog(options);
  }
  Result<void> open_url(std::string_view url) override { return inner_.open_url(url); }
  Result<void> open_path(const std::filesystem::path& path) override { return inner_.open_path(path); }
  Result<void> reveal_path(const std::filesystem::path& path) override { return inner_.reveal_path(path); }
  void exit(int code) override { inner_.exit(code); }
  void restart() override { inner_.restart(); }
  Result<std::filesystem::path> app_data_dir() const override { return inner_.app_data_dir(); }
  std::filesystem::path resource_dir() const override { return inner_.resource_dir(); }
  Result<std::filesystem::path> temp_dir() const override { return inner_.temp_dir(); }
  platform::Runtime& runtime() const override { return inner_.runtime(); }

 protected:
  platform::AppHandle& forwarded() const { return inner_; }

 private:
  platform::AppHandle& inner_;
};

}  // namespace kerbonix::testing
