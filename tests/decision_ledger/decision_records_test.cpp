// The JSON forms of the decision records: candidates in their short array
// form, the applied-change and stored-decision encodings, and stored chain
// steps read back leniently.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "decision_ledger/decision_records.hpp"
#include "decision_ledger/field_change.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"

namespace kerbonix::decision_ledger {
namespace {

using ::testing::HasSubstr;

// Returns the keys in the object's own iteration order. The callers compare whole sequences or the
// first and last key, so sorting here would hide a change in the encoded order.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// A candidate given as an array may leave out up to three trailing elements. Seven elements fail
// with a message naming the full length of 11, and twelve fail for having too many. The object
// form is no looser about types: support_count refuses 2.0 and -1, and reasons must be present and
// be a list.
TEST(DecisionRecords, CandidateArrayFormTakesEightToElevenElements) {
  struct Case {
    const char* json;
    const char* error_mentions;  // empty: decodes
  };
  const Case cases[] = {
      {R"(["s","v",null,null,[],null,null,true])", ""},
      {R"(["s","v",1,null,[],null,null,null,2])", ""},
      {R"(["s","v",1,null,[],null,null,null,2,3,"r"])", ""},
      {R"(["s","v",null,null,[],null,null])", "struct FieldDecisionCandidateInput with 11 elements"},
      {R"(["s","v",1,null,[],null,null,null,2,3,"r","x"])", "fewer elements in array"},
      {R"({"source":"s","value":"v","reasons":[],"support_count":2.0})", "invalid type"},
      {R"({"source":"s","value":"v","reasons":[],"support_count":-1})", "invalid value"},
      {R"({"source":"s","value":"v","reasons":null})", "expected a sequence"},
      {R"({"source":"s","value":"v"})", "reasons"},
  };
  for (const auto& c : cases) {
    // As command arguments arrive: a JSON value.
    auto decoded = records::decode<FieldDecisionCandidateInput>(Json::parse(c.json));
    // An empty error_mentions marks a case that must decode. In the other branch the ASSERT has to
    // come before error() is read, since a decoded value holds no error; it also ends the test at
    // the first case that wrongly decodes.
    if (std::string(c.error_mentions).empty()) {
      EXPECT_TRUE(decoded) << c.json << ": " << decoded.error();
    } else {
      ASSERT_FALSE(decoded) << c.json;
      EXPECT_THAT(decoded.error().message, HasSubstr(c.error_mentions)) << c.json;
    }
  }
  // The same short form is read from text here, not from a parsed value, so both entry points are
  // covered. The integer 3 is accepted for the floating-point score and becomes 3.0.
  auto eight = records::decode_text<FieldDecisionCandidateInput>(R"(["s","v",3,null,[],null,null,true])");
  ASSERT_TRUE(eight);
  EXPECT_EQ(eight->won, true);
  EXPECT_EQ(eight->score, 3.0);
  // The three elements left off the end must read as absent, not as zero or an empty string.
  EXPECT_FALSE(eight->support_count || eight->source_result_count || eight->result_id);

  // Written back with every key, absent ones as null.
  auto minimal = records::decode_text<FieldDecisionCandidateInput>(R"({"reasons":[],"value":"v","source":"s"})");
  ASSERT_TRUE(minimal);
  // The input names reasons first and source last, yet the output starts with source. Key order
  // therefore comes from the record and not from what was read. The exact text comparison also
  // catches a key that is dropped instead of written as null.
  EXPECT_EQ(records::encode_text(*minimal),
            R"({"source":"s","value":"v","score":null,"evidence_strength":null,"reasons":[],"evidence_ref":null,)"
            R"("evidence_anchors":null,"won":null,"support_count":null,"source_result_count":null,"result_id":null})");
}

// Unlike a candidate, a change in array form has no optional tail: one element short of 23 is
// refused.
TEST(DecisionRecords, ChangeArrayFormHasTwentyThreeElements) {
  Json full = Json::array({"title", "Lamp", "manual", nullptr, nullptr, Json::array(), nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, "applied", "user"});
  auto decoded = records::decode<ApplyFieldChange>(full);
  ASSERT_TRUE(decoded) << decoded.error();
  // Action and actor are the last two positions, so reading them correctly shows that no earlier
  // element has shifted the rest.
  EXPECT_EQ(decoded->action, "applied");
  EXPECT_EQ(decoded->actor, "user");

  Json short_form = full;
  // Drops the trailing actor and leaves 22 elements.
  short_form.erase(short_form.size() - 1);
  auto refused = records::decode<ApplyFieldChange>(short_form);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message, HasSubstr("struct ApplyFieldChange with 23 elements"));

  // One bad element spoils the whole list, even after a good one, and the message still names the
  // struct that was expected.
  auto text = records::decode<std::vector<ApplyFieldChange>>(Json::array({full, "title"}));
  ASSERT_FALSE(text);
  EXPECT_THAT(text.error().message, HasSubstr("struct ApplyFieldChange"));

  // An empty object is a valid set of options: the flags read as false and the optional members as
  // absent, so callers need to send only what they change.
  auto options = records::decode<ApplyFieldOptions>(Json::object());
  ASSERT_TRUE(options);
  EXPECT_FALSE(options->dry_run || options->force || options->if_updated_at || options->operation_id ||
               options->only_empty);
}

// The expected list fixes both the presence and the order of the keys. Nearly everything is left
// unset on purpose, because unset members must still be written.
TEST(DecisionRecords, AppliedChangeEncodesItsTwentyFiveKeysInOrder) {
  AppliedFieldChange applied;
  applied.field_path = "title";
  applied.related_values = std::map<std::string, std::string>{{"condition", "New"}};
  const Json encoded = records::encode(applied);
  EXPECT_EQ(keys_of(encoded),
            (std::vector<std::string>{"field_path", "value", "previous_value", "source", "score",
                                      "evidence_strength", "reasons", "action", "actor", "evidence_ref",
                                      "evidence_anchors", "explain_json", "decision_kind", "candidates",
                                      "decision_chain", "stale", "stale_reason", "stale_since",
                                      "trace_artifact_kind", "trace_completeness_score", "trace_gap_codes",
                                      "conflict_summary_json", "confidence_formula_json", "related_values",
                                      "previous_related_values"}));
  // Unset members do not all encode alike: the candidate list becomes an empty array, while the
  // unset map of previous related values becomes null. A reader must handle both forms.
  EXPECT_EQ(encoded.at("candidates"), Json::array());
  EXPECT_TRUE(encoded.at("previous_related_values").is_null());
  EXPECT_EQ(encoded.at("related_values"), (Json{{"condition", "New"}}));
}

// Lists in a stored decision are written as empty arrays when nothing was set, so a reader can
// loop over them without a null check. This holds at the top level; the single members of an
// anchor may still be null.
TEST(DecisionRecords, StoredDecisionListsAreNeverNull) {
  FieldDecisionRecord record;
  FieldEvidenceAnchor anchor;
  anchor.label = "Back cover";
  FieldDecisionCandidateRecord candidate;
  candidate.evidence_anchors = {anchor};
  record.candidates = {candidate};
  const Json encoded = records::encode(record);
  EXPECT_EQ(encoded.at("evidence_anchors"), Json::array());
  EXPECT_EQ(encoded.at("trace_gap_codes"), Json::array());
  EXPECT_EQ(encoded.at("decision_chain"), Json::array());
  EXPECT_EQ(encoded.at("stale"), false);
  // Comparing the text instead of the parsed value also pins the key order inside an anchor, where
  // only the label was set and the other four keys are written as null.
  EXPECT_EQ(records::json_text(encoded.at("candidates").at(0).at("evidence_anchors")),
            R"([{"source":null,"pointer":null,"label":"Back cover","snippet":null,"context":null}])");
  // Only the two ends are pinned, so keys may be added between them without touching this test.
  EXPECT_EQ(keys_of(encoded).front(), "id");
  EXPECT_EQ(keys_of(encoded).back(), "created_at");
}

// A damaged column costs only its own value, never the row or the whole read. The second row holds
// a well-formed array of numbers, which is no list of strings and so gives no references. The
// third holds text that does not parse in either column. All three rows still give a record.
TEST(DecisionRecords, StoredChainStepsReadLeniently) {
  std::vector<StoredChainStepRow> rows{
      {"a", 0, "pick", "Pick", R"(["r1","r2"])", R"({"b":1,"a":2})", "because", "t"},
      {"b", 1, "check", "Check", R"([1,2])", std::nullopt, std::nullopt, "t"},
      {"c", 2, "check", "Check", "not json", "{broken", std::nullopt, "t"},
  };
  const auto records = chain_step_records_from_rows(rows);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].input_refs, (std::vector<std::string>{"r1", "r2"}));
  // The stored object keeps its contents, so a member can be looked up by key after the read.
  EXPECT_EQ(records[0].output_json->at("a"), 2);
  EXPECT_EQ(records[0].rationale, "because");
  EXPECT_TRUE(records[1].input_refs.empty());
  EXPECT_FALSE(records[1].output_json);
  EXPECT_TRUE(records[2].input_refs.empty());
  EXPECT_FALSE(records[2].output_json);
  // The index is still taken from the damaged row, so the step keeps its place in the chain.
  EXPECT_EQ(records[2].step_index, 2);
  // An output that is absent, whether missing or unreadable, is written back as null and not left
  // out.
  EXPECT_TRUE(records::encode(records[1]).at("output_json").is_null());
}

}  // namespace
}  // namespace kerbonix::decision_ledger
