// The in-memory store of plans that get_auto_fill_plan showed: what a later
// apply finds there, and that the store stays bounded.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "auto_fill/plan/gates.hpp"
#include "auto_fill/plan/staged_operations.hpp"

namespace kerbonix {
namespace {

using auto_fill::plan::find_staged_auto_fill_operation;
using auto_fill::plan::stage_auto_fill_operation;

// Gives the tables and calls a filled optional, the type the lookup takes, so a row can pass
// std::nullopt in the same column to stand for an id or hash that was not sent.
std::optional<std::string> text(const char* s) { return std::string(s); }

// Stages one entry, then runs a table of lookups against it. A hit needs the id, the hash and the
// listing to match together, so each failing row spoils just one of the three.
TEST(StagedOperations, AnEntryIsFoundOnlyForItsListingAndSourceSnapshot) {
  auto_fill::plan::StagedAutoFillOperations staged;
  // The id and hash go in padded while the first row asks without padding, so that row passes only
  // if staging trims them as well. The plan is null because this test compares only the strings.
  stage_auto_fill_operation(staged, " staged-op-1 ", ListingId::trusted("L1"), " hash-1 ", "rules", "decisions", nullptr);
  struct Case {
    std::optional<std::string> operation_id;
    std::optional<std::string> hash;
    const char* listing;
    bool found;
  };
  const Case cases[] = {
      {text("staged-op-1"), text("hash-1"), "L1", true},
      {text("  staged-op-1\t"), text(" hash-1 "), "L1", true},  // both trimmed
      {text("staged-op-1"), text("hash-1"), "L2", false},       // another listing
      {text("staged-op-1"), text("hash-1"), " L1", false},      // the listing id compares byte for byte
      {text("staged-op-1"), text("hash-2"), "L1", false},       // inputs changed since
      {text("staged-op-1"), std::nullopt, "L1", false},
      {std::nullopt, text("hash-1"), "L1", false},
      {text("   "), text("hash-1"), "L1", false},
      {text("staged-op-2"), text("hash-1"), "L1", false},
  };
  for (const Case& c : cases) {
    const auto found = find_staged_auto_fill_operation(staged, c.operation_id, c.hash, ListingId::trusted(c.listing));
    EXPECT_EQ(found.has_value(), c.found) << c.operation_id.value_or("(none)") << " / " << c.hash.value_or("(none)")
                                          << " / " << c.listing;
    // The hash is expected as "hash-1", without the spaces it was staged with: the entry keeps the
    // trimmed text.
    if (found) {
      EXPECT_EQ(found->source_snapshot_hash, "hash-1");
      EXPECT_EQ(found->rule_fingerprint, "rules");
      EXPECT_EQ(found->decisions_key, "decisions");
    }
  }
  // A lookup leaves the entry in place.
  EXPECT_TRUE(find_staged_auto_fill_operation(staged, text("staged-op-1"), text("hash-1"), ListingId::trusted("L1")));
}

TEST(StagedOperations, BlankIdsOrHashesStageNothingAndASameKeyReplaces) {
  auto_fill::plan::StagedAutoFillOperations staged;
  const auto before = staged.size();
  stage_auto_fill_operation(staged, "  ", ListingId::trusted("L1"), "hash", "r", "d", nullptr);
  stage_auto_fill_operation(staged, "staged-blank-hash", ListingId::trusted("L1"), " \n", "r", "d", nullptr);
  EXPECT_EQ(staged.size(), before);

  // Both calls trim to the id "staged-replace" but carry different hashes. The lookup with hash-a
  // then misses, so an id has one entry at a time and the hash is checked against it, not made
  // part of the key.
  stage_auto_fill_operation(staged, "staged-replace", ListingId::trusted("L1"), "hash-a", "r1", "d1", nullptr);
  stage_auto_fill_operation(staged, " staged-replace", ListingId::trusted("L1"), "hash-b", "r2", "d2", nullptr);
  EXPECT_FALSE(find_staged_auto_fill_operation(staged, text("staged-replace"), text("hash-a"), ListingId::trusted("L1")));
  const auto found = find_staged_auto_fill_operation(staged, text("staged-replace"), text("hash-b"), ListingId::trusted("L1"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->rule_fingerprint, "r2");
}

TEST(StagedOperations, TheStoreHoldsAtMostSixtyFourPlans) {
  auto_fill::plan::StagedAutoFillOperations staged;
  // Ids run from bounded-0 to bounded-64, one more than the store may hold. The count is a
  // literal, so it has to change along with the capacity constant.
  for (int i = 0; i < 65; ++i) {
    stage_auto_fill_operation(staged, "bounded-" + std::to_string(i), ListingId::trusted("L1"), "hash", "r", "d", nullptr);
  }
  EXPECT_EQ(staged.size(), auto_fill::plan::kStagedOperationCapacity);
  // The newest plan always survives its own staging.
  EXPECT_TRUE(find_staged_auto_fill_operation(staged, text("bounded-64"), text("hash"), ListingId::trusted("L1")));
}

// The staged plan is shared, never copied: a found entry holds it even after
// the store has dropped the entry to make room.
TEST(StagedOperations, AFoundEntryKeepsItsPlanAfterTheStoreDropsIt) {
  auto_fill::plan::StagedAutoFillOperations staged;
  auto plan = std::make_shared<auto_fill::plan::AutoFillGatesPlan>();
  plan->ranked_values["title"] = {"Blue Lamp"};
  // The address is taken before the move below empties `plan`; comparing it later shows that the
  // lookup hands back the same object.
  const auto_fill::plan::AutoFillGatesPlan* staged_plan = plan.get();
  stage_auto_fill_operation(staged, "staged-kept", ListingId::trusted("L1"), "hash", "r", "d", std::move(plan));

  auto found = find_staged_auto_fill_operation(staged, text("staged-kept"), text("hash"), ListingId::trusted("L1"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->gates_plan.get(), staged_plan);
  // The entry's strings are copied out, unlike the plan, so this edit must not reach the store:
  // the next lookup still reads "d".
  found->decisions_key = "changed in the copy";
  EXPECT_EQ(find_staged_auto_fill_operation(staged, text("staged-kept"), text("hash"), ListingId::trusted("L1"))
                ->decisions_key,
            "d");

  // With staged-kept already inside, a full capacity of new ids comes to one entry too many, and
  // the entry that has to go is the oldest, staged-kept.
  for (std::size_t i = 0; i < auto_fill::plan::kStagedOperationCapacity; ++i) {
    stage_auto_fill_operation(staged, "crowd-" + std::to_string(i), ListingId::trusted("L1"), "hash", "r", "d", nullptr);
  }
  EXPECT_FALSE(find_staged_auto_fill_operation(staged, text("staged-kept"), text("hash"), ListingId::trusted("L1")));
  // A count of one means the store let go of its reference, leaving `found` as the sole owner.
  EXPECT_EQ(found->gates_plan.use_count(), 1);
  EXPECT_EQ(found->gates_plan->ranked_values.at("title"), std::vector<std::string>{"Blue Lamp"});
}

}  // namespace
}  // namespace kerbonix
