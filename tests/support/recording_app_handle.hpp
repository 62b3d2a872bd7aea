#pragma once
// An application handle for tests: records the events it is asked to emit and
// what the program asked of the shell (URLs opened, dialogs shown, exit), answers
// dialogs from a script, and runs tasks on a small runtime of its own.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"

namespace kerbonix::testing {

struct RecordedEvent {
  std::string name;
  Json payload;
};

struct RecordedDialog {
  std::string kind;  // "message", "ask", "confirm", "open", "save"
  std::string title;
  std::string message;
  std::optional<platform::MessageKind> message_kind;  // a message dialog's
  std::optional<platform::FileDialogOptions> file_options;  // an open or save dialog's
};

class RecordingAppHandle final : public platform::AppHandle {
 public:
  struct Options {
    std::optional<std::filesystem::path> app_data_dir;  // absent: app_data_dir() fails
    std::filesystem::path resource_dir;
    std::optional<std::filesystem::path> temp_dir;  // absent: temp_dir() fails
    unsigned cpu_threads = 2;  // the runtime's fixed pool
  };

  RecordingAppHandle();
  explicit RecordingAppHandle(Options options);
  // Waits for the tasks on its runtime to finish.
  ~RecordingAppHandle() override;

  // platform::AppHandle
  Result<void> emit(std::string_view event, const Json& payload) override;
  void message_dialog(platform::MessageKind kind, std::string_view title, std::string_view message) override;
  bool ask_dialog(std::string_view title, std::string_view message) override;
  bool confirm_dialog(std::string_view title, std::string_view message) override;
  std::vector<std::filesystem::path> open_dialog(const platform::FileDialogOptions& options) override;
  std::optional<std::filesystem::path> save_dialog(const platform::FileDialogOptions& options) override;
  Result<void> open_url(std::string_view url) override;
  Result<void> open_path(const std::filesystem::path& path) override;
  Result<void> reveal_path(const std::filesystem::path& path) override;
  void exit(int code) override;
  void restart() override;
  Result<std::filesystem::path> app_data_dir() const override;
  std::filesystem::path resource_dir() const override;
  Result<std::filesystem::path> temp_dir() const override;
  platform::Runtime& runtime() const override;

  // Events, in the order they were emitted.
  std::vector<RecordedEvent> events() const;
  std::vector<RecordedEvent> events_named(std::string_view name) const;
  // Waits until at least `count` events (of that name) have been emitted; false
  // when the time-out passes first.
  bool wait_for_events(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  bool wait_for_events_named(std::string_view name, std::size_t count,
                             std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // While set, emit fails with this message and records nothing.
  void fail_emits(std::optional<std::string> message);

  // Scripted answers, used in order; an unscripted ask/confirm answers false,
  // an unscripted open dialog nothing, an unscripted save dialog absent.
  void script_ask(bool answer);
  void script_confirm(bool answer);
  void script_open(std::vector<std::filesystem::path> answer);
  void script_save(std::optional<std::filesystem::path> answer);
  std::vector<RecordedDialog> dialogs() const;

  std::vector<std::string> opened_urls() const;
  std::vector<std::filesystem::path> opened_paths() const;
  std::vector<std::filesystem::path> revealed_paths() const;
  std::vector<int> exit_codes() const;
  int restart_count() const;

 private:
  std::size_t count_named(std::string_view name) const;

  Options options_;
  mutable std::mutex mutex_;
  mutable std::condition_variable events_changed_;
  std::vector<RecordedEvent> events_;
  std::optional<std::string> emit_failure_;
  std::deque<bool> ask_answers_;
  std::deque<bool> confirm_answers_;
  std::deque<std::vector<std::filesystem::path>> open_answers_;
  std::deque<std::optional<std::filesystem::path>> save_answers_;
  std::vector<RecordedDialog> dialogs_;
  std::vector<std::string> opened_urls_;
  std::vector<std::filesystem::path> opened_paths_;
  std::vector<std::filesystem::path> revealed_paths_;
  std::vector<int> exit_codes_;
  int restarts_ = 0;
  // Last, so it is destroyed first: its tasks finish while the rest still exists.
  std::unique_ptr<platform::Runtime> runtime_;
};

}  // namespace kerbonix::testing
