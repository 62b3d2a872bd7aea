#pragma once
// A real program in a temporary data directory: runs the real start-up with the
// shipped default settings, points the cloud settings at a fake cloud, and calls
// commands through the real dispatch. Events are recorded by the app handle.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/credential_store.hpp"
#include "support/fake_cloud.hpp"
#include "support/recording_app_handle.hpp"

namespace kerbonix {
struct AppState;
}

namespace kerbonix::testing {

// A directory under the system temp directory, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The source tree's resources folder (default_settings.json and friends).
std::filesystem::path source_resources_dir();

class TempApp {
 public:
  struct Options {
    // Runs start-up in the constructor (a failure fails the test there).
    bool start = true;
    // Stored as the cloud token after start-up; absent leaves none.
    std::optional<std::string> cloud_token = std::string("test-cloud-token");
  };

  TempApp();
  explicit TempApp(Options options);
  ~TempApp();

  // The real start-up; registers the state with the app handle.
  Result<void> start();

  // Calls a command through the real dispatch and waits for its answer: the
  // value, or the message it was rejected with.
  Result<Json> invoke(std::string_view name, const Json& args);
  // The arguments as JSON text, read as the faces read it.
  Result<Json> invoke(std::string_view name, std::string_view args_json);

  // Writes a setting through the settings access, or removes it when absent;
  // a failure fails the test.
  void put_setting(std::string_view key, const std::optional<std::string>& value);
  // The setting as the settings access reads it; a failed read fails the test.
  std::optional<std::string> setting(std::string_view key);

  RecordingAppHandle& app() { return *app_; }
  FakeCloud& cloud() { return *cloud_; }
  AppState& state();
  const std::filesystem::path& root() const { return dir_.path(); }
  // The data directory start-up uses (app data dir joined with the environment folder).
  std::filesystem::path data_dir() const;
  const std::filesystem::path& resource_dir() const { return resource_dir_; }

 private:
  Options options_;
  TempDir dir_;
  std::filesystem::path resource_dir_;
  platform::ScopedMemoryCredentialStore credentials_;
  std::unique_ptr<FakeCloud> cloud_;
  std::unique_ptr<RecordingAppHandle> app_;
};

}  // namespace kerbonix::testing
