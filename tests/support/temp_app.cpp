/*
 * Builds a temporary program instance and drives it as a caller would. The constructor lays out
 * the directories, starts the fake cloud, creates the app handle and, unless told otherwise, runs
 * start(), which opens the database, registers the state and redirects the cloud settings.
 * Commands and setting helpers rely on that state, so start() must have succeeded before they are
 * used.
 */
#include "support/source_dir.hpp"
#include "support/temp_app.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>

#include <future>

#include "services/app_state.hpp"
#include "app/dispatch.hpp"
#include "app/invoke_args.hpp"
#include "services/environment.hpp"
#include "services/settings_access.hpp"
#include "startup/database_startup.hpp"

namespace kerbonix::testing {

TempDir::TempDir() {
  // mkdtemp replaces the six trailing X characters in place, so the pattern must be a writable
  // string and end with them.
  std::string pattern = (std::filesystem::temp_directory_path() / "kerbonix-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) fatal("can't create a temporary test directory");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code, a failed removal is ignored instead of throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path source_resources_dir() {
  return kerbonix::testing::source_dir() / "resources";
}

TempApp::TempApp() : TempApp(Options{}) {}

TempApp::TempApp(Options options) : options_(std::move(options)) {
  resource_dir_ = dir_.path() / "resources-root";
  std::filesystem::create_directories(resource_dir_ / "resources");
  // Throws when the source file is missing, so a checkout that wasn't found stops construction
  // here.
  std::filesystem::copy_file(source_resources_dir() / "default_settings.json",
                             resource_dir_ / "resources" / "default_settings.json");
  std::filesystem::create_directories(dir_.path() / "tmp");
  cloud_ = std::make_unique<FakeCloud>();
  RecordingAppHandle::Options app_options;
  app_options.app_data_dir = dir_.path() / "data";
  app_options.resource_dir = resource_dir_;
  app_options.temp_dir = dir_.path() / "tmp";
  app_options.cpu_threads = 4;
  app_ = std::make_unique<RecordingAppHandle>(app_options);
  if (options_.start) {
    auto started = start();
    // Only records a test failure: the object is still built, and state() may then find nothing
    // registered.
    if (!started) ADD_FAILURE() << "start-up failed: " << started.error();
  }
}

TempApp::~TempApp() {
  // The runtime goes first so no task outlives the fake cloud or the directory.
  app_.reset();
  cloud_.reset();
}

Result<void> TempApp::start() {
  auto state = TRY(startup::initialize_database(*app_));
  // Registered before the settings are written, so state() works even if one of those writes
  // fails.
  app_->manage(state);
  const std::string base = cloud_->base_url();
  for (const char* key : {"cloud_api_base_url", "cloud_integrations_base_url", "cloud_billing_base_url",
                          "cloud_kerboai_base_url"}) {
    TRY_VOID(services::write_setting_value(*state->db, key, base));
  }
  if (options_.cloud_token) TRY_VOID(services::write_setting_value(*state->db, "cloud_app_token", *options_.cloud_token));
  return {};
}

AppState& TempApp::state() {
  AppState* s = app_->state();
  if (!s) fatal("the temp app has not started");
  return *s;
}

std::filesystem::path TempApp::data_dir() const {
  auto dir = services::resolve_app_data_dir(*app_);
  if (!dir) fatal("the temp app has no data directory");
  return *dir;
}

namespace {

Result<Json> invoke_through_dispatch(RecordingAppHandle& handle, std::string_view name, app::CommandArgs args) {
  // Shared with the callback, so the promise lives as long as a copy of the callback does. The
  // callback must run once only: a second set_value would throw.
  auto answer = std::make_shared<std::promise<std::pair<bool, Json>>>();
  auto future = answer->get_future();
  bool handled = app::dispatch_command(handle, std::string(name), std::move(args),
                                       [answer](bool ok, Json value) { answer->set_value({ok, std::move(value)}); });
  // Checked before waiting, since an unknown command would leave the future without an answer.
  if (!handled) return fail(app::not_found_message(name));
  auto [ok, value] = future.get();
  if (ok) return value;
  // A string rejection is passed on without JSON quotes; other values become their JSON text, so
  // {"code":1} arrives as exactly that.
  return fail(value.is_string() ? value.get<std::string>() : value.dump());
}

}  // namespace

Result<Json> TempApp::invoke(std::string_view name, const Json& args) {
  return invoke_through_dispatch(*app_, name, args);
}

// Read as the faces read what they receive: the text as written.
Result<Json> TempApp::invoke(std::string_view name, std::string_view args_json) {
  auto args = app::parse_invoke_args(args_json);
  if (!args) return fail(args.error());
  return invoke_through_dispatch(*app_, name, std::move(*args));
}

void TempApp::put_setting(std::string_view key, const std::optional<std::string>& value) {
  auto done = value ? services::write_setting_value(*state().db, key, *value)
                    : services::delete_setting_value(*state().db, key);
  ASSERT_TRUE(done) << key << ": " << done.error();
}

// Absent means either unset or a failed read; only the failed read also marks the test as failed.
std::optional<std::string> TempApp::setting(std::string_view key) {
  auto value = services::read_setting_value(*state().db, key);
  EXPECT_TRUE(value) << key << ": " << (value ? std::string() : value.error().message);
  return value ? *value : std::nullopt;
}

}  // namespace kerbonix::testing
