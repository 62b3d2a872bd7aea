#pragma once
// What every face shares of the shell: the directories, the runtime, the
// opener and process control. Each face adds events and dialogs.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/app_handle.hpp"

namespace kerbonix::platform {

// Flushes the standard streams and ends the process at once. Background tasks
// may still be running; nothing of theirs needs an orderly stop.
[[noreturn]] void end_process(int code);

// The executable restart() starts: /proc/self/exe, until an installed update
// names the program file in the install folder (after the swap /proc/self/exe
// still names the old file). Process-wide; safe from any thread.
void set_restart_executable(std::filesystem::path path);
std::filesystem::path restart_executable();

class ShellBase : public AppHandle {
 public:
  // `process_args` are the program's own arguments, used again by restart().
  explicit ShellBase(std::vector<std::string> process_args);

  Result<void> open_url(std::string_view url) override;
  Result<void> open_path(const std::filesystem::path& path) override;
  Result<void> reveal_path(const std::filesystem::path& path) override;

  void exit(int code) override;
  // Replaces the process with a fresh start of restart_executable() with the same arguments.
  void restart() override;

  Result<std::filesystem::path> app_data_dir() const override;
  std::filesystem::path resource_dir() const override { return resource_dir_; }
  Result<std::filesystem::path> temp_dir() const override;
  Runtime& runtime() const override;

 private:
  std::vector<std::string> process_args_;
  std::filesystem::path resource_dir_;
};

// The faces without a window: a message goes to standard error, a question is
// answered "no" (nobody is there to agree), a file chooser is cancelled.
class HeadlessShell : public ShellBase {
 public:
  using ShellBase::ShellBase;

  void message_dialog(MessageKind kind, std::string_view title, std::string_view message) override;
  bool ask_dialog(std::string_view title, std::string_view message) override;
  bool confirm_dialog(std::string_view title, std::string_view message) override;
  std::vector<std::filesystem::path> open_dialog(const FileDialogOptions& options) override;
  std::optional<std::filesystem::path> save_dialog(const FileDialogOptions& options) override;
};

}  // namespace kerbonix::platform
