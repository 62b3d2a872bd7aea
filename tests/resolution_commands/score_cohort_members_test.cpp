// Which stored scores the member listing answers: the newest cohort that still
// has active rows, its rows in stored order, narrowed by the caller's keys.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fixture_sql.hpp"
#include "services/app_state.hpp"
#include "support/temp_app.hpp"

namespace kerbonix {
namespace {

// Checks which stored score rows are answered as a listing's current cohort, how caller keys
// narrow them, and what a retaining clear leaves. Each test starts from the same seeded rows and
// reads them through the member listing command. Choosing the cohort comes before narrowing, so
// keys can only pick among the active rows of that one cohort.
class ScoreCohortMembers : public ::testing::Test {
 protected:
  // Sequence outranks date: sr3:older has a later updated_at than sr3:old but sequence 0 against
  // 1, so it isn't chosen. Within sr3:old, discogs:c is inserted after b and a but dated a day
  // earlier, and discogs:gone is inactive. L2 has its own row to show that listings don't mix.
  void SetUp() override {
    // sr3:new is the newest cohort but a clear retired all of its rows, so the
    // members come from sr3:old.
    exec(R"sql(
      INSERT INTO resolver_panel_score_snapshots (listing_id, request_signature, request_sequence, candidate_key,
        source_id, persist_keys_json, score_authority_active, updated_at)
      VALUES ('L1', 'sr3:new', 9, 'discogs:n1', 'discogs', '[]', 0, '2026-03-01'),
             ('L1', 'sr3:old', 1, ' discogs:b ', 'discogs', '[" x ", "x", "", 7]', 1, '2026-01-02'),
             ('L1', 'sr3:old', 1, 'discogs:a', 'discogs', '{}', 1, '2026-01-02'),
             ('L1', 'sr3:old', 1, 'discogs:c', 'discogs', '["y"]', 1, '2026-01-01'),
             ('L1', 'sr3:old', 1, 'discogs:gone', 'discogs', '[]', 0, '2026-01-01'),
             ('L1', 'sr3:older', 0, 'discogs:z', 'discogs', '[]', 1, '2026-02-01'),
             ('L2', 'sr3:other', 5, 'discogs:q', 'discogs', '[]', 1, '2026-01-01');
    )sql");
  }
  void exec(std::string_view sql) { ::kerbonix::testing::exec_fixture_sql(*app.state().db, sql); }
  testing::TempApp app;
};

TEST_F(ScoreCohortMembers, AnswersTheNewestCohortWithActiveRowsInStoredOrder) {
  auto answer = app.invoke("list_resolver_panel_score_cohort_members", Json{{"listingId", " L1 "}});
  ASSERT_TRUE(answer) << answer.error();
  // The row dated 2026-01-01 comes first, then b and a, which share a date, in the order they were
  // inserted. Candidate keys come back with their blanks, but persist keys are cleaned: [" x ",
  // "x", "", 7] becomes ["x"], and a stored object instead of a list becomes [].
  const Json expected = Json::parse(R"([
    {"requestSignature": "sr3:old", "candidateKey": "discogs:c", "persistKeys": ["y"]},
    {"requestSignature": "sr3:old", "candidateKey": " discogs:b ", "persistKeys": ["x"]},
    {"requestSignature": "sr3:old", "candidateKey": "discogs:a", "persistKeys": []}
  ])");
  EXPECT_EQ(*answer, expected) << answer->dump();
}

TEST_F(ScoreCohortMembers, KeysNarrowTheRows) {
  struct Case {
    const char* name;
    Json args;
    std::vector<std::string> keys;
  };
  // The two kinds of key add up: a row is kept if either matches. The answer stays in stored
  // order, so asking for candidate a and persist key y gives c before a. Keys that match no active
  // row give an empty list, whereas empty key lists don't narrow at all.
  const std::vector<Case> cases = {
      {"trimmed candidate key, empty text ignored",
       {{"listingId", "L1"}, {"candidateKeys", {" discogs:b ", ""}}},
       {" discogs:b "}},
      {"persist key", {{"listingId", "L1"}, {"persistKeys", {"x"}}}, {" discogs:b "}},
      {"either kind", {{"listingId", "L1"}, {"candidateKeys", {"discogs:a"}}, {"persistKeys", {"y"}}},
       {"discogs:c", "discogs:a"}},
      {"a retired row never", {{"listingId", "L1"}, {"candidateKeys", {"discogs:gone"}}}, {}},
      {"empty lists keep all",
       {{"listingId", "L1"}, {"candidateKeys", Json::array()}, {"persistKeys", Json::array()}},
       {"discogs:c", " discogs:b ", "discogs:a"}},
      {"blank listing", {{"listingId", "  "}}, {}},
      {"unknown listing", {{"listingId", "L9"}}, {}},
  };
  for (const auto& c : cases) {
    auto answer = app.invoke("list_resolver_panel_score_cohort_members", c.args);
    // A blank or unknown listing is no error here; it must answer an empty array like any search
    // without matches.
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    ASSERT_TRUE(answer->is_array()) << c.name;
    std::vector<std::string> keys;
    for (const auto& member : *answer) keys.push_back(member.at("candidateKey"));
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

// A retaining clear of the whole listing leaves no member, though the rows stay.
TEST_F(ScoreCohortMembers, ARetainingClearLeavesNoMembers) {
  ASSERT_TRUE(app.invoke("clear_resolver_panel_score_snapshots",
                         Json{{"listingId", "L1"}, {"retainCalculationSnapshots", true}}));
  auto answer = app.invoke("list_resolver_panel_score_cohort_members", Json{{"listingId", "L1"}});
  ASSERT_TRUE(answer) << answer.error();
  // Every cohort of L1 has to lose its active rows for this. If only sr3:old were cleared, the
  // listing would fall back to sr3:older and answer discogs:z.
  EXPECT_EQ(*answer, Json::array());
  auto other = app.invoke("list_resolver_panel_score_cohort_members", Json{{"listingId", "L2"}});
  ASSERT_TRUE(other);
  // The clear is bound to one listing, so L2 keeps its single member.
  EXPECT_EQ(other->size(), 1U);
}

}  // namespace
}  // namespace kerbonix
