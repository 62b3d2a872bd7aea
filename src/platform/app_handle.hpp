#pragma once
// The shell as the rest of the program sees it: events to the page, native
// dialogs, the opener, process control, the program's directories, and the one
// managed application state. The desktop window, the loopback bridge, the
// command line and the tests each provide one.

#include <atomic>
#include <mutex>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace kerbonix {
struct AppState;
}

namespace kerbonix::platform {

class Runtime;

enum class MessageKind { Info, Warning, Error };

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// Where an embedded web view sits over the main page, in logical pixels from
// the window's top-left corner.
struct WebviewBounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// What a shell without a window answers to every embedded-browser call.
inline constexpr std::string_view kEmbeddedBrowserNeedsWindow =
    "The embedded browser needs the desktop window. Open Kerbonix in its window to browse sites.";

struct FileDialogOptions {
  std::string title;
  std::optional<std::filesystem::path> default_path;
  std::vector<FileFilter> filters;
  bool multiple = false;
  bool directory = false;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends an event to the main page only.
  virtual Result<void> emit(std::string_view event, const Json& payload) = 0;

  // Native dialogs; each blocks until the user answers.
  virtual void message_dialog(MessageKind kind, std::string_view title, std::string_view message) = 0;
  virtual bool ask_dialog(std::string_view title, std::string_view message) = 0;
  virtual bool confirm_dialog(std::string_view title, std::string_view message) = 0;
  virtual std::vector<std::filesystem::path> open_dialog(const FileDialogOptions& options) = 0;
  virtual std::optional<std::filesystem::path> save_dialog(const FileDialogOptions& options) = 0;

  // Opener.
  virtual Result<void> open_url(std::string_view url) = 0;
  virtual Result<void> open_path(const std::filesystem::path& path) = 0;
  virtual Result<void> reveal_path(const std::filesystem::path& path) = 0;

  // Process.
  virtual void exit(int code) = 0;
  virtual void restart() = 0;

  // Embedded web views: second views laid over the main page, each named by a
  // label unique in the window. Only the desktop window has them; every other
  // shell answers kEmbeddedBrowserNeedsWindow.
  virtual Result<void> create_embedded_webview(std::string_view label, std::string_view url,
                                               const WebviewBounds& bounds,
                                               const std::optional<std::string>& init_script);
  virtual Result<void> close_embedded_webview(std::string_view label);
  virtual Result<void> eval_embedded_webview(std::string_view label, std::string_view script);
  virtual Result<std::string> embedded_webview_url(std::string_view label);
  virtual Result<void> embedded_webview_back(std::string_view label);
  virtual Result<void> embedded_webview_forward(std::string_view label);
  virtual Result<void> navigate_embedded_webview(std::string_view label, std::string_view url);
  virtual Result<void> reload_embedded_webview(std::string_view label);
  virtual Result<void> set_embedded_webview_bounds(std::string_view label, const WebviewBounds& bounds);

  // The shell's application-data directory for the application identifier (not
  // yet joined with the environment folder), the resource directory and the
  // private temporary directory.
  virtual Result<std::filesystem::path> app_data_dir() const = 0;
  virtual std::filesystem::path resource_dir() const = 0;
  virtual Result<std::filesystem::path> temp_dir() const = 0;

  virtual Runtime& runtime() const = 0;

  // The managed state: registered once at the end of start-up.
  AppState* state() const { return state_.load(std::memory_order_acquire); }
  std::shared_ptr<AppState> shared_state() const;
  void manage(std::shared_ptr<AppState> state);

 private:
  mutable std::mutex state_mutex_;
  std::shared_ptr<AppState> owned_state_;
  std::atomic<AppState*> state_{nullptr};
};

}  // namespace kerbonix::platform
