#pragma once
// A started application holding one listing complete enough to publish,
// claimed by the worker ("publishing", its publish job "running" at
// "validating"), with the fake cloud's eBay proxy and listing registry
// answering. The program clock's 30-second waits (the promotion delay) are
// held at a gate the test opens; they are noted and move the clock when they
// pass. Other waits sleep for real.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "ebay/api/connection_check.hpp"
#include "ebay/api/proxy_context.hpp"
#include "ebay/lifecycle/live_listing_fixture.hpp"
#include "jobs/job_store.hpp"
#include "listings/listing_reads.hpp"
#include "support/spin_wait.hpp"

namespace kerbonix::testing {

class PublishListingTest : public LiveListingTest {
 public:
  PublishListingTest() {
    now_ns_ = std::chrono::system_clock::now().time_since_epoch().count();
    set_clock_override(ClockOverride{
        .utc = [this] { return SystemTime(SystemTime::duration(now_ns_.load())); },
        .steady = {},
        .sleep =
            [this](std::chrono::nanoseconds d) {
              if (d != std::chrono::seconds(30)) {
                std::this_thread::sleep_for(d);
                return;
              }
              std::unique_lock lock(gate_mutex_);
              held_.push_back(std::chrono::duration_cast<std::chrono::seconds>(d));
              gate_.wait(lock, [this] { return open_; });
              now_ns_ += std::chrono::duration_cast<SystemTime::duration>(d).count();
            },
    });
    exec("UPDATE listings SET status = 'publishing', ebay_item_id = NULL, ebay_listing_type = 'Chinese', "
         "ebay_listing_duration = 'Days_7'");
    auto job = jobs::ensure_active_listing_job(
        *app_.state().db, app_.app(), id_, "publish",
        jobs::JobUpdate{.status = "running", .stage = "validating", .progress = 5, .mark_started = true});
    EXPECT_TRUE(job) << (job ? "" : job.error().message);
    if (job) job_id_ = *job;
  }
  ~PublishListingTest() override {
    open_gate();
    app_.app().runtime().wait_for_follow_ups(std::chrono::seconds(20));
    set_clock_override(ClockOverride{});
  }

  void open_gate() {
    {
      std::lock_guard lock(gate_mutex_);
      open_ = true;
    }
    gate_.notify_all();
  }
  // The 30-second waits begun so far.
  std::size_t held_waits() {
    std::lock_guard lock(gate_mutex_);
    return held_.size();
  }
  void settle() { app_.app().runtime().wait_for_follow_ups(std::chrono::seconds(20)); }

  ebay::api::EbayProxyContext context() {
    auto connected = ebay::api::ensure_ebay_connected(*app_.state().db);
    EXPECT_TRUE(connected) << (connected ? "" : connected.error().message);
    return connected ? *connected : ebay::api::EbayProxyContext{};
  }
  listings::ListingWithPhotos loaded() {
    auto found = listings::load_listing_with_photos(*app_.state().db, id_);
    EXPECT_TRUE(found) << (found ? "" : found.error().message);
    return found ? *found : listings::ListingWithPhotos{};
  }
  // The "job:progress" events of the publish job as "status|stage|progress".
  std::vector<std::string> publish_job_steps() {
    std::vector<std::string> out;
    for (const auto& event : app_.app().events_named("job:progress")) {
      if (event.payload.value("job_id", "") != job_id_) continue;
      out.push_back(event.payload.value("status", "") + "|" + event.payload.value("stage", "") + "|" +
                    std::to_string(event.payload.value("progress", -1)));
    }
    return out;
  }
  Json stored_json(const std::string& name) {
    const std::string value = column(name);
    return value == "<null>" ? Json() : Json::parse(value);
  }

  std::string job_id_;

 private:
  std::atomic<SystemTime::rep> now_ns_{0};
  std::mutex gate_mutex_;
  std::condition_variable gate_;
  bool open_ = false;
  std::vector<std::chrono::seconds> held_;
};

}  // namespace kerbonix::testing
