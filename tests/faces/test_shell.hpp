/*
 * Lets start-up code run without a desktop. Message dialogs are appended to a list that a test
 * reads back afterwards, while questions, file pickers and requests to open something get fixed
 * answers that touch nothing outside the process. Paths come from the directory given to the
 * constructor, except for the resources, which come from the source tree.
 */
#pragma once
// A shell for these tests: a data directory of the test's choosing, and the
// dialogs and events it was asked to show, recorded.

#include <mutex>
#include <string>
#include <vector>

#include "support/source_dir.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"

namespace kerbonix::testing {

class TestShell final : public platform::AppHandle {
 public:
  explicit TestShell(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}

  struct Dialog {
    platform::MessageKind kind;
    std::string title;
    std::string message;
  };

  // Returns a copy made under the lock, so a test can go through it while another thread adds a
  // dialog.
  std::vector<Dialog> dialogs() {
    std::lock_guard lock(mutex_);
    return dialogs_;
  }

  Result<void> emit(std::string_view, const Json&) override { return {}; }
  void message_dialog(platform::MessageKind kind, std::string_view title, std::string_view message) override {
    std::lock_guard lock(mutex_);
    // The views are copied into owned strings, since the caller's text need not outlive the call.
    dialogs_.push_back({kind, std::string(title), std::string(message)});
  }
  bool ask_dialog(std::string_view, std::string_view) override { return false; }
  bool confirm_dialog(std::string_view, std::string_view) override { return false; }
  std::vector<std::filesystem::path> open_dialog(const platform::FileDialogOptions&) override { return {}; }
  std::optional<std::filesystem::path> save_dialog(const platform::FileDialogOptions&) override { return {}; }
  // Failing here gives code that tries to open something an error to handle, and no program is
  // launched.
  Result<void> open_url(std::string_view) override { return fail("not in tests"); }
  Result<void> open_path(const std::filesystem::path&) override { return fail("not in tests"); }
  Result<void> reveal_path(const std::filesystem::path&) override { return fail("not in tests"); }
  void exit(int) override {}
  void restart() override {}
  Result<std::filesystem::path> app_data_dir() const override { return data_dir_; }
  // The source tree holds resources/default_settings.json, as an installed program does.
  std::filesystem::path resource_dir() const override { return kerbonix::testing::source_dir(); }
  // Only names the path; nothing here creates the folder.
  Result<std::filesystem::path> temp_dir() const override { return data_dir_ / "tmp"; }
  platform::Runtime& runtime() const override { return platform::Runtime::global(); }

 private:
  std::filesystem::path data_dir_;
  // Guards dialogs_ alone; data_dir_ is set by the constructor and not changed afterwards.
  std::mutex mutex_;
  std::vector<Dialog> dialogs_;
};

}  // namespace kerbonix::testing
