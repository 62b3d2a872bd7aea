/*
 * Checks how a listing's field decisions become a map from blocked field path to the value that
 * was cleared. The fold takes rows newest first, lets the first row that counts settle its field,
 * and forgives clears made before Auto Fill was switched on. The cache keeps one fold per
 * operation id and hands it out only for the same listing and decisions key. The load joins the
 * two against a database: it folds when the key has changed and otherwise reuses a stored result,
 * even one stored by another operation. The load test is a single sequence in which each step
 * builds on the rows and cache entries left by the ones before.
 */
#include "auto_fill/inputs/user_blocks.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "resolution/inputs/signature_db.hpp"

namespace kerbonix::auto_fill::inputs {
namespace {

using kerbonix::testing::SignatureDb;

// The parameters are not in the row's own order: the previous value comes sixth here but third in
// the struct. Most are strings, so a swapped pair would still compile. By default a row has the
// previous value "Old", which is the text a block is expected to carry.
UserBlockDecisionRow block_row(std::string path, std::string value, std::string actor, std::string action,
                         std::optional<std::string> kind = std::nullopt,
                         std::optional<std::string> previous = std::string("Old"),
                         std::string created_at = "2026-03-01T00:00:00Z") {
  return {std::move(path), std::move(value), std::move(previous), std::move(actor), std::move(action),
          std::move(kind), std::move(created_at), "id"};
}

TEST(UserBlockFold, NewestCountingDecisionOfEachFieldDecides) {
  struct Case {
    const char* name;
    // Position alone sets the age here. The rows share one default created_at, so listing them
    // oldest first would reverse the outcome of the cases with two decisions.
    std::vector<UserBlockDecisionRow> rows;  // newest first
    // The mapped text is the clearing row's previous value, not its own value, which is blank in a
    // clear.
    AutoFillUserBlocks expected;
  };
  const std::vector<Case> cases = {
      {"a user clear blocks with the cleared value", {block_row("title", "", "user", "cleared")}, {{"title", "Old"}}},
      {"words are trimmed and case-folded",
       {block_row(" Title ", " ", " USER ", " Cleared ")},
       {{"title", "Old"}}},
      {"a null previous value blocks with the empty text",
       {block_row("description", "", "user", "cleared", std::nullopt, std::nullopt)},
       {{"description", ""}}},
      {"a newer user edit reopens the field",
       {block_row("title", "New", "user", "edited"), block_row("title", "", "user", "cleared")},
       {}},
      {"a system row that wrote nothing decides nothing",
       {block_row("title", " ", "system", "cleared"), block_row("title", "", "user", "cleared")},
       {{"title", "Old"}}},
      {"a system row that wrote a value decides the field open",
       {block_row("title", "Filled", "system", "applied"), block_row("title", "", "user", "cleared")},
       {}},
      {"the user_clear kind blocks whatever the action",
       {block_row("title", "", "user", "applied", " USER_CLEAR ")},
       {{"title", "Old"}}},
      {"a user_clear that still wrote a value does not block",
       {block_row("title", "x", "user", "applied", "user_clear")},
       {}},
      {"an item-specific name folds by its canonical key: the newer spelling decides",
       {block_row("item_specifics.record_label", "Blue Note", "user", "edited"),
        block_row("item_specifics.Record Label", "", "user", "cleared")},
       {}},
      {"a path Auto Fill does not fill is passed over",
       {block_row("Item_Specifics.Brand", "", "user", "cleared"), block_row("condition", "", "user", "cleared")},
       {}},
  };
  // The second argument is the time Auto Fill was switched on. Without one there is no cut-off, so
  // no clear is forgiven for its age.
  for (const Case& c : cases) EXPECT_EQ(fold_auto_fill_user_blocks(c.rows, std::nullopt), c.expected) << c.name;

  // The canonical key joins both spellings into one blocked path.
  const auto label = fold_auto_fill_user_blocks(
      {block_row("item_specifics.Record Label", "", "user", "cleared"), block_row("item_specifics.record_label", "x", "user", "edited")},
      std::nullopt);
  // The clear is the newer of the two rows, so it settles the shared key and the older edit under
  // the other spelling cannot reopen the field.
  ASSERT_EQ(label.size(), 1u);
  // The block is stored under the normalized path, so a lookup has to normalize its path first,
  // whichever spelling it starts from.
  EXPECT_EQ(label.begin()->first, normalize_auto_fill_field_path("item_specifics.record_label"));
}

TEST(UserBlockFold, SwitchingAutoFillOnForgivesEarlierClears) {
  // Everything but the time is fixed to a user clear that would block on its own, so an empty
  // result can only come from the cut-off.
  const auto clear_at = [](std::string created_at) {
    return block_row("title", "", "user", "cleared", std::nullopt, std::string("Old"), std::move(created_at));
  };
  // Cleared before the switch: forgiven.
  EXPECT_TRUE(fold_auto_fill_user_blocks({clear_at("2026-03-01T00:00:00Z")}, "2026-03-02T00:00:00Z").empty());
  // Offsets are compared as instants, not as text: 01:00+02:00 on the 2nd is 23:00Z on the 1st.
  EXPECT_TRUE(fold_auto_fill_user_blocks({clear_at("2026-03-02T01:00:00+02:00")}, "2026-03-01T23:30:00Z").empty());
  // The same clear, at 23:00Z on the 1st, now falls half an hour after the switch at 22:30Z, so it
  // blocks. Against 23:30Z it came half an hour before and was forgiven.
  EXPECT_EQ(fold_auto_fill_user_blocks({clear_at("2026-03-02T01:00:00+02:00")}, "2026-03-01T22:30:00Z").size(), 1u);
  // The forgiven row still decides: an older clear behind it does not block.
  EXPECT_TRUE(fold_auto_fill_user_blocks({clear_at("2026-03-01T00:00:00Z"), clear_at("2026-02-01T00:00:00Z")},
                                         "2026-03-02T00:00:00Z")
                  .empty());
  // A time that does not parse turns the test off: the clear blocks.
  EXPECT_EQ(fold_auto_fill_user_blocks({clear_at("2026-03-01T00:00:00Z")}, "T1").size(), 1u);
  // The same fallback applies when the unreadable time is the row's own and the switch time is
  // fine.
  EXPECT_EQ(fold_auto_fill_user_blocks({clear_at("yesterday")}, "2026-03-02T00:00:00Z").size(), 1u);
}

// The operation id only picks where to look first. A result must also match on listing and
// decisions key, and when the entry under the id does not, the other entries are searched.
TEST(UserBlocksCache, ServesOnlyTheListingAndDecisionsKeyItWasFoldedFor) {
  AutoFillUserBlocksCache cache;
  const AutoFillUserBlocks a{{"title", "A"}};
  const AutoFillUserBlocks b{{"title", "B"}};
  // The id is trimmed on the way in, which is why plain "op1" finds it below.
  cache.store(" op1 ", ListingId::trusted("L1"), "k1", a);
  EXPECT_EQ(cache.find("op1", ListingId::trusted("L1"), "k1"), a);
  EXPECT_EQ(cache.find("op1", ListingId::trusted("L1"), "k2"), std::nullopt);  // decisions changed
  EXPECT_EQ(cache.find("op1", ListingId::trusted("L2"), "k1"), std::nullopt);  // never another listing's blocks
  EXPECT_EQ(cache.find("", ListingId::trusted("L1"), "k1"), a);                // any entry that matches serves a new operation
  cache.store("op2", ListingId::trusted("L2"), "k1", b);
  EXPECT_EQ(cache.find("op1", ListingId::trusted("L2"), "k1"), b);  // the entry under the id does not match; another does
  cache.store("op1", ListingId::trusted("L1"), "k3", b);            // a store under the same id replaces
  // The replaced fold is gone altogether: op1 now holds key k3 and op2 holds listing L2, so
  // searching the other entries finds nothing either.
  EXPECT_EQ(cache.find("op1", ListingId::trusted("L1"), "k1"), std::nullopt);
  cache.store("  ", ListingId::trusted("L3"), "k", a);  // a blank id is never stored
  EXPECT_EQ(cache.find("", ListingId::trusted("L3"), "k"), std::nullopt);

  // Each round uses a new id and a new key, so no store replaces an earlier one and the cache has
  // to grow or evict.
  for (int i = 0; i < 100; ++i) cache.store("bulk" + std::to_string(i), ListingId::trusted("L9"), std::to_string(i), a);
  // This holds only while kCapacity is at most 102: op1, op2 and the 100 bulk entries. A larger
  // capacity needs a longer loop.
  EXPECT_EQ(cache.size(), AutoFillUserBlocksCache::kCapacity);
  EXPECT_EQ(cache.find("bulk99", ListingId::trusted("L9"), "99"), a);  // the newest store always lands
}

// Writes a user decision for listing L1 straight into the ledger. The previous value is fixed at
// 'Blue Train', so that is the text a clear made here blocks with.
void decide_block(SignatureDb& db, std::string_view id, std::string_view path, std::string_view value,
            std::string_view action, std::string_view created_at) {
  db.exec("INSERT INTO field_decisions (id, operation_id, listing_id, field_key, field_path, value, previous_value, "
          "source, reasons_json, action, actor, created_at) VALUES ('" +
          std::string(id) + "', 'op', 'L1', 'k', '" + std::string(path) + "', '" + std::string(value) +
          "', 'Blue Train', 'user', '[]', '" + std::string(action) + "', 'user', '" + std::string(created_at) + "')");
}

TEST(UserBlocksLoad, FoldsFromTheLedgerAndReusesTheFoldUntilTheKeyChanges) {
  SignatureDb db;
  // Has to come before the first load: the seeded data already holds one decision for L1, which
  // blocks nothing but accounts for the row count of 1 below.
  db.seed_listing();
  AutoFillUserBlocksCache cache;
  auto conn = db.pool().acquire();
  ASSERT_TRUE(conn.has_value());

  auto first = load_auto_fill_user_blocks(**conn, ListingId::trusted("L1"), "op1", cache);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_TRUE(first->blocks.empty());
  EXPECT_FALSE(first->cache_hit);
  EXPECT_EQ(first->decision_row_count, 1u);
  EXPECT_EQ(cache.size(), 1u);  // an empty result is stored like any other

  decide_block(db, "d5", "title", "", "cleared", "2026-02-01T00:00:00.000Z");
  auto cleared = load_auto_fill_user_blocks(**conn, ListingId::trusted("L1"), "op1", cache);
  ASSERT_TRUE(cleared.has_value()) << cleared.error();
  EXPECT_FALSE(cleared->cache_hit);  // a new decision changes the key
  EXPECT_EQ(cleared->blocks, (AutoFillUserBlocks{{"title", "Blue Train"}}));
  EXPECT_EQ(cleared->block_count, 1u);

  // op2 has no entry yet. The hit comes from the fold op1 stored, because listing and key are the
  // same.
  auto again = load_auto_fill_user_blocks(**conn, ListingId::trusted("L1"), "op2", cache);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_TRUE(again->cache_hit);
  EXPECT_EQ(again->blocks, cleared->blocks);

  // Switching Auto Fill on after the clear forgives it; the switch row changes the key too.
  db.exec("INSERT INTO settings (key, value, updated_at) VALUES "
          "('listing_automation:L1:auto_fill_extraction', ' Yes ', '2026-02-02T00:00:00.000Z')");
  // The value ' Yes ' counts as on despite its spaces and capital. The setting's updated_at,
  // 2026-02-02, serves as the cut-off, one day after the clear of 2026-02-01.
  auto forgiven = load_auto_fill_user_blocks(**conn, ListingId::trusted("L1"), "op2", cache);
  ASSERT_TRUE(forgiven.has_value()) << forgiven.error();
  EXPECT_FALSE(forgiven->cache_hit);
  EXPECT_TRUE(forgiven->blocks.empty());

  // Switched off, the cut-off is gone and the clear counts again.
  db.exec("UPDATE settings SET value = 'off' WHERE key = 'listing_automation:L1:auto_fill_extraction'");
  // The update changes only the value and leaves updated_at alone. The switch's state therefore
  // has to be part of the key, or the empty fold just stored for op2 would be served again.
  auto off = load_auto_fill_user_blocks(**conn, ListingId::trusted("L1"), "op2", cache);
  ASSERT_TRUE(off.has_value()) << off.error();
  EXPECT_EQ(off->blocks, (AutoFillUserBlocks{{"title", "Blue Train"}}));
}

}  // namespace
}  // namespace kerbonix::auto_fill::inputs
