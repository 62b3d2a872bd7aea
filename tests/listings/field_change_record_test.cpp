// The field change record as the field-value commands will receive it.

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "listings/field_change.hpp"
#include "records/decode.hpp"

namespace kerbonix::listings {
namespace {

using ::testing::HasSubstr;

// Decodes JSON text into ApplyFieldChange with records::decode_text and looks at both outcomes:
// the record produced and the message given on refusal. The first test settles which keys must be
// there and which types are turned down. The second settles what the optional members hold once
// they are sent.
TEST(ApplyFieldChangeRecord, SixKeysRequiredEverythingElseOptional) {
  // The two extra keys neither fail the decode nor reach the record: field_path stays "title"
  // although fieldPath says "ignored".
  auto minimal = records::decode_text<ApplyFieldChange>(
      R"({"field_path":"title","value":"T","source":"manual","reasons":[],"action":"applied","actor":"user",
          "unknown":1,"fieldPath":"ignored"})");
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_EQ(minimal->field_path, "title");
  EXPECT_TRUE(minimal->reasons.empty());
  EXPECT_FALSE(minimal->candidates || minimal->stale || minimal->related_values || minimal->score);

  struct Case {
    const char* json;
    const char* error_mentions;
  };
  // A null `reasons` is refused rather than read as an empty list, and a wrong type nested inside
  // related_values fails the whole record.
  const Case refused[] = {
      {"{}", "field_path"},
      {R"({"field_path":"t","value":"v","source":"s","reasons":[],"action":"a"})", "actor"},
      {R"({"field_path":"t","value":5,"source":"s","reasons":[],"action":"a","actor":"u"})", "expected a string"},
      {R"({"field_path":"t","value":"v","source":"s","reasons":null,"action":"a","actor":"u"})", "expected a sequence"},
      {R"({"field_path":"t","value":"v","source":"s","reasons":[],"action":"a","actor":"u",
           "related_values":{"price":3}})", "expected a string"},
  };
  for (const auto& c : refused) {
    auto decoded = records::decode_text<ApplyFieldChange>(c.json);
    ASSERT_FALSE(decoded) << c.json;
    EXPECT_THAT(decoded.error().message, HasSubstr(c.error_mentions)) << c.json;
  }
}

TEST(ApplyFieldChangeRecord, EvidenceMembersKeepWhatTheyHold) {
  auto change = records::decode_text<ApplyFieldChange>(
      R"({"field_path":"title","value":"T","source":"kerboai","reasons":["r"],"action":"applied","actor":"system",
          "score":7,"candidates":[],"stale":false,"conflict_summary_json":{"b":1,"a":[2]},
          "evidence_anchors":[{}],"decision_chain":[{"step_type":"s","step_label":"l","output_json":"x"}],
          "related_values":{}})");
  ASSERT_TRUE(change) << change.error();
  EXPECT_EQ(change->score, 7.0);
  // A list or object sent empty is present and empty, unlike in the minimal record above, where
  // the member is unset.
  ASSERT_TRUE(change->candidates);
  EXPECT_TRUE(change->candidates->empty());
  EXPECT_EQ(change->stale, false);
  EXPECT_EQ(change->conflict_summary_json->at("b"), 1);
  EXPECT_EQ(change->conflict_summary_json->at("a"), Json::array({2}));
  ASSERT_EQ(change->evidence_anchors->size(), 1u);
  // `{}` is a valid anchor whose source is unset.
  EXPECT_FALSE(change->evidence_anchors->front().source);
  // output_json takes a JSON value of its own, so the bare string stays the string "x".
  EXPECT_EQ(change->decision_chain->front().output_json, Json("x"));
  ASSERT_TRUE(change->related_values);
  EXPECT_TRUE(change->related_values->empty());
}

}  // namespace
}  // namespace kerbonix::listings
