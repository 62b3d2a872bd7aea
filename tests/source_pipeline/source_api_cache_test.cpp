// The source API cache: freshness at the edge of the maximum age, the stale
// fallback, one row per key and source, and a damaged time.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/clock.hpp"
#include "source_pipeline/source_api_cache.hpp"
#include "store_db.hpp"

namespace kerbonix::source_pipeline {
namespace {

using namespace std::chrono;

// Runs the cache against a private database and a clock that stands still until a test moves now_.
class SourceApiCache : public ::testing::Test {
 protected:
  // The callback reads now_ through this at each call, so changing the member moves the clock at
  // once.
  SourceApiCache() { set_clock_override(ClockOverride{.utc = [this] { return now_; }, .steady = {}, .sleep = {}}); }
  // The override points into this object and must be gone before the object is, or later clock
  // reads would reach a dead fixture.
  ~SourceApiCache() override { set_clock_override(ClockOverride{}); }

  // Gives nothing both for a missing or outdated entry and for a failed read, but a failed read
  // has already been recorded as a test failure.
  std::optional<std::string> fresh(std::string_view source = "wikipedia") {
    auto got = read_fresh_source_api_cache(db_.pool(), source, "k", kWikipediaCacheMaxAge);
    EXPECT_TRUE(got) << (got ? "" : got.error());
    return got ? *got : std::nullopt;
  }

  // The quarter second is there so that the tests can see the fraction survive in the stored time.
  SystemTime now_ = sys_days{year{2026} / 1 / 2} + hours{3} + nanoseconds{250'000'000};
  testing::StoreDb db_;
};

TEST_F(SourceApiCache, AnEntryIsFreshUpToItsMaximumAgeAndStaysReadableAfter) {
  EXPECT_FALSE(fresh());
  ASSERT_TRUE(upsert_source_api_cache(db_.pool(), "wikipedia", "k", R"({"a":1})"));
  EXPECT_EQ(db_.text("SELECT updated_at FROM source_api_cache"), "2026-01-02T03:00:00.250+00:00");

  // The limit is inclusive: at exactly 86400 seconds the entry is fresh, one nanosecond later it
  // isn't. It remains readable through the call that takes no maximum age.
  now_ += seconds{86400};
  EXPECT_EQ(fresh(), R"({"a":1})");
  now_ += nanoseconds{1};
  EXPECT_FALSE(fresh());
  auto any_age = read_source_api_cache(db_.pool(), "wikipedia", "k");
  ASSERT_TRUE(any_age);
  EXPECT_EQ(*any_age, R"({"a":1})");

  // An entry dated after the clock (the clock was set back) is fresh.
  now_ -= hours{100};
  // The entry's age is now about minus 76 hours (24 hours forward, then 100 back), and a negative
  // age is below the limit.
  EXPECT_EQ(fresh(), R"({"a":1})");
}

TEST_F(SourceApiCache, OneRowPerSourceAndKeyTheLaterStoreWinning) {
  ASSERT_TRUE(upsert_source_api_cache(db_.pool(), "wikipedia", "k", "1"));
  ASSERT_TRUE(upsert_source_api_cache(db_.pool(), "wikidata", "k", "2"));
  now_ += seconds{5};
  ASSERT_TRUE(upsert_source_api_cache(db_.pool(), "wikipedia", "k", "3"));
  // Three stores leave two rows: source and key together identify a row, so the third store
  // replaced the first while "wikidata" kept its own.
  EXPECT_EQ(db_.integer("SELECT count(*) FROM source_api_cache"), 2);
  EXPECT_EQ(fresh("wikipedia"), "3");
  EXPECT_EQ(fresh("wikidata"), "2");
  // The replacing store renews the time along with the body, so the age counts from the latest
  // store.
  EXPECT_EQ(db_.text("SELECT updated_at FROM source_api_cache WHERE source = 'wikipedia'"),
            "2026-01-02T03:00:05.250+00:00");
}

TEST_F(SourceApiCache, ADamagedTimeFailsEveryReadUntilTheKeyIsStoredAgain) {
  ASSERT_TRUE(upsert_source_api_cache(db_.pool(), "ebay", "k", "1"));
  // Plants a text that is no timestamp, in the single row of this test's database.
  db_.exec("UPDATE source_api_cache SET updated_at = 'yesterday'");
  auto fresh_read = read_fresh_source_api_cache(db_.pool(), "ebay", "k", kEbayCacheMaxAge);
  ASSERT_FALSE(fresh_read);
  EXPECT_EQ(fresh_read.error(), "input contains invalid characters");
  // The read without an age limit gives nothing back either, although the stored body itself is
  // intact.
  EXPECT_FALSE(read_source_api_cache(db_.pool(), "ebay", "k"));
  // Storing again doesn't depend on the old time; it overwrites it and so repairs the row.
  ASSERT_TRUE(upsert_source_api_cache(db_.pool(), "ebay", "k", "2"));
  EXPECT_TRUE(read_source_api_cache(db_.pool(), "ebay", "k"));
}

// Each text is either a moment, compared after its offset is taken off, or an error with a fixed
// message. 12:20:30 at +02:00 and 05:20:30 at -05:00 both mean 10:20:30 UTC. A time without an
// offset is incomplete, a one-digit month is malformed, and February 30 is well formed but out of
// range.
TEST(Rfc3339, OffsetsFractionsAndTheReadersMessages) {
  const SystemTime base = sys_days{year{2025} / 3 / 1} + hours{10} + minutes{20} + seconds{30};
  struct Case {
    const char* text;
    std::optional<SystemTime> at;
    const char* message;
  };
  const Case cases[] = {
      {"2025-03-01T10:20:30+00:00", base, ""},
      {"2025-03-01T10:20:30.250Z", base + milliseconds{250}, ""},
      {"2025-03-01T12:20:30+02:00", base, ""},
      {"2025-03-01T05:20:30.000000001-05:00", base + nanoseconds{1}, ""},
      {"2025-03-01T10:20", std::nullopt, "premature end of input"},
      {"2025-03-01T10:20:30", std::nullopt, "premature end of input"},
      {"2025-03-01T10:20:30+00:00 ", std::nullopt, "trailing input"},
      {"2025-3-01T10:20:30Z", std::nullopt, "input contains invalid characters"},
      {"2025-02-30T10:20:30Z", std::nullopt, "input is out of range"},
  };
  for (const Case& c : cases) {
    auto got = parse_rfc3339_timestamp(c.text);
    if (c.at) {
      ASSERT_TRUE(got) << c.text << ": " << got.error();
      EXPECT_EQ(*got, *c.at) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error(), c.message) << c.text;
    }
  }
}

}  // namespace
}  // namespace kerbonix::source_pipeline
