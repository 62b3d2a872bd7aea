#pragma once
// A started application in a temp directory holding one new listing on the
// "Default" template, with the small database reads the command tests make.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/listing_id.hpp"
#include "core/clock.hpp"
#include "db/sqlite.hpp"
#include "services/app_state.hpp"
#include "support/fixture_sql.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::testing {

class NewListingTest : public ::testing::Test {
 public:
  NewListingTest() {
    const std::string tmpl = text("SELECT id FROM templates WHERE name = 'Default'");
    auto created = app_.invoke("create_listing", Json{{"templateId", tmpl}});
    EXPECT_TRUE(created) << created.error();
    if (created) id_ = (*created)["id"];
  }

  // The new listing's id as the engines take it.
  ListingId listing_id() const { return ListingId::trusted(id_); }

  // The first column of the first row, "<null>" for NULL and "<no row>" when none.
  std::string text(const std::string& sql) {
    auto conn = app_.state().db->acquire();
    EXPECT_TRUE(conn);
    auto row = (*conn)->query_one(sql);
    EXPECT_TRUE(row) << row.error().message;
    return row && *row ? (*row)->opt_text(0).value_or("<null>") : "<no row>";
  }
  void exec(std::string_view sql) { exec_fixture_sql(*app_.state().db, sql); }
  std::string column(const std::string& name) {
    return text("SELECT " + name + " FROM listings WHERE id = '" + id_ + "'");
  }

  // A cached eBay answer that says the seller may promote on EBAY_US,
  // written as checked at `checked_at` (RFC 3339).
  void cache_promotion_eligible(const std::string& checked_at) {
    app_.put_setting("ebay_ad_eligibility_cache_EBAY_US",
                     std::string(R"({"advertisingEligibility":[{"programType":"PROMOTED_LISTINGS_STANDARD",)"
                                 R"("status":"ELIGIBLE","reason":null}]})"));
    app_.put_setting("ebay_ad_eligibility_checked_at_EBAY_US", checked_at);
  }

  // Main-pool connections that give up at once on a locked database, so a
  // test can hold the write lock on a connection of its own and watch the
  // retries. The old pool stays alive for the tasks still using it.
  db::Connection fail_fast_and_block() {
    replaced_pools_.push_back(app_.state().db);
    db::OpenOptions open;
    open.busy_timeout = std::chrono::milliseconds(0);
    auto pool = db::Pool::open(app_.state().db->path(), open, db::PoolOptions{});
    EXPECT_TRUE(pool);
    app_.state().db = *pool;
    auto blocker = db::Connection::open(app_.state().db->path(), db::OpenOptions{});
    EXPECT_TRUE(blocker);
    EXPECT_TRUE(blocker->exec("BEGIN IMMEDIATE"));
    return std::move(*blocker);
  }

  // Takes over the program clock's sleeps on the calling thread: each is noted
  // instead of slept, then `after_each` runs. Other threads sleep for real:
  // start-up leaves background upkeep behind (the diagnostics index waits a
  // second before it starts) that may reach the clock while a test holds it,
  // and its waits are not the command's.
  void move_own_sleeps(std::vector<std::chrono::nanoseconds>& waits, std::function<void()> after_each = {}) {
    set_clock_override({nullptr, nullptr,
                        [&waits, after_each = std::move(after_each),
                         own = std::this_thread::get_id()](std::chrono::nanoseconds d) {
                          if (std::this_thread::get_id() != own) {
                            std::this_thread::sleep_for(d);
                            return;
                          }
                          waits.push_back(d);
                          if (after_each) after_each();
                        }});
  }

  // The write diagnostics `command` reported, in order.
  std::vector<Json> command_steps(std::string_view command) {
    std::vector<Json> out;
    for (const auto& event : app_.app().events_named("app-db-write:diagnostic")) {
      if (event.payload.value("dbCommand", "") == command) out.push_back(event.payload);
    }
    return out;
  }
  std::vector<std::string> command_stages(std::string_view command) {
    std::vector<std::string> out;
    for (const auto& step : command_steps(command)) out.push_back(step["dbStage"]);
    return out;
  }
  // The latest diagnostic of that stage, null when there is none.
  Json command_step(std::string_view command, std::string_view stage) {
    Json found = nullptr;
    for (const auto& s : command_steps(command)) {
      if (s["dbStage"] == stage) found = s;
    }
    return found;
  }

  ScopedEnvironment env_{"test"};
  // Outlives the app, whose end waits for the tasks that may still use them.
  std::vector<db::PoolPtr> replaced_pools_;
  TempApp app_;
  std::string id_;
};

}  // namespace kerbonix::testing
