/*
 * Runs a BoundedCache through short scripts of puts, lookups and erasures, then compares keys(),
 * which lists the most recently used key first, with the order expected. Every insertion or
 * counted use moves a key to the front, and a new key at the bound pushes out the one at the back.
 * Further tests cover the hit and miss counters, erasing by predicate, clearing, and a capacity of
 * zero.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bounded_cache.hpp"

namespace kerbonix {
namespace {

using Cache = BoundedCache<std::string, int>;
using Keys = std::vector<std::string>;

// One step on a cache of capacity 3: "put k", "find k", "peek k", "erase k".
struct Step {
  std::string op;
  std::string key;
};

// Lookup results are dropped because only their effect on the order matters here. A step whose op
// matches no branch leaves the cache alone, so a new op needs a branch of its own.
void run(Cache& cache, const Step& step) {
  if (step.op == "put") {
    cache.put(step.key, static_cast<int>(step.key.size()));
  } else if (step.op == "find") {
    (void)cache.find(step.key);
  } else if (step.op == "peek") {
    (void)cache.peek(step.key);
  } else if (step.op == "entry") {
    (void)cache.entry(step.key);
  } else if (step.op == "erase") {
    (void)cache.erase(step.key);
  }
}

TEST(BoundedCache, KeepsTheMostRecentlyUsedEntriesAndDropsTheLeastRecentFirst) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Keys most_recent_first;
  };
  // Traced for the row where a hit saves an entry: three puts give c, b, a; finding "a" makes it
  // a, c, b; putting "d" then drops "b" and leaves d, a, c. In the entry row, "d" is absent, so
  // entry inserts it and drops "a" just as a put would.
  const Case cases[] = {
      {"below the bound nothing goes", {{"put", "a"}, {"put", "b"}}, {"b", "a"}},
      {"a new key at the bound drops the oldest",
       {{"put", "a"}, {"put", "b"}, {"put", "c"}, {"put", "d"}},
       {"d", "c", "b"}},
      {"a hit keeps the entry from going next",
       {{"put", "a"}, {"put", "b"}, {"put", "c"}, {"find", "a"}, {"put", "d"}},
       {"d", "a", "c"}},
      {"a miss changes nothing", {{"put", "a"}, {"put", "b"}, {"put", "c"}, {"find", "x"}, {"put", "d"}},
       {"d", "c", "b"}},
      {"a peek does not count as use",
       {{"put", "a"}, {"put", "b"}, {"put", "c"}, {"peek", "a"}, {"put", "d"}},
       {"d", "c", "b"}},
      {"storing a present key replaces it without dropping another",
       {{"put", "a"}, {"put", "b"}, {"put", "c"}, {"put", "a"}},
       {"a", "c", "b"}},
      {"entry of a present key makes it most recent",
       {{"put", "a"}, {"put", "b"}, {"put", "c"}, {"entry", "b"}, {"entry", "d"}},
       {"d", "b", "c"}},
      {"an erased key leaves room", {{"put", "a"}, {"put", "b"}, {"put", "c"}, {"erase", "b"}, {"put", "d"}},
       {"d", "c", "a"}},
  };
  for (const Case& c : cases) {
    Cache cache(3);
    for (const Step& step : c.steps) run(cache, step);
    EXPECT_EQ(cache.keys(), c.most_recent_first) << c.name;
    EXPECT_LE(cache.size(), cache.capacity()) << c.name;
  }
}

TEST(BoundedCache, CountsHitsAndMissesOfFindOnly) {
  Cache cache(2);
  cache.put("a", 1);
  ASSERT_NE(cache.find("a"), nullptr);
  EXPECT_EQ(*cache.find("a"), 1);
  EXPECT_EQ(cache.find("b"), nullptr);
  (void)cache.peek("b");
  (void)cache.contains("a");
  (void)cache.entry("c");
  // Both finds of "a" count, including the one inside the assertion, and the find of "b" is the
  // single miss. The peek, contains and entry calls leave both counters alone.
  EXPECT_EQ(cache.hits(), 2u);
  EXPECT_EQ(cache.misses(), 1u);
}

TEST(BoundedCache, EraseIfAndClearEmptyWhatTheySay) {
  Cache cache(4);
  for (const char* key : {"a", "bb", "cc", "d"}) cache.put(key, static_cast<int>(std::string(key).size()));
  // The predicate gets key and value; "bb" and "cc" were stored with their length 2, so two
  // entries go and the other two keep their relative order.
  EXPECT_EQ(cache.erase_if([](const std::string&, int length) { return length == 2; }), 2u);
  EXPECT_EQ(cache.keys(), (Keys{"d", "a"}));
  EXPECT_FALSE(cache.contains("bb"));
  // The index follows the erased entries: the freed room is usable again.
  cache.put("e", 1);
  // This put fills the fourth place exactly. If erased keys still counted, "a" would have been
  // pushed out by now.
  cache.put("f", 1);
  EXPECT_EQ(cache.keys(), (Keys{"f", "e", "d", "a"}));
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.find("a"), nullptr);
}

TEST(BoundedCache, ACapacityOfZeroKeepsTheLatestEntry) {
  Cache cache(0);
  // The bound acts as one here: "a" is stored and then gives way to "b", so a value just put can
  // still be found.
  cache.put("a", 1);
  cache.put("b", 2);
  EXPECT_EQ(cache.keys(), (Keys{"b"}));
}

}  // namespace
}  // namespace kerbonix
