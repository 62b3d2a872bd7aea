#pragma once
// A settings database pointing the cloud at a fake cloud with the eBay proxy
// routes, a cloud token in a memory credential store, and a program clock
// pinned at 2026-03-04T05:06:07+00:00 whose sleeps move it and are recorded
// with the number of requests the cloud had received by then.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "ebay/api/proxy_context.hpp"
#include "platform/credential_store.hpp"
#include "services/settings_db.hpp"
#include "support/fake_cloud.hpp"
#include "support/fake_ebay.hpp"
#include "support/scoped_environment.hpp"

namespace kerbonix::testing {

struct RecordedSleep {
  std::chrono::nanoseconds length;
  std::size_t requests_before;  // requests the cloud had received when it began

  friend bool operator==(const RecordedSleep&, const RecordedSleep&) = default;
};

inline void PrintTo(const RecordedSleep& s, std::ostream* out) {
  *out << std::chrono::duration_cast<std::chrono::milliseconds>(s.length).count() << "ms after "
       << s.requests_before << " requests";
}

class EbayProxyFixture : public ::testing::Test {
 protected:
  static constexpr const char* kToken = "tok-123";

  ScopedEnvironment release_env{std::nullopt};
  platform::ScopedMemoryCredentialStore store;
  SettingsDb db;
  FakeCloud cloud;
  FakeEbay ebay{cloud};

  EbayProxyFixture() {
    const SystemTime start = std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + std::chrono::hours{5} +
                             std::chrono::minutes{6} + std::chrono::seconds{7};
    now_ns_ = start.time_since_epoch().count();
    set_clock_override(ClockOverride{
        .utc = [this] { return SystemTime(SystemTime::duration(now_ns_.load())); },
        .steady = {},
        .sleep =
            [this](std::chrono::nanoseconds d) {
              {
                std::lock_guard lock(sleeps_mutex_);
                sleeps_.push_back({d, cloud.request_count()});
              }
              advance(d);
            },
    });
  }
  ~EbayProxyFixture() override { set_clock_override(ClockOverride{}); }

  void SetUp() override {
    db.put_row("cloud_integrations_base_url", ebay.integrations_base_url());
    store->put(KERBONIX_APP_IDENTIFIER, "cloud_app_token", kToken);
  }

  void advance(std::chrono::nanoseconds d) {
    now_ns_ += std::chrono::duration_cast<SystemTime::duration>(d).count();
  }
  SystemTime now() const { return SystemTime(SystemTime::duration(now_ns_.load())); }

  std::vector<RecordedSleep> sleeps() {
    std::lock_guard lock(sleeps_mutex_);
    return sleeps_;
  }

  ebay::api::EbayProxyContext context(bool sandbox = true) {
    return {ebay.integrations_base_url(), kToken, sandbox};
  }

 private:
  std::atomic<SystemTime::rep> now_ns_{0};
  std::mutex sleeps_mutex_;
  std::vector<RecordedSleep> sleeps_;
};

}  // namespace kerbonix::testing
