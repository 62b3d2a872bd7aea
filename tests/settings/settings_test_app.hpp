#pragma once
// A started application in a private temp directory for the settings tests:
// the real database start-up, an in-memory credential store, KERBONIX_ENV
// pinned, and a shell that records events and can look at the database at the
// moment an event is sent.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "services/app_state.hpp"
#include "app/dispatch.hpp"
#include "db/sqlite.hpp"
#include "startup/database_startup.hpp"
#include "platform/credential_store.hpp"
#include "support/forwarding_app_handle.hpp"
#include "support/recording_app_handle.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::testing {

// Forwards everything to a RecordingAppHandle; before an event is recorded it
// calls the probe, which sees the database as it is at that moment and may make
// that one emit fail.
class ProbingAppHandle final : public ForwardingAppHandle {
 public:
  using Probe = std::function<Result<void>(std::string_view event, const Json& payload)>;

  // The base forwards to `inner_`, which is built before any call arrives.
  explicit ProbingAppHandle(RecordingAppHandle::Options options)
      : ForwardingAppHandle(inner_), inner_(std::move(options)) {}

  void set_probe(Probe probe) {
    std::lock_guard lock(mutex_);
    probe_ = std::move(probe);
  }
  RecordingAppHandle& recorded() { return inner_; }

  Result<void> emit(std::string_view event, const Json& payload) override {
    Probe probe;
    {
      std::lock_guard lock(mutex_);
      probe = probe_;
    }
    if (probe) {
      if (auto verdict = probe(event, payload); !verdict) return verdict;
    }
    return inner_.emit(event, payload);
  }

 private:
  std::mutex mutex_;
  Probe probe_;
  // Last, so it is destroyed first: its runtime drains while a background task
  // can still emit through the probe.
  RecordingAppHandle inner_;
};

struct CommandOutcome {
  bool ok = false;
  Json value;
};

struct TestAppOptions {
  // Connections of the main pool give up at once on a locked database instead
  // of waiting, so a test can hold the lock and watch the write retry.
  bool fail_fast_on_lock = false;
};

class SettingsTestApp {
 public:
  explicit SettingsTestApp(TestAppOptions options = {}) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kerbonix-settings-app-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    RecordingAppHandle::Options handle_options;
    handle_options.app_data_dir = dir_ / "data";
    handle_options.temp_dir = dir_ / "tmp";
    handle_options.resource_dir = source_resources_dir();
    app_ = std::make_unique<ProbingAppHandle>(std::move(handle_options));
    auto state = startup::initialize_database(*app_);
    if (!state) throw std::runtime_error("start-up failed: " + state.error().message);
    if (options.fail_fast_on_lock) {
      db::OpenOptions open;
      open.busy_timeout = std::chrono::milliseconds(0);
      auto pool = db::Pool::open((*state)->db->path(), open, db::PoolOptions{});
      if (!pool) throw std::runtime_error(pool.error().message);
      (*state)->db = *pool;
    }
    state_ = *state;
    app_->manage(state_);
  }
  ~SettingsTestApp() {
    app_.reset();  // its runtime finishes the tasks still running
    state_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  ProbingAppHandle& app() { return *app_; }
  RecordingAppHandle& events() { return app_->recorded(); }
  AppState& state() { return *state_; }

  CommandOutcome invoke(std::string_view name, const Json& args) {
    CommandOutcome out;
    app::run_command(*app_, name, args, [&](bool ok, Json value) { out = {ok, std::move(value)}; });
    return out;
  }

  // A connection of its own, outside the pool of the state.
  db::Connection connect() {
    auto conn = db::Connection::open(state_->db->path(), db::OpenOptions{});
    if (!conn) throw std::runtime_error(conn.error().message);
    return std::move(*conn);
  }

  std::optional<std::string> setting_row(const std::string& key) {
    auto conn = connect();
    auto row = conn.query_one("SELECT value FROM settings WHERE key = ?1", key);
    if (!row) throw std::runtime_error(row.error().message);
    if (!*row) return std::nullopt;
    return (*row)->get_text(0);
  }
  void put_setting_row(const std::string& key, const std::string& value) {
    exec("INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES (?1, ?2, 'x')", key, value);
  }

  // A listing row with the least the table asks for, on the default template.
  void add_listing(const std::string& id) {
    auto conn = connect();
    auto tmpl = conn.query_one("SELECT id FROM templates ORDER BY id LIMIT 1");
    if (!tmpl || !*tmpl) throw std::runtime_error("no template");
    exec(
        "INSERT INTO listings (id, template_id, status, title, description, price, condition, "
        "item_specifics_json, created_at, updated_at) "
        "VALUES (?1, ?2, 'draft', 'Title', '', 0, 'Used', '{}', '2025-01-01T00:00:00+00:00', "
        "'2025-01-01T00:00:00+00:00')",
        id, (*tmpl)->get_text(0));
  }

  template <class... Args>
  void exec(std::string_view sql, const Args&... args) {
    auto conn = connect();
    auto done = conn.execute(sql, args...);
    if (!done) throw std::runtime_error(done.error().message);
  }

  template <class... Args>
  std::optional<std::int64_t> query_int(std::string_view sql, const Args&... args) {
    auto conn = connect();
    auto row = conn.query_one(sql, args...);
    if (!row) throw std::runtime_error(row.error().message);
    if (!*row) return std::nullopt;
    return (*row)->opt_int(0);
  }

 private:
  // Pinned before start-up: the data folder and the credential entry depend on it.
  ScopedEnvironment env_{std::nullopt};
  platform::ScopedMemoryCredentialStore store_;
  std::filesystem::path dir_;
  std::unique_ptr<ProbingAppHandle> app_;
  std::shared_ptr<AppState> state_;
};

}  // namespace kerbonix::testing
