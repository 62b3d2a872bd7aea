// The Discogs cache table: a row answers while its age in whole seconds is at
// most 608,399, whatever offset its time stamp carries; rows are written with
// "+00:00" and replaced whole.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "db/pool_statements.hpp"
#include "sources/discogs/discogs_cache.hpp"
#include "support/temp_schema_db.hpp"

namespace kerbonix::sources::discogs {
namespace discogs_cache_test_detail {

// Each test gets its own database and a clock that stands at 2026-05-01T12:00:00Z until `advance`
// moves it. The override reads `now_ns_` through `this`, so the destructor has to put an empty
// override back before the member goes away; otherwise later code would call into a dead fixture.
class DiscogsCacheTable : public ::testing::Test {
 protected:
  kerbonix::testing::TempSchemaDb db{"discogs-cache"};

  DiscogsCacheTable() {
    const SystemTime start = std::chrono::sys_days{std::chrono::year{2026} / 5 / 1} + std::chrono::hours{12};
    now_ns_ = start.time_since_epoch().count();
    set_clock_override(ClockOverride{
        .utc = [this] { return SystemTime(SystemTime::duration(now_ns_.load())); }, .steady = {}, .sleep = {}});
  }
  ~DiscogsCacheTable() override { set_clock_override(ClockOverride{}); }

  // Adds the nanosecond count straight to the stored tick count, so it relies on SystemTime
  // ticking in nanoseconds. A negative duration moves the clock back.
  void advance(std::chrono::nanoseconds d) { now_ns_ += d.count(); }

  // Writes past `write_discogs_cache_entry`, which stamps rows itself, so that a test can store
  // any text as the time stamp. The ASSERT leaves only this helper; the calling test carries on.
  void put_row(const std::string& key, const std::string& payload, const std::string& updated_at) {
    auto done = db::pool_execute(db.pool(),
                                 "INSERT OR REPLACE INTO discogs_cache (key, payload_json, updated_at) VALUES (?1, ?2, ?3)",
                                 key, payload, updated_at);
    ASSERT_TRUE(done) << done.error().message;
  }

  // The key must already have a row, because the value is dereferenced even when the EXPECT fails.
  std::string stored_updated_at(const std::string& key) {
    auto row = db::pool_query_one(db.pool(), "SELECT updated_at FROM discogs_cache WHERE key = ?1", key);
    EXPECT_TRUE(row && *row);
    return *(*row)->text("updated_at");
  }

 private:
  // Atomic so that the clock may be read on another thread while a test moves it.
  std::atomic<SystemTime::rep> now_ns_{0};
};

// The row is written once at age zero and only the clock moves. The limit of 608,400 seconds is
// seven days (604,800) plus one hour (3,600).
TEST_F(DiscogsCacheTable, ARowIsFreshUpTo608399SecondsAndStaleFrom608400) {
  ASSERT_TRUE(write_discogs_cache_entry(db.pool(), "master:42", R"({"id":42})"));
  struct Case {
    std::chrono::nanoseconds age;
    bool fresh;
  };
  using std::chrono::seconds;
  const Case cases[] = {
      {seconds{0}, true},
      {seconds{604800}, true},  // seven days sharp is still fresh
      {seconds{608399}, true},
      {seconds{608399} + std::chrono::milliseconds{999}, true},  // whole seconds, truncated
      {seconds{608400}, false},
      {seconds{608400} + seconds{86400}, false},
  };
  std::chrono::nanoseconds moved{0};
  for (const Case& c : cases) {
    // Ages are counted from the write, so the clock moves by the difference from the previous
    // case: from 604,800 to 608,399 it advances 3,599 seconds.
    advance(c.age - moved);
    moved = c.age;
    auto fresh = read_discogs_cache_entry(db.pool(), "master:42");
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_EQ(fresh->has_value(), c.fresh) << "age " << std::chrono::duration_cast<seconds>(c.age).count();
    // Going stale neither deletes nor changes the row: the payload reader ignores age and still
    // finds it after the fresh reader has answered with nothing.
    auto any_age = read_discogs_cache_payload(db.pool(), "master:42");
    ASSERT_TRUE(any_age && *any_age);
    EXPECT_EQ(**any_age, R"({"id":42})");
  }
}

// Here the clock stays put and the stamps vary. A stamp that cannot be read makes the fresh reader
// answer "no value" rather than an error, while the payload reader still returns the row.
TEST_F(DiscogsCacheTable, TimeStampsReadWithAnyOffsetAndUnreadableOnesCountAsMissing) {
  struct Case {
    std::string updated_at;
    bool fresh;
  };
  // The clock stands at 2026-05-01T12:00:00Z.
  const Case cases[] = {
      {"2026-05-01T11:00:00Z", true},
      {"2026-05-01T13:00:00+02:00", true},       // 11:00 UTC
      {"2026-04-24T10:59:59+00:00", false},      // 608,401 s ago
      {"2026-04-24T11:00:01+00:00", true},       // 608,399 s ago
      {"2026-04-24T11:00:00+00:00", false},      // 608,400 s ago
      {"2026-04-24T13:00:00+02:00", false},      // the same instant in another offset
      {"2027-01-01T00:00:00+00:00", true},       // in the future
      {"yesterday", false},
      {"", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A key of its own for each case, "release:1" onwards, keeps one case's row from answering for
    // another.
    const std::string key = "release:" + std::to_string(++n);
    put_row(key, "{}", c.updated_at);
    auto fresh = read_discogs_cache_entry(db.pool(), key);
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_EQ(fresh->has_value(), c.fresh) << c.updated_at;
    auto any_age = read_discogs_cache_payload(db.pool(), key);
    ASSERT_TRUE(any_age && *any_age) << c.updated_at;
  }
}

TEST_F(DiscogsCacheTable, AWriteReplacesTheRowAndStampsItInUtcWithANumericOffset) {
  put_row("label:7", R"({"old":true})", "yesterday");
  // A quarter second makes the fraction visible in the stored stamp, which ends in ".250+00:00"
  // and not in "Z".
  advance(std::chrono::milliseconds{250});
  ASSERT_TRUE(write_discogs_cache_entry(db.pool(), "label:7", R"({"new":true})"));
  EXPECT_EQ(stored_updated_at("label:7"), "2026-05-01T12:00:00.250+00:00");
  auto fresh = read_discogs_cache_entry(db.pool(), "label:7");
  ASSERT_TRUE(fresh && *fresh);
  EXPECT_EQ(**fresh, R"({"new":true})");
  // One row in the whole table shows that the write replaced the old "label:7" instead of adding a
  // second.
  auto count = db::pool_query_one(db.pool(), "SELECT COUNT(*) AS n FROM discogs_cache");
  ASSERT_TRUE(count && *count);
  EXPECT_EQ((*count)->get_int("n"), 1);

  // An absent key is a successful read with an empty optional, not an error.
  auto missing = read_discogs_cache_payload(db.pool(), "label:8");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
}

}  // namespace discogs_cache_test_detail
}  // namespace kerbonix::sources::discogs
