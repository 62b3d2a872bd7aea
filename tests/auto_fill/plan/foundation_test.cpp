// The plan foundation: the merge of the resolved fields, the ranking of their
// values, the cache and the once-per-key build.

#include "auto_fill/plan/foundation.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "auto_fill/plan/foundation_fixtures.hpp"

namespace kerbonix::auto_fill::plan {
namespace {

using namespace testing;

// Compares the path exactly, with no normalizing, so a test must use the spelling the merged row
// carries. The pointer goes into the given vector and holds only while that vector is unchanged;
// null means no such row.
const AutoFillFieldRow* row_at(const std::vector<AutoFillFieldRow>& rows, std::string_view path) {
  for (const auto& row : rows) {
    if (row.field_path == path) return &row;
  }
  return nullptr;
}

std::vector<std::string> sources_of(const AutoFillFieldRow& row) {
  std::vector<std::string> out;
  for (const auto& c : row.candidates) out.push_back(c.source);
  return out;
}

// With the setting off, eBay's values are removed from description and Autographed, while Color is
// not on the exclusion list and keeps its own.
TEST(MergeAutoFillFields, SellerListingValuesStayOutUnlessTheSettingAllowsThem) {
  const std::vector<AutoFillPlanSnapshotField> resolved = {
      field("description", {{"Used once", "ebay"}, {"Mint copy", "discogs"}}, decision("Used once", "ebay", 90.0)),
      field("item_specifics.Autographed", {{"Yes", "ebay"}}),
      field("item_specifics.Color", {{"Red", "ebay"}}, decision("Red", "ebay", 70.0)),
  };
  const auto templ = template_with("[]");
  const item_specifics::CategoryAspectIndex aspects;

  const MergedAutoFillFields off = merge_auto_fill_fields(resolved, templ, aspects, false);
  const AutoFillFieldRow* description = row_at(off.rows, "description");
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(sources_of(*description), std::vector<std::string>{"discogs"});
  // The decision goes together with the eBay value it rested on; the remaining Discogs candidate
  // isn't promoted in its place.
  EXPECT_FALSE(description->decision.has_value());
  // A field that loses its last candidate still keeps its row.
  EXPECT_TRUE(row_at(off.rows, "item_specifics.Autographed")->candidates.empty());
  // Fields outside the exclusions keep eBay's values and decision.
  EXPECT_EQ(row_at(off.rows, "item_specifics.Color")->decision, decision("Red", "ebay", 70.0));

  const MergedAutoFillFields on = merge_auto_fill_fields(resolved, templ, aspects, true);
  description = row_at(on.rows, "description");
  EXPECT_EQ(sources_of(*description), (std::vector<std::string>{"ebay", "discogs"}));
  EXPECT_EQ(description->decision, decision("Used once", "ebay", 90.0));
}

// "label" and "Record Label" share one key, so four resolved fields give three rows. Title comes
// first in the input but last in the result, because rows are ordered by key: genre, record label,
// title.
TEST(MergeAutoFillFields, SpellingsOfOneItemSpecificBecomeOneRowInKeyOrder) {
  const std::vector<AutoFillPlanSnapshotField> resolved = {
      field("title", {{"Abbey Road", "kerboai"}}),
      field("item_specifics.label", {{"Apple", "discogs"}}, decision("Apple", "discogs", 60.0)),
      field("item_specifics.Record Label", {{"EMI", "ebay"}}, decision("EMI", "ebay", 80.0)),
      field("item_specifics.Genre", {{"Rock, Pop", "discogs"}}),
  };
  const auto templ = template_with(R"([{"key":"Record Label"},{"key":"Genre","type":"tags"}])");
  const MergedAutoFillFields merged = merge_auto_fill_fields(resolved, templ, {}, true);
  std::vector<std::string> paths;
  for (const auto& row : merged.rows) paths.push_back(row.field_path);
  EXPECT_EQ(paths, (std::vector<std::string>{"item_specifics.Genre", "item_specifics.Record Label", "title"}));

  const AutoFillFieldRow& label = merged.rows[1];
  EXPECT_EQ(label.decision, decision("EMI", "ebay", 80.0));  // the strictly higher score
  // The later decision joins once; the later field's own candidates follow as they are.
  EXPECT_EQ(sources_of(label), (std::vector<std::string>{"discogs", "ebay", "ebay"}));
  // The template's tag field splits its values; the others don't.
  EXPECT_TRUE(merged.rows[0].multi_value);
  // "Rock, Pop" is one candidate, split at the comma into two values because the template marks
  // Genre as tags.
  EXPECT_EQ(merged.rows[0].ranked_values.size(), 2u);
  EXPECT_FALSE(label.multi_value);
  EXPECT_TRUE(merged.flags.has_known_source_values);
  EXPECT_FALSE(merged.flags.authorities_current);
}

// Manual and user entries come from the user's side and don't set the flag. One bestbuy decision
// is enough to set it, even though the only listed candidate is manual.
TEST(MergeAutoFillFields, OnlyOutsideSourcesCountAsKnownValues) {
  const auto templ = template_with("[]");
  EXPECT_FALSE(merge_auto_fill_fields(std::vector{field("title", {{"Lamp", "manual"}, {"Lamp", "user"}})}, templ, {},
                                      true)
                   .flags.has_known_source_values);
  // A field's own decision counts among its values.
  EXPECT_TRUE(merge_auto_fill_fields(std::vector{field("title", {{"Lamp", "manual"}}, decision("Lamp", "bestbuy", 50))},
                                     templ, {}, true)
                  .flags.has_known_source_values);
}

// Discogs never gives a title here. It backs the artist "The Beatles", whose name is in KerboAI's
// title, and that support is carried over to the title.
TEST(PlanFoundation, ACorroboratedTitleCountsAsBackedByItsFields) {
  const std::vector<AutoFillPlanSnapshotField> resolved = {
      field("title", {{"Abbey Road The Beatles LP", "kerboai"}}),
      field("item_specifics.Artist", {{"The Beatles", "kerboai"}, {"The Beatles", "discogs"}}),
  };
  const AutoFillPlanFoundation foundation = build_auto_fill_plan_foundation(resolved, template_with("[]"), {}, true);
  // The corroboration map is keyed by the normalized field key, which for title is the path
  // itself.
  ASSERT_EQ(foundation.corroboration.count("title"), 1u);
  const AutoFillFieldRow* title = row_at(foundation.fields, "title");
  ASSERT_NE(title, nullptr);
  ASSERT_EQ(title->ranked_values.size(), 1u);
  // Alone KerboAI backs the title once; the corroborating artist gives it two.
  EXPECT_EQ(title->ranked_values[0].support.supporting_source_count, 2u);
  EXPECT_FALSE(foundation.flags.authorities_current);
}

// Storing under a key already present replaces its entry without pushing another out, so k5 leaves
// the size at 64. Storing k64 as the sixty-fifth key makes room by dropping one entry; the test
// doesn't fix which.
TEST(PlanFoundationCache, KeepsSixtyFourKeysAndReplacesAnExistingOne) {
  PlanFoundationCache cache;
  for (int i = 0; i < 64; ++i) cache.store("k" + std::to_string(i), std::make_shared<AutoFillPlanFoundation>());
  EXPECT_EQ(cache.size(), 64u);
  const auto replacement = std::make_shared<AutoFillPlanFoundation>();
  cache.store("k5", replacement);
  EXPECT_EQ(cache.size(), 64u);
  EXPECT_EQ(cache.lookup("k5"), replacement);
  cache.store("k64", std::make_shared<AutoFillPlanFoundation>());
  EXPECT_EQ(cache.size(), 64u);
  EXPECT_NE(cache.lookup("k64"), nullptr);
  EXPECT_EQ(cache.lookup("absent"), nullptr);
}

// Both threads must be waiting before either may build; otherwise the second could simply find a
// finished entry and the lock would go untested. The queue count includes the holder, so one
// holder and two waiters make 3.
TEST(PlanFoundationLoad, ConcurrentPlansOfOneKeyBuildItOnce) {
  PlanFoundationCache cache;
  ProjectionBuildLockRegistry locks;
  const std::vector<AutoFillPlanSnapshotField> resolved = {field("title", {{"Lamp", "kerboai"}})};
  const auto templ = template_with("[]");
  const item_specifics::CategoryAspectIndex aspects;
  const PlanFoundationInputs inputs{resolved, templ, aspects, true, true};

  // Hold the key so both plans miss the cache and queue on its lock.
  auto held = locks.lock("key");
  // Each thread writes only its own result, and the test reads them after both joins, so they need
  // no lock.
  PlanFoundationLoad first;
  PlanFoundationLoad second;
  std::thread a([&] { first = get_auto_fill_plan_foundation("key", inputs, cache, locks); });
  std::thread b([&] { second = get_auto_fill_plan_foundation("key", inputs, cache, locks); });
  while (locks.queued("key") != 3) std::this_thread::yield();
  held.unlock();
  a.join();
  b.join();

  // Exactly one load may report a hit: the first through the lock builds and stores, and the
  // second has to look in the cache again once it holds the lock. Without that second look both
  // would build.
  EXPECT_NE(first.cache_hit, second.cache_hit);
  // Compares the pointers, so both plans have to share one object and not merely equal contents.
  EXPECT_EQ(first.foundation, second.foundation);
  ASSERT_NE(first.foundation, nullptr);
  EXPECT_TRUE(first.foundation->flags.authorities_current);
  EXPECT_EQ(cache.size(), 1u);
  // The registry drops a key's lock when its last user is done, so it doesn't grow with the number
  // of keys seen.
  EXPECT_EQ(locks.size(), 0u);

  const PlanFoundationLoad later = get_auto_fill_plan_foundation("key", inputs, cache, locks);
  EXPECT_TRUE(later.cache_hit);
  EXPECT_EQ(later.foundation, first.foundation);
}

}  // namespace
}  // namespace kerbonix::auto_fill::plan
