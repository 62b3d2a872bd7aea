// Paging through a listing's field decisions: page size and offset, the order
// of one write's decisions, lenient JSON columns and unreadable rows.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "decision_ledger/ledger_reads.hpp"
#include "records/encode.hpp"
#include "support/sql_fixture.hpp"
#include "support/temp_schema_db.hpp"

namespace kerbonix::decision_ledger {
namespace {

using testing::SqlColumns;

// Adds quotes but escapes nothing, so the text mustn't contain a single quote. Column values are
// pieces of SQL, which is why NULL and numbers are passed without it.
std::string q(std::string_view text) { return "'" + std::string(text) + "'"; }

class LedgerReads : public ::testing::Test {
 protected:
  testing::TempSchemaDb db{"kerbonix-ledger-reads"};

  // Inserts a complete, readable decision. Columns in extra replace the default of the same name,
  // such as previous_value, or add one that isn't listed here, such as stale.
  void add_decision(std::string_view id, std::string_view created_at, const SqlColumns& extra = {},
                    std::string_view listing = "L1") {
    db.exec(testing::insert_row_sql("field_decisions",
                                    {{"id", q(id)},
                                     {"operation_id", "'op'"},
                                     {"listing_id", q(listing)},
                                     {"field_key", "'title'"},
                                     {"field_path", "'title'"},
                                     {"value", "'Blue Train'"},
                                     {"previous_value", "'Old'"},
                                     {"source", "'manual'"},
                                     {"reasons_json", R"('["typed"]')"},
                                     {"action", "'applied'"},
                                     {"actor", "'user'"},
                                     {"created_at", q(created_at)}},
                                    extra));
  }
  // Tied to its decision by decision_id and read back in order of rank. An extra rank column
  // replaces the number given here.
  void add_candidate(std::string_view id, std::string_view decision, int rank, const SqlColumns& extra = {}) {
    db.exec(testing::insert_row_sql("field_decision_candidates",
                                    {{"id", q(id)},
                                     {"decision_id", q(decision)},
                                     {"rank", std::to_string(rank)},
                                     {"source", "'discogs'"},
                                     {"value", "'Blue Train'"},
                                     {"reasons_json", "'[]'"},
                                     {"created_at", "'c'"}},
                                    extra));
  }
  void add_step(std::string_view id, std::string_view decision, int index, const SqlColumns& extra = {}) {
    db.exec(testing::insert_row_sql("field_decision_chain_steps",
                                    {{"id", q(id)},
                                     {"decision_id", q(decision)},
                                     {"step_index", std::to_string(index)},
                                     {"step_type", "'input'"},
                                     {"step_label", "'Typed'"},
                                     {"created_at", "'c'"}},
                                    extra));
  }

  // Reduces a page to its ids. A failed read is recorded and gives an empty list, so the caller's
  // comparison fails as well unless it expected nothing.
  std::vector<std::string> ids(DecisionPage page) {
    auto list = list_field_decisions(db.pool(), "L1", page);
    EXPECT_TRUE(list) << list.error();
    std::vector<std::string> out;
    if (list) {
      for (const auto& d : *list) out.push_back(d.id);
    }
    return out;
  }
};

TEST_F(LedgerReads, PagesRunNewestFirstAndOneWritesDecisionsKeepOneOrder) {
  // d1..d3 share one write's timestamp; paging through them one at a time must
  // neither repeat nor skip one.
  add_decision("d0", "2026-01-01");
  // Inserted as d2, d1, d3, so neither insertion order nor its reverse gives the expected d3, d2,
  // d1. Equal stamps are ordered by id, highest first. Without that tie-break, separate queries
  // could order the three differently.
  add_decision("d2", "2026-02-01");
  add_decision("d1", "2026-02-01");
  add_decision("d3", "2026-02-01");
  add_decision("other", "2026-03-01", {}, "L2");

  EXPECT_EQ(ids({}), (std::vector<std::string>{"d3", "d2", "d1", "d0"}));
  std::vector<std::string> paged;
  for (int offset = 0; offset < 4; ++offset) {
    // Four separate queries of one row each, which add up to the full list only if every query
    // sorts the rows the same way.
    for (auto& id : ids({1, offset})) paged.push_back(id);
  }
  EXPECT_EQ(paged, (std::vector<std::string>{"d3", "d2", "d1", "d0"}));

  // Pages out of range are adjusted and not refused. A size of 0 or -5 is raised to 1, a missing
  // or negative offset starts at the newest decision, and a huge size returns the four there are.
  // An offset past the end gives an empty page, not an error.
  const struct {
    DecisionPage page;
    std::vector<std::string> expected;
  } cases[] = {
      {{0, std::nullopt}, {"d3"}},
      {{-5, 1}, {"d2"}},
      {{1000000, -3}, {"d3", "d2", "d1", "d0"}},
      {{2, 4}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(c.page), c.expected);
  // The listing id is compared as given.
  auto spaced = list_field_decisions(db.pool(), " L1", {});
  ASSERT_TRUE(spaced);
  // The leading space isn't trimmed, so " L1" is a different listing, one without decisions.
  EXPECT_TRUE(spaced->empty());
}

TEST_F(LedgerReads, JsonColumnsAreReadLeniently) {
  // One decision with broken and odd columns side by side. None of them may cost the row: what
  // can't be read falls back to an empty value.
  add_decision("d", "2026-01-01",
               {{"reasons_json", "'not json'"},
                {"previous_value", "NULL"},
                {"stale", "2"},
                {"explain_json", R"('{"why": 1}')"},
                {"conflict_summary_json", R"('{"b": 1, "a": 2}')"},
                {"confidence_formula_json", "'[1] x'"},
                {"evidence_anchors_json", R"('[{"source": "discogs", "label": "Label"}, ["ebay", "/p", null, null, null]]')"}});
  // Inserted first but ranked 1, so the order checked below has to come from the rank. Its reasons
  // mix a string and a number.
  add_candidate("c-late", "d", 1, {{"created_at", "'z'"}, {"won", "7"}, {"reasons_json", R"('["a", 1]')"}});
  add_candidate("c-first", "d", 0, {{"evidence_anchors_json", "'{'"}, {"score", "88.5"}});
  // The two steps differ in what follows the array: trailing white space is accepted, while the
  // stray "x" in the next step makes the whole output unreadable.
  add_step("s1", "d", 1, {{"output_json", "'[1, 2] \n '"}, {"input_refs_json", R"('["title"]')"}});
  add_step("s0", "d", 0, {{"output_json", "'[1, 2] x'"}, {"input_refs_json", "'nope'"}});

  auto list = list_field_decisions(db.pool(), "L1", {});
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 1u);
  const FieldDecisionRecord& d = list->front();
  EXPECT_TRUE(d.reasons.empty());
  // A NULL previous value reads as an empty string.
  EXPECT_EQ(d.previous_value, "");
  // The column holds 2: anything other than zero counts as true, as with the 7 in the candidate's
  // won column.
  EXPECT_TRUE(d.stale);
  EXPECT_TRUE(d.trace_gap_codes.empty());
  EXPECT_EQ(d.confidence_formula_json, std::nullopt);
  // Both anchor shapes are read: an object with named keys, and an array that gives the same parts
  // by position, with the source first.
  ASSERT_EQ(d.evidence_anchors.size(), 2u);
  EXPECT_EQ(d.evidence_anchors[1].source, "ebay");

  const Json j = records::encode(d);
  // Two JSON columns, two treatments: explain_json stays the stored text, spacing included, while
  // conflict_summary_json is parsed into a tree.
  EXPECT_EQ(j["explain_json"], R"({"why": 1})") << "handed on as text";
  EXPECT_EQ(j["conflict_summary_json"], Json::parse(R"({"a": 2, "b": 1})"));
  // No codes were stored, yet the encoded form has an empty array and not null, so readers can
  // loop over it without a check.
  EXPECT_TRUE(j["trace_gap_codes"].is_array());

  ASSERT_EQ(d.candidates.size(), 2u);
  EXPECT_EQ(d.candidates[0].id, "c-first");
  EXPECT_TRUE(d.candidates[0].evidence_anchors.empty());
  EXPECT_FALSE(d.candidates[0].won);
  EXPECT_TRUE(d.candidates[1].won);
  // One wrong element empties the list: ["a", 1] gives no reasons at all, not just "a".
  EXPECT_TRUE(d.candidates[1].reasons.empty());
  ASSERT_EQ(d.decision_chain.size(), 2u);
  EXPECT_EQ(d.decision_chain[0].id, "s0");
  EXPECT_EQ(d.decision_chain[0].output_json, std::nullopt);
  EXPECT_TRUE(d.decision_chain[0].input_refs.empty());
  EXPECT_EQ(d.decision_chain[1].output_json, Json::parse("[1, 2]"));
  EXPECT_EQ(d.decision_chain[1].input_refs, std::vector<std::string>{"title"});
}

TEST_F(LedgerReads, AnUnreadableRowIsLeftOutNotTheHistory) {
  add_decision("good", "2026-01-01");
  // Text in a numeric column makes the row unreadable, which is stricter than for the JSON columns
  // above. The bad decision is also the newer one, so it would have come first in the list.
  add_decision("bad", "2026-02-01", {{"score", "'high'"}});
  add_candidate("c-bad", "good", 0, {{"rank", "'first'"}});
  add_candidate("c-good", "good", 1);
  auto list = list_field_decisions(db.pool(), "L1", {});
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().id, "good");
  // The same rule holds one level down: a candidate whose rank is text is left out, and its
  // decision stays with the other candidate.
  ASSERT_EQ(list->front().candidates.size(), 1u);
  EXPECT_EQ(list->front().candidates[0].id, "c-good");
}

}  // namespace
}  // namespace kerbonix::decision_ledger
