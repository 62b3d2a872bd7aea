// The source API cache: freshness at the edge of the maximum age, the stale
// fallback, one row per key and source, and a damaged time.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/clock.hpp"
#include "sources/pipeline/source_api_cache.hpp"
#include "store_db.hpp"

namespace kerbonix::sources::pipeline {
namespace {

using namespace std::chrono;

// Replaces the process-wide clock with now_, so a test lets time pass by changing that member. The
// override captures this fixture, so the destructor must remove it before the members are gone.
class SourceApiCache : public ::testing::Test {
 protected:
  SourceApiCache() { set_clock_override(ClockOverride{.utc = [this] { return now_; }, .steady = {}, .sleep = {}}); }
  ~SourceApiCache() override { set_clock_override(ClockOverride{}); }

  // Separates two outcomes: a failed read is reported as a test failure, while a missing or stale
  // entry is simply an empty value.
  std::optional<std::string> fresh(std::string_view source = "wikipedia") {
    auto got = read_fresh_source_api_cache(db_.pool(), source, "k", kWikipediaCacheMaxAge);
    EXPECT_TRUE(got) << (got ? "" : got.error().message);
    return got ? *got : std::nullopt;
  }

  // The quarter of a second shows that stored times keep their fraction, as in 03:00:00.250.
  SystemTime now_ = sys_days{year{2026} / 1 / 2} + hours{3} + nanoseconds{250'000'000};
  testing::StoreDb db_;
};

// The limit is inclusive: an entry exactly 86400 seconds old is fresh, and one nanosecond more
// makes it stale. The stale row is not removed, so the read without an age limit still returns it.
TEST_F(SourceApiCache, AnEntryIsFreshUpToItsMaximumAgeAndStaysReadableAfter) {
  EXPECT_FALSE(fresh());
  ASSERT_TRUE(upsert_source_api_cache(db_.pool(), "wikipedia", "k", R"({"a":1})"));
  EXPECT_EQ(db_.text("SELECT updated_at FROM source_api_cache"), "2026-01-02T03:00:00.250+00:00");

  now_ += seconds{86400};
  EXPECT_EQ(fresh(), R"({"a":1})");
  now_ += nanoseconds{1};
  EXPECT_FALSE(fresh());
  auto any_age = read_source_api_cache(db_.pool(), "wikipedia", "k");
  ASSERT_TRUE(any_age);
  EXPECT_EQ(*any_age, R"({"a":1})");

  // An entry dated after the clock (the clock was set back) is fresh.
  now_ -= hours{100};
  EXPECT_EQ(fresh(), R"({"a":1})");
}

// Both sources use the key "k", so a row is identified by source and key together. Storing again
// replaces payload and time in place, leaving two rows after three stores.
TEST_F(SourceApiCache, OneRowPerSourceAndKeyTheLaterStoreWinning) {
  ASSERT_TRUE(upsert_source_api_cache(db_.pool(), "wikipedia", "k", "1"));
  ASSERT_TRUE(upsert_source_api_cache(db_.pool(), "wikidata", "k", "2"));
  now_ += seconds{5};
  ASSERT_TRUE(upsert_source_api_cache(db_.pool(), "wikipedia", "k", "3"));
  EXPECT_EQ(db_.integer("SELECT count(*) FROM source_api_cache"), 2);
  EXPECT_EQ(fresh("wikipedia"), "3");
  EXPECT_EQ(fresh("wikidata"), "2");
  EXPECT_EQ(db_.text("SELECT updated_at FROM source_api_cache WHERE source = 'wikipedia'"),
            "2026-01-02T03:00:05.250+00:00");
}

// The read without an age limit fails too, although it has no age to check. Storing works because
// it overwrites the damaged time, after which reads succeed again.
TEST_F(SourceApiCache, ADamagedTimeFailsEveryReadUntilTheKeyIsStoredAgain) {
  ASSERT_TRUE(upsert_source_api_cache(db_.pool(), "ebay", "k", "1"));
  db_.exec("UPDATE source_api_cache SET updated_at = 'yesterday'");
  auto fresh_read = read_fresh_source_api_cache(db_.pool(), "ebay", "k", kEbayCacheMaxAge);
  ASSERT_FALSE(fresh_read);
  EXPECT_EQ(fresh_read.error(), "input contains invalid characters");
  EXPECT_FALSE(read_source_api_cache(db_.pool(), "ebay", "k"));
  ASSERT_TRUE(upsert_source_api_cache(db_.pool(), "ebay", "k", "2"));
  EXPECT_TRUE(read_source_api_cache(db_.pool(), "ebay", "k"));
}

TEST_F(SourceApiCache, AStoredTimeFarFromNowIsStaleInThePastAndFreshInTheFuture) {
  ASSERT_TRUE(upsert_source_api_cache(db_.pool(), "wikipedia", "k", "payload"));
  struct Case {
    const char* updated_at;
    bool fresh;
  };
  // SystemTime holds only 1677-2262; counted in it, 1000 came out as 2169
  // (fresh) and 2300 as 1715 (stale).
  const Case cases[] = {
      {"1000-01-01T00:00:00Z", false},
      {"0001-01-01T00:00:00+00:00", false},
      {"2300-06-01T00:00:00Z", true},
      {"9999-12-31T23:59:59.999999999Z", true},
  };
  // The same row is dated anew for each case, so only the stored time can change the outcome.
  for (const Case& c : cases) {
    db_.exec(std::string("UPDATE source_api_cache SET updated_at = '") + c.updated_at + "'");
    EXPECT_EQ(fresh().has_value(), c.fresh) << c.updated_at;
  }
}

}  // namespace
}  // namespace kerbonix::sources::pipeline
