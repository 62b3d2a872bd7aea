// The rows of an Auto Fill plan: reason fallback, capped fields, the condition
// reset, ranked values and review flags by field key, and the JSON form.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "records/encode.hpp"
#include "auto_fill/inputs/plan_rows.hpp"
#include "auto_fill/inputs/values.hpp"

namespace kerbonix::auto_fill::inputs {
namespace {

using decision_ledger::ApplyFieldChange;
using decision_ledger::FieldPathValue;

// The path is passed on exactly as given, so a test can feed in padding or another spelling of a
// field. Score, evidence reference, decision kind, related values and candidates stay unset unless
// the test fills them in.
ApplyFieldChange change(std::string path, std::string value, std::vector<std::string> reasons = {}) {
  ApplyFieldChange c;
  c.field_path = std::move(path);
  c.value = std::move(value);
  c.source = "kerboai";
  c.reasons = std::move(reasons);
  return c;
}

// Plan id and hash are fixed here because each row should repeat them. Leaving out the later
// arguments means no caps, no current values, no ranking and no review flags, so a test names only
// the inputs it is about.
std::vector<AutoFillPlanRow> rows_of(const std::vector<ApplyFieldChange>& changes,
                                     const std::vector<ApplyFieldChange>& capped = {},
                                     const std::vector<FieldPathValue>& current = {},
                                     const AutoFillRankedValues& ranked = {}, const AutoFillReviewMap& review = {}) {
  return build_auto_fill_plan_rows("plan-1", "hash-1", changes, capped, current, ranked, review);
}

TEST(AutoFillPlanRows, ReasonIsFirstReasonOrBackendDefault) {
  // The title change carries no reasons and takes the fallback text. The price change has two, of
  // which the row shows "a", while its provenance keeps the whole list.
  const auto rows = rows_of({change("title", "A"), change("price", "5", {"a", "b"})});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].reason, "backend_auto_fill");
  EXPECT_EQ(rows[1].reason, "a");
  EXPECT_EQ(rows[1].provenance.reasons, (std::vector<std::string>{"a", "b"}));
}

TEST(AutoFillPlanRows, PathIsTrimmedAndRowsKeepChangeOrder) {
  // The padding around "price" must be gone from both the path and the id, since the row carries
  // the field under both names.
  const auto rows = rows_of({change("  price ", "5"), change("title", "T")});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].field_path, "price");
  EXPECT_EQ(rows[0].field_id, "price");
  EXPECT_EQ(rows[1].field_path, "title");
  EXPECT_EQ(rows[0].plan_id, "plan-1");
  EXPECT_EQ(rows[0].source_snapshot_hash, "hash-1");
}

// The condition reset appears only for the exact path "condition" without a
// non-blank standing value; a cap marks the row whatever the current value.
TEST(AutoFillPlanRows, CappedFieldsAndConditionReset) {
  struct Case {
    const char* name;
    std::string path;
    bool capped;
    std::optional<std::string> current;  // the listing's value of a capped field
    bool expect_cap_mark;
    std::optional<std::string> expect_current;
    bool expect_reset;
  };
  // The last case supplies a current value of "Old" yet expects none on the row: a current value
  // is shown only together with a cap. The blank case shows both sides of the rule, as "  " is
  // reported unchanged but still counts as no standing value, so the reset appears.
  for (const Case& c : std::vector<Case>{
           {"plain condition", "condition", false, std::nullopt, false, std::nullopt, true},
           {"other case never resets", " Condition", false, std::nullopt, false, std::nullopt, false},
           {"capped with value", "condition", true, "Used", true, "Used", false},
           {"capped blank value", "condition", true, "  ", true, "  ", true},
           {"capped without value", "condition", true, std::nullopt, true, std::nullopt, true},
           {"capped title", "title", true, "Old", true, "Old", false},
           {"uncapped title", "title", false, "Old", false, std::nullopt, false},
       }) {
    SCOPED_TRACE(c.name);
    std::vector<ApplyFieldChange> capped;
    std::vector<FieldPathValue> current;
    if (c.capped) capped.push_back(change(c.path, "x"));
    // The value is stored whether or not the field is capped, which lets the uncapped title case
    // prove that the builder leaves it off the row.
    if (c.current) current.push_back({c.path, *c.current});
    const auto rows = rows_of({change(c.path, "New")}, capped, current);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].paint_non_empty_reason.has_value(), c.expect_cap_mark);
    if (c.expect_cap_mark) {
      EXPECT_EQ(*rows[0].paint_non_empty_reason, "system_cap_adjustment");
    }
    EXPECT_EQ(rows[0].current_value, c.expect_current);
    EXPECT_EQ(rows[0].current_related_values.has_value(), c.expect_reset);
    // The reset is a pair of related values, an empty descriptor object and the id "0", both held
    // as text. Comparing whole maps also rules out extra entries.
    if (c.expect_reset) {
      EXPECT_EQ(*rows[0].current_related_values,
                (std::map<std::string, std::string>{{"ebay_condition_descriptors_json", "{}"},
                                                    {"ebay_condition_id", "0"}}));
    }
  }
}

// Caps, current values, ranked values and review flags meet the change by
// field key, so differently spelt paths of one field still find each other.
TEST(AutoFillPlanRows, LookupsGoByFieldKey) {
  // The key comes from the "Record Label" spelling, while the change below uses "label". The
  // ranked values and the review flag can reach the row only if both spellings reduce to this one
  // key.
  const auto key = auto_fill_field_key("item_specifics.Record Label");
  ASSERT_TRUE(key.has_value());
  const auto rows = rows_of({change("item_specifics.label", "Blue Note"), change("title", "T")},
                            {change("item_specifics.Record Label", "x")},
                            {{"item_specifics.Record Label", "Old"}, {"item_specifics.label", "Newer"}},
                            {{*key, {"Blue Note", "Verve"}}}, {{*key, true}});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].current_value, "Newer");  // the later pair of one key wins
  EXPECT_EQ(rows[0].ranked_values, (std::vector<std::string>{"Blue Note", "Verve"}));
  EXPECT_TRUE(rows[0].provenance.review_needed);
  // The title row has no entry in any of the lookups, so it must stay empty and must not pick up
  // what belongs to the first row.
  EXPECT_TRUE(rows[1].ranked_values.empty());
  EXPECT_FALSE(rows[1].provenance.review_needed);
  EXPECT_FALSE(rows[1].paint_non_empty_reason.has_value());
}

// The provenance writes its absent members as null, but leaves out an absent
// confidence formula.
TEST(AutoFillPlanRows, JsonOmitsEmptyMembersAndKeepsProvenanceNulls) {
  auto bare = change("title", "Lamp");
  auto full = change("condition", "Used", {"r"});
  full.score = 80.0;
  full.evidence_ref = "ev-1";
  full.decision_kind = "consensus";
  full.related_values = std::map<std::string, std::string>{{"ebay_condition_id", "3000"}};
  full.candidates = std::vector<decision_ledger::FieldDecisionCandidateInput>{{.source = "s", .value = "Used"}};
  // Ranked values are given for the condition alone, and nothing is capped. The first row
  // therefore shows the sparse form and the second the filled one.
  const auto rows = rows_of({bare, full}, {}, {}, {{"condition", {"Used"}}});
  ASSERT_EQ(rows.size(), 2u);

  // Comparing the full text pins the key order as well as the content. Ranked, current and related
  // values are missing altogether here, while the provenance spells out its nulls and empty lists.
  EXPECT_EQ(records::encode_text(rows[0]),
            R"({"plan_id":"plan-1","source_snapshot_hash":"hash-1","field_id":"title","field_path":"title",)"
            R"("final_value":"Lamp","reason":"backend_auto_fill","provenance":{"source":"kerboai","score":null,)"
            R"("reasons":[],"evidence_ref":null,"evidence_anchors":null,"decision_kind":null,"review_needed":false,)"
            R"("candidates":[]}})");

  const Json second = records::encode(rows[1]);
  EXPECT_EQ(second.at("ranked_values").size(), 1u);
  EXPECT_EQ(records::json_text(second.at("related_values")), R"({"ebay_condition_id":"3000"})");
  // With no standing value the condition gets its reset, so this key is present. The current value
  // itself is absent because the field is not capped.
  EXPECT_TRUE(second.contains("current_related_values"));
  EXPECT_FALSE(second.contains("current_value"));
  EXPECT_EQ(second.at("provenance").at("candidates").size(), 1u);
  EXPECT_EQ(records::json_text(second.at("provenance").at("decision_kind")), R"("consensus")");
}

}  // namespace
}  // namespace kerbonix::auto_fill::inputs
