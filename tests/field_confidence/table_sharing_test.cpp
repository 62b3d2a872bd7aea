// How built tables are shared: the per-listing table cache, the in-flight cells
// that let concurrent requests build once, and the switch preview cache.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "resolution/runs/confidence_switch_preview.hpp"
#include "resolution/runs/confidence_table.hpp"
#include "support/spin_wait.hpp"

namespace kerbonix::resolution::runs {
namespace {

// Sets just the two fields the cache files a table under. Each call makes a new object, so pointer
// comparison can tell two tables apart even when their contents are alike.
SharedFieldConfidenceTable table_for(std::string listing_id, std::string signature) {
  auto table = std::make_shared<ListingFieldConfidenceTable>();
  table->listing_id = std::move(listing_id);
  table->signature = std::move(signature);
  return table;
}

TEST(FieldConfidenceTableCache, ServesATableOnlyUnderItsSignature) {
  FieldConfidenceTableCache cache;
  const auto first = table_for("L1", "aaaa");
  cache.store(first);
  // Pointer equality: a hit hands back the stored object itself and not a copy.
  EXPECT_EQ(cache.lookup("L1", "aaaa"), first);
  EXPECT_EQ(cache.lookup("L1", "bbbb"), nullptr);
  EXPECT_EQ(cache.lookup("L2", "aaaa"), nullptr);
  // A newer table replaces the listing's older one.
  const auto second = table_for("L1", "bbbb");
  cache.store(second);
  EXPECT_EQ(cache.lookup("L1", "aaaa"), nullptr);
  EXPECT_EQ(cache.lookup("L1", "bbbb"), second);
  // One slot per listing, whatever the signature. The older table is gone and doesn't linger under
  // its own signature.
  EXPECT_EQ(cache.size(), 1u);
}

TEST(FieldConfidenceTableCache, AFullCacheDropsExactlyOneOtherListing) {
  FieldConfidenceTableCache cache;
  // Fills the cache to its limit of 32 listings. The tests state this number themselves, so a
  // change to the limit has to be made here too.
  for (int i = 0; i < 32; ++i) cache.store(table_for("L" + std::to_string(i), "s"));
  ASSERT_EQ(cache.size(), 32u);

  // Storing again for a cached listing drops nothing.
  cache.store(table_for("L7", "t"));
  EXPECT_EQ(cache.size(), 32u);
  for (int i = 0; i < 32; ++i) {
    EXPECT_NE(cache.lookup("L" + std::to_string(i), i == 7 ? "t" : "s"), nullptr) << i;
  }

  // The 33rd listing pushes one out. Which one is left open: the count below asks only that a
  // single older listing is missing and that the new one isn't the victim.
  cache.store(table_for("L32", "s"));
  EXPECT_EQ(cache.size(), 32u);
  EXPECT_NE(cache.lookup("L32", "s"), nullptr);
  int gone = 0;
  for (int i = 0; i < 32; ++i) gone += cache.lookup("L" + std::to_string(i), i == 7 ? "t" : "s") == nullptr;
  EXPECT_EQ(gone, 1);
}

TEST(FieldConfidenceInFlight, ConcurrentRequestsForOneKeyBuildOnce) {
  FieldConfidenceInFlight in_flight;
  std::atomic<int> builds = 0;
  // Acts as a gate: a build that has started waits on it, which keeps the key in flight until the
  // test opens it.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const auto built = table_for("L1", "s");
  auto build = [&]() -> Result<SharedFieldConfidenceTable> {
    ++builds;
    released.wait();
    return built;
  };

  // The async policy forces a thread of its own. A deferred call would run inside get(), and the
  // wait for the first build would never see it start.
  auto first = std::async(std::launch::async, [&] { return in_flight.share("L1:s", build); });
  // The first caller has to be inside its build before the second starts, so that it's certain
  // which of them builds and which waits.
  ASSERT_TRUE(testing::spin_until([&] { return builds.load() == 1; }));
  auto second = std::async(std::launch::async, [&] { return in_flight.share("L1:s", build); });
  // The gate opens once both callers share the cell. Opened earlier, the first build could finish
  // before the second caller arrived, which would then rightly build again and make the count 2.
  ASSERT_TRUE(testing::spin_until([&] { return in_flight.sharers("L1:s") == 2; }));
  release.set_value();

  const auto a = first.get();
  const auto b = second.get();
  ASSERT_TRUE(a && b);
  // Both callers get the same table object, not equal copies.
  EXPECT_EQ(*a, built);
  EXPECT_EQ(*b, built);
  EXPECT_EQ(builds.load(), 1);
  EXPECT_EQ(in_flight.size(), 0u);
}

TEST(FieldConfidenceInFlight, AFailedBuildHandsOverToTheNextWaiter) {
  FieldConfidenceInFlight in_flight;
  std::atomic<int> builds = 0;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const auto built = table_for("L1", "s");
  // The two callers bring different builds, so the results show whose build ran. This one counts
  // itself and then waits at the gate, like the build in the test above.
  auto failing = [&]() -> Result<SharedFieldConfidenceTable> {
    ++builds;
    released.wait();
    return fail(std::string("no rows"));
  };
  auto working = [&]() -> Result<SharedFieldConfidenceTable> {
    ++builds;
    return built;
  };

  auto first = std::async(std::launch::async, [&] { return in_flight.share("L1:s", failing); });
  ASSERT_TRUE(testing::spin_until([&] { return builds.load() == 1; }));
  auto second = std::async(std::launch::async, [&] { return in_flight.share("L1:s", working); });
  ASSERT_TRUE(testing::spin_until([&] { return in_flight.sharers("L1:s") == 2; }));
  release.set_value();

  const auto a = first.get();
  const auto b = second.get();
  // The error goes to the caller whose build failed. The waiter doesn't inherit it but runs its
  // own build, which makes two builds in total.
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error(), "no rows");
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(*b, built);
  EXPECT_EQ(builds.load(), 2);
  EXPECT_EQ(in_flight.size(), 0u);

  // Nothing of the failure stays behind: the next request builds afresh.
  const auto again = in_flight.share("L1:s", working);
  ASSERT_TRUE(again);
  // The second caller's success isn't served either: an entry lasts only as long as its build, and
  // keeping finished tables is left to the cache.
  EXPECT_EQ(builds.load(), 3);
}

TEST(FieldConfidenceInFlight, AThrowingBuildStillLeavesTheMap) {
  FieldConfidenceInFlight in_flight;
  // The exception has to reach the caller, and the entry has to go all the same. If it stayed,
  // later requests for this key would join a build that no longer exists.
  EXPECT_ANY_THROW((void)in_flight.share("L1:s", []() -> Result<SharedFieldConfidenceTable> {
    throw std::runtime_error("boom");
  }));
  EXPECT_EQ(in_flight.size(), 0u);
}

SharedFieldConfidenceSwitchPreview preview_for(std::string listing_id, std::string base, std::string source,
                                               bool enabled) {
  auto preview = std::make_shared<FieldConfidenceSwitchPreview>();
  preview->base_signature = std::move(base);
  preview->source_id = std::move(source);
  preview->enabled = enabled;
  preview->table.listing_id = std::move(listing_id);
  return preview;
}

// The listing id is passed beside the key because the key can't be split back safely:
// "L1:x:z:ebay:false" starts with "L1:" although its listing is "L1:x".
void store(FieldConfidencePreviewCache& cache, const SharedFieldConfidenceSwitchPreview& preview) {
  cache.store(preview->table.listing_id,
              field_confidence_preview_key(preview->table.listing_id, preview->base_signature, preview->source_id,
                                           preview->enabled),
              preview);
}

TEST(FieldConfidencePreviewCache, ANewBaseSignatureDropsTheListingsOlderPreviews) {
  FieldConfidencePreviewCache cache;
  store(cache, preview_for("L1", "a", "discogs", true));
  store(cache, preview_for("L1", "a", "ebay", false));
  store(cache, preview_for("L1:x", "z", "ebay", false));  // another listing whose id starts alike
  store(cache, preview_for("L2", "z", "discogs", true));
  EXPECT_EQ(cache.size(), 4u);
  EXPECT_NE(cache.lookup("L1:a:discogs:true"), nullptr);
  EXPECT_NE(cache.lookup("L1:a:ebay:false"), nullptr);

  store(cache, preview_for("L1", "b", "discogs", true));
  // Four previews, less the two for L1 under base "a", plus the new one under "b". Those of "L1:x"
  // and "L2" stay although their base differs from "b" as well.
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache.lookup("L1:a:discogs:true"), nullptr);
  EXPECT_EQ(cache.lookup("L1:a:ebay:false"), nullptr);
  EXPECT_NE(cache.lookup("L1:b:discogs:true"), nullptr);
  EXPECT_NE(cache.lookup("L1:x:z:ebay:false"), nullptr);
  EXPECT_NE(cache.lookup("L2:z:discogs:true"), nullptr);
}

TEST(FieldConfidencePreviewCache, AFullCacheIsEmptiedBeforeTheNextPreview) {
  FieldConfidencePreviewCache cache;
  for (int i = 0; i < 32; ++i) store(cache, preview_for("L" + std::to_string(i), "a", "discogs", true));
  ASSERT_EQ(cache.size(), 32u);
  // Unlike the table cache, which drops one entry, a full preview cache is cleared as a whole, so
  // the 33rd preview is alone afterwards.
  store(cache, preview_for("L99", "a", "ebay", true));
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_NE(cache.lookup("L99:a:ebay:true"), nullptr);
}

}  // namespace
}  // namespace kerbonix::resolution::runs
