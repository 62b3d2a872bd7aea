/*
 * Covers how a system title pick is recognised and read back. The first test feeds four words
 * straight to the predicate. The second uses a temporary database: one helper inserts a decision
 * row for listing L1, the other reads the current pick over a newly acquired connection. Rows stay
 * in place for the whole test, so each expectation depends on the inserts made before it.
 */
#include "auto_fill/model/decision_reads.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_schema_db.hpp"

namespace kerbonix::auto_fill::model {
namespace {

TEST(AutoFillSystemPick, AllFourWordsMustMatch) {
  struct Case {
    std::string_view actor, action;
    std::optional<std::string_view> owner, kind;
    bool pick;
  };
  // Case and surrounding whitespace do not matter, as the second row shows, but a missing owner or
  // kind is a mismatch, not a wildcard.
  const std::vector<Case> cases = {
      {"system", "applied", "auto_fill", "system_pick", true},
      {" SYSTEM ", "Applied\t", " Auto_Fill", "SYSTEM_PICK ", true},
      {"user", "applied", "auto_fill", "system_pick", false},
      {"system", "rejected", "auto_fill", "system_pick", false},
      {"system", "applied", std::nullopt, "system_pick", false},
      {"system", "applied", "auto_fill", std::nullopt, false},
      {"system", "applied", "review", "system_pick", false},
      {"system", "applied", "auto_fill", "user_pick", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_auto_fill_system_pick(c.actor, c.action, c.owner, c.kind), c.pick)
        << c.actor << "/" << c.action << "/" << c.owner.value_or("-") << "/" << c.kind.value_or("-");
  }
}

class TitlePick : public ::testing::Test {
 protected:
  // An ASSERT_ failure returns from this helper alone; the test body carries on without the row.
  void decide(std::string_view id, std::string_view value, std::string_view actor, std::string_view created_at,
              std::string_view field = "title") {
    auto conn = db.pool().acquire();
    ASSERT_TRUE(conn);
    // A user row gets null in both workflow columns, so actor, owner and kind change together.
    const bool pick = actor == "system";
    auto done = (*conn)->execute(
        "INSERT INTO field_decisions (id, operation_id, listing_id, field_key, field_path, value, source, "
        "reasons_json, action, actor, workflow_owner, decision_kind, created_at) "
        "VALUES (?1, 'op', 'L1', ?2, ?2, ?3, 's', '[]', 'applied', ?4, ?5, ?6, ?7)",
        id, field, value, actor, pick ? std::optional<std::string>("auto_fill") : std::nullopt,
        pick ? std::optional<std::string>("system_pick") : std::nullopt, created_at);
    ASSERT_TRUE(done) << done.error().message;
  }
  // A failed read also returns nullopt, but the EXPECT_TRUE marks the test as failed first.
  std::optional<std::string> pick() {
    auto conn = db.pool().acquire();
    auto read = read_auto_fill_title_pick(**conn, "L1");
    EXPECT_TRUE(read) << read.error();
    return read.value_or(std::nullopt);
  }
  testing::TempSchemaDb db{"kerbonix-title-pick"};
};

TEST_F(TitlePick, OnlyTheNewestTitleDecisionCounts) {
  EXPECT_EQ(pick(), std::nullopt);
  decide("a", " Blue Train ", "system", "2026-01-01");
  // This row is later and has the larger id, yet must not hide "a": rows of other fields are left
  // out before the newest is chosen.
  decide("z", "Other field", "user", "2026-06-01", "description");
  EXPECT_EQ(pick(), " Blue Train ");  // as stored
  // A newer user decision ends the pick; there is no falling back to the older system row.
  decide("b", "Mine", "user", "2026-01-02");
  EXPECT_EQ(pick(), std::nullopt);
  // Same time: the larger id is the newer.
  decide("c", "Picked again", "system", "2026-01-02");
  EXPECT_EQ(pick(), "Picked again");
  // A blank value reads as no pick, and "Picked again" does not come back.
  decide("d", "   ", "system", "2026-01-03");
  EXPECT_EQ(pick(), std::nullopt);
}

}  // namespace
}  // namespace kerbonix::auto_fill::model
