/*
 * Gives each Wikipedia test an app whose proxy variable starts unset and whose UTC clock stands at
 * 2026-06-01 09:00 until the test moves it. The constructor body installs the clock once the
 * members exist, so the app itself is built before the override. The destructor removes the
 * override before the members go, because the clock's lambda reads a counter inside the fixture.
 * The cache helpers run plain SQL on the app's own pool, so a test can check or plant a row
 * without a command.
 */
#pragma once
// A temp app on the fake cloud with the Wikipedia routes, a clock the test
// moves, and direct access to the Wikipedia rows of the source cache.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "db/pool_statements.hpp"
#include "services/app_state.hpp"
#include "support/fake_wikipedia.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::sources::wikipedia::testing {

// Sets or clears one environment variable for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied into a string at once, since setenv may change the storage getenv points into. A
    // variable that was unset leaves previous_ empty, and the destructor then unsets it again.
    if (const char* old = std::getenv(name)) previous_ = old;
    set(value);
  }
  ~ScopedVariable() { set(previous_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // The pointer is kept, not the text, so the name must outlive the object; a string literal does.
  const char* name_;
  std::optional<std::string> previous_;
};

class WikipediaAppTest : public ::testing::Test {
 protected:
  WikipediaAppTest() : no_override_("KERBONIX_WIKIPEDIA_PROXY_URL", std::nullopt) {
    const SystemTime start = std::chrono::sys_days{std::chrono::year{2026} / 6 / 1} + std::chrono::hours{9};
    now_ns_ = start.time_since_epoch().count();
    set_clock_override(ClockOverride{
        .utc = [this] { return SystemTime(SystemTime::duration(now_ns_.load())); }, .steady = {}, .sleep = {}});
  }
  ~WikipediaAppTest() override { set_clock_override(ClockOverride{}); }

  // Coarser durations convert without loss: one hour adds 3,600,000,000,000.
  void age(std::chrono::nanoseconds d) { now_ns_ += d.count(); }

  db::Pool& pool() { return *app.state().db; }
  std::optional<std::string> cached(const std::string& key) {
    auto row = db::pool_query_one(
        pool(), "SELECT payload_json FROM source_api_cache WHERE source = 'wikipedia' AND cache_key = ?1", key);
    EXPECT_TRUE(row);
    if (!row || !*row) return std::nullopt;
    return (*row)->get_text("payload_json");
  }
  // A failed query gives -1, so it can't pass for an empty cache.
  std::int64_t cached_rows() {
    auto row = db::pool_query_one(pool(), "SELECT count(*) AS n FROM source_api_cache WHERE source = 'wikipedia'");
    EXPECT_TRUE(row);
    if (!row || !*row) return -1;
    return (*row)->get_int(0);
  }
  void put_row(const std::string& key, const std::string& payload) {
    auto done = db::pool_execute(pool(),
                                 "INSERT OR REPLACE INTO source_api_cache (source, cache_key, payload_json, updated_at) "
                                 "VALUES ('wikipedia', ?1, ?2, ?3)",
                                 key, payload, now_rfc3339());
    ASSERT_TRUE(done) << done.error().message;
  }

  // Declared before the app, so the variable is gone before the app starts and comes back after
  // the app is torn down.
  ScopedVariable no_override_;
  kerbonix::testing::TempApp app;
  kerbonix::testing::FakeWikipedia wiki{app.cloud()};
  std::atomic<SystemTime::rep> now_ns_{0};
};

}  // namespace kerbonix::sources::wikipedia::testing
