#pragma once
// A started application holding one listing live on eBay as item 110001 on
// EBAY_US in USD, both promotions off and no ids stored; eBay connected, the
// fake cloud's Marketing and Account routes ready to be scripted, and the
// program clock pinned at 2026-03-04T05:06:07+00:00. Sleeps of the test's own
// thread move that clock and are recorded; other threads sleep for real.

#include <atomic>
#include <functional>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "ebay/api/proxy_context.hpp"
#include "listings/listing.hpp"
#include "listings/listing_reads.hpp"
#include "support/fake_ebay.hpp"
#include "support/listing_app_fixture.hpp"

namespace kerbonix::testing {

class PromotionListingTest : public NewListingTest {
 public:
  static constexpr std::string_view kItemId = "110001";

  PromotionListingTest() {
    const SystemTime start = std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + std::chrono::hours{5} +
                             std::chrono::minutes{6} + std::chrono::seconds{7};
    now_ns_ = start.time_since_epoch().count();
    set_clock_override(ClockOverride{
        .utc = [this] { return SystemTime(SystemTime::duration(now_ns_.load())); },
        .steady = {},
        .sleep =
            [this, own = std::this_thread::get_id()](std::chrono::nanoseconds d) {
              if (std::this_thread::get_id() != own) {
                if (move_other_sleeps_) {
                  advance(d);
                } else {
                  std::this_thread::sleep_for(d);
                }
                return;
              }
              {
                std::lock_guard lock(sleeps_mutex_);
                sleeps_.push_back(std::chrono::duration_cast<std::chrono::seconds>(d));
              }
              advance(d);
              if (after_sleep_) after_sleep_();
            },
    });
    ebay_.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":true,"username":"seller"})"));
    exec(R"(UPDATE listings SET status = 'published', ebay_item_id = '110001', ebay_marketplace_id = 'EBAY_US',
              ebay_currency = 'USD', ebay_promotion_general_enabled = 0, ebay_promotion_priority_enabled = 0,
              ebay_promotion_general_rate = 7.5, ebay_promotion_general_ad_rate_strategy = 'FIXED',
              ebay_promotion_priority_daily_budget = 2, ebay_promotion_priority_max_cpc = 0.5)");
    app_.put_setting("ebay_marketing_scope_granted", std::string("true"));
  }
  ~PromotionListingTest() override {
    app_.app().runtime().wait_for_follow_ups(std::chrono::seconds(20));
    set_clock_override(ClockOverride{});
  }

  void advance(std::chrono::nanoseconds d) {
    now_ns_ += std::chrono::duration_cast<SystemTime::duration>(d).count();
  }
  std::string now_text() const { return format_timestamp_rfc3339(SystemTime(SystemTime::duration(now_ns_.load()))); }
  std::vector<std::chrono::seconds> sleeps() {
    std::lock_guard lock(sleeps_mutex_);
    return sleeps_;
  }
  // From now on the sleeps of other threads (a detached retry task) move the
  // clock too, unrecorded.
  void move_other_sleeps() { move_other_sleeps_ = true; }
  // Runs on the test's thread after each of its sleeps.
  void after_each_sleep(std::function<void()> step) { after_sleep_ = std::move(step); }

  listings::Listing stored() {
    auto listing = listings::read_listing(*app_.state().db, id_);
    EXPECT_TRUE(listing && *listing);
    return **listing;
  }
  ebay::api::EbayProxyContext context() {
    auto loaded = ebay::api::load_ebay_proxy_context(*app_.state().db);
    EXPECT_TRUE(loaded) << loaded.error();
    return *loaded;
  }

  // A cached answer that says the seller may promote, written now.
  void cache_eligible() { cache_promotion_eligible(now_text()); }

  // The four ids as "general campaign|general ad|priority campaign|priority ad".
  std::string ids() {
    return text("SELECT coalesce(ebay_promotion_general_campaign_id, '-') || '|' || "
                "coalesce(ebay_promotion_general_ad_id, '-') || '|' || "
                "coalesce(ebay_promotion_priority_campaign_id, '-') || '|' || "
                "coalesce(ebay_promotion_priority_ad_id, '-') FROM listings WHERE id = '" + id_ + "'");
  }

  // "status|stage|progress|error" of the newest promotion job of the listing.
  std::string job() {
    return text("SELECT status || '|' || stage || '|' || progress || '|' || coalesce(error, '<none>') FROM jobs "
                "WHERE job_type = 'promotion' AND entity_id = '" + id_ + "' ORDER BY created_at DESC, rowid DESC LIMIT 1");
  }
  std::string job_id() {
    return text("SELECT id FROM jobs WHERE job_type = 'promotion' AND entity_id = '" + id_ +
                "' ORDER BY created_at DESC, rowid DESC LIMIT 1");
  }
  Json warnings() {
    const std::string stored_text = column("ebay_warnings_json");
    return stored_text == "<null>" ? Json::array() : Json::parse(stored_text);
  }

  FakeEbay ebay_{app_.cloud()};

 private:
  std::atomic<SystemTime::rep> now_ns_{0};
  std::mutex sleeps_mutex_;
  std::vector<std::chrono::seconds> sleeps_;
  std::function<void()> after_sleep_;
  std::atomic<bool> move_other_sleeps_{false};
};

}  // namespace kerbonix::testing
