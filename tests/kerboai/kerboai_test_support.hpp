#pragma once
// Shared pieces of the KerboAI tests: a program clock whose sleeps only move
// time, a settings database with an in-memory credential store, and photo
// files in a temp directory.

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <vector>

#include "core/clock.hpp"
#include "kerboai/request_keys.hpp"
#include "platform/credential_store.hpp"
#include "services/settings_access.hpp"
#include "services/settings_db.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::testing {

class SleepRecordingClock {
 public:
  SleepRecordingClock() {
    set_clock_override(ClockOverride{
        .utc = {},
        .steady = [this] { return SteadyTime{} + std::chrono::hours{1} + offset(); },
        .sleep =
            [this](std::chrono::nanoseconds d) {
              std::lock_guard lock(mutex_);
              offset_ += d;
              sleeps_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d));
            },
    });
  }
  ~SleepRecordingClock() { set_clock_override(ClockOverride{}); }

  void advance(std::chrono::nanoseconds d) {
    std::lock_guard lock(mutex_);
    offset_ += d;
  }
  std::vector<std::chrono::milliseconds> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  std::chrono::nanoseconds offset() const {
    std::lock_guard lock(mutex_);
    return offset_;
  }
  mutable std::mutex mutex_;
  std::chrono::nanoseconds offset_{0};
  std::vector<std::chrono::milliseconds> sleeps_;
};

// Settings in a throw-away database; the token goes to a memory credential store.
struct KerboAiSettings {
  platform::ScopedMemoryCredentialStore credentials;
  SettingsDb db;

  void set(std::string_view key, std::string_view value) {
    auto written = services::write_setting_value(db.pool(), key, value);
    if (!written) ADD_FAILURE() << written.error();
  }
};

// Photo files with the given contents, named photo-<n>.jpg.
inline std::vector<kerboai::PreparedAnalysisImage> write_images(const TempDir& dir,
                                                                const std::vector<std::string>& contents) {
  std::vector<kerboai::PreparedAnalysisImage> images;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    auto path = dir.path() / ("photo-" + std::to_string(i) + ".jpg");
    std::ofstream(path, std::ios::binary) << contents[i];
    images.push_back({path.string(), "prepared:v1:key-" + contents[i]});
  }
  return images;
}

}  // namespace kerbonix::testing
