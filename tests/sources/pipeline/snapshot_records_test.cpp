// The JSON forms of stored source results: what must be present, what defaults,
// what is refused, and that a written record reads back equal.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "records/decode.hpp"
#include "records/encode.hpp"
#include "sources/pipeline/source_authority.hpp"
#include "sources/pipeline/source_records.hpp"

namespace kerbonix::sources::pipeline {
namespace {

// Reduces a result to "ok" or its error message, so that a table of cases can hold accepted and
// refused input in one column.
template <class T>
std::string outcome(const Result<T>& r) {
  return r ? std::string("ok") : r.error().message;
}

// Checks the start, the middle and the end of the text to pin the member order, then reads it
// back. Texts are compared rather than structs: NaN is written as null, null reads as no score,
// and that is written as null again, so the second text equals the first.
TEST(SnapshotRecords, WrittenFormHasEveryMemberInOrderAndReadsBackEqual) {
  SourceResultSnapshot s;
  s.status = SourceStatus::no_match;
  s.notes = {"a"};
  // A whole score keeps its decimal point and is written as 85.0, not 85.
  s.candidates.push_back(SourceCandidate{.id = "x", .score = 85.0, .reasons = {}});
  // JSON has no form for NaN, so this candidate shows what becomes of a score that cannot be
  // written as a number. Its id stays unset.
  s.candidates.push_back(SourceCandidate{.score = std::nan(""), .reasons = {"r"}});
  SourceEvidenceCandidate e;
  e.result_id = "x";
  e.field_values = {{"title", "T"}};
  e.support_count = -1;
  s.evidence = {e};
  // Sets assessment_score, supporting_source_ids and use_origin, the three members that a
  // selection read from its shortest form does not write.
  s.selection = SourceSelection{.candidate_id = "x",
                                .assessment_score = 42.5,
                                .supporting_source_ids = {"discogs"},
                                .reasons = {},
                                .use_origin = SourceSelectionUseOrigin::observed};
  const std::string text = records::encode_text(s);
  EXPECT_TRUE(text.starts_with(
      "{\"status\":\"no_match\",\"summary\":null,\"notes\":[\"a\"],\"request_context\":null,\"candidates\":[{\"id\":"
      "\"x\",\"label\":null,\"description\":null,\"score\":85.0,\"reasons\":[],\"payload\":null},"))
      << text;
  EXPECT_NE(text.find("\"support_count\":-1"), std::string::npos);
  EXPECT_NE(text.find("\"selection\":{\"candidate_id\":\"x\",\"assessment_score\":42.5,\"supporting_source_ids\":["
                      "\"discogs\"],\"score\":null,\"reasons\":[],\"metadata\":null,\"use_origin\":\"observed\"}"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("\"selections\":[],\"run_id\":null,\"updated_at\":null}")) << text;

  // Blanks and a line break after the value are accepted. The same text followed by a letter is
  // refused below.
  auto back = records::decode_text<SourceResultSnapshot>(text + " \n");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(records::encode_text(*back), text);
  EXPECT_FALSE(back->candidates[1].score);  // NaN went out as null
  EXPECT_FALSE(records::decode_text<SourceResultSnapshot>(text + "x"));
}

TEST(SnapshotRecords, RequiredMembersDefaultsAndRefusals) {
  // Holds the three required members without braces, so that a case can append further members
  // after a comma and close the object itself.
  const std::string base = R"("status":"success","notes":[],"candidates":[])";
  struct Case {
    std::string json;
    std::string expect;  // "ok" or a part of the message
  };
  // A list that is absent takes its default, but an explicit null for it is refused, while
  // optional members such as summary accept null. Unknown members are skipped. Enum names are
  // case-sensitive and may also be written as an object with a null value. A support count must be
  // written as an integer: 1e3 is refused although it equals 1000, and 9223372036854775808 is one
  // more than a signed 64-bit integer holds. The array form has ten elements, and nine are too
  // few.
  const Case cases[] = {
      {"{" + base + "}", "ok"},
      {"{}", "missing field `status`"},
      {R"({"status":"success"})", "missing field `notes`"},
      {R"({"status":"success","notes":[]})", "missing field `candidates`"},
      {"{" + base + R"(,"evidence":null})", "invalid type: null"},
      {"{" + base + R"(,"selections":null})", "invalid type: null"},
      {"{" + base + R"(,"summary":null,"selection":null,"extra":{"a":[1]}})", "ok"},
      {"{" + base + R"(,"notes":[]})", "duplicate field `notes`"},
      {R"({"status":"Success","notes":[],"candidates":[]})", "unknown variant `Success`"},
      {R"({"status":{"no_match":null},"notes":[],"candidates":[]})", "ok"},
      {R"({"status":{"no_match":1},"notes":[],"candidates":[]})", "invalid"},
      {"{" + base + R"(,"evidence":[{"field_values":{"year":1999}}]})", "invalid type"},
      {"{" + base + R"(,"evidence":[{"field_values":{},"support_count":2.5}]})", "invalid type"},
      {"{" + base + R"(,"evidence":[{"field_values":{},"support_count":1e3}]})", "invalid type"},
      {"{" + base + R"(,"evidence":[{"field_values":{},"support_count":"3"}]})", "invalid type"},
      {"{" + base + R"(,"evidence":[{"field_values":{},"support_count":9223372036854775808}]})", "invalid value"},
      {"{" + base + R"(,"evidence":[{"field_values":{},"support_count":-1}]})", "ok"},
      {R"({"status":"success","notes":[],"candidates":[{"id":"x"}]})", "missing field `reasons`"},
      {"{" + base + R"(,"selection":{"reasons":[],"supporting_source_ids":null}})", "invalid type: null"},
      {"{" + base + R"(,"selection":{"reasons":[],"use_origin":"Manual"}})", "unknown variant `Manual`"},
      {"{" + base + R"(,"selection":{"reasons":[],"use_origin":{"observed":null},"assessment_score":null}})", "ok"},
      {"{" + base + R"(,"selection":{"candidate_id":"x"}})", "missing field `reasons`"},
      {R"(["success",null,[],null,[],[],null,[],null,null])", "ok"},
      {R"(["success",null,[],null,[],[],null,[],null])", "invalid length 9"},
      {R"("success")", "expected struct SourceResultSnapshot"},
  };
  for (const Case& c : cases) {
    const std::string got = outcome(records::decode_text<SourceResultSnapshot>(c.json));
    if (c.expect == "ok") {
      EXPECT_EQ(got, "ok") << c.json;
    } else {
      // Looks for a part of the message only, so the position that the decoder adds to it is not
      // pinned.
      EXPECT_NE(got.find(c.expect), std::string::npos) << c.json << " gave " << got;
    }
  }
}

// Reading {"reasons":[]} leaves assessment_score, supporting_source_ids and use_origin unset, and
// those are left out of the text again. The other four are written even when null or empty, so the
// written form is longer than the one that was read.
TEST(SnapshotRecords, ASelectionReadFromItsShortestFormWritesItsFourFixedMembers) {
  auto s = records::decode_text<SourceSelection>(R"({"reasons":[]})");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(records::encode_text(*s), R"({"candidate_id":null,"score":null,"reasons":[],"metadata":null})");
  auto context = records::decode_text<SourceRequestContext>("{}");
  ASSERT_TRUE(context);
  // A request context has no members that are left out: all five are written as null.
  EXPECT_EQ(records::encode_text(*context),
            R"({"request_id":null,"query":null,"query_source":null,"idempotency_key":null,"metadata":null})");
  // The value form lists members by key.
  EXPECT_EQ(records::json_text(records::to_json_value(SourceCandidate{.reasons = {}})),
            R"({"description":null,"id":null,"label":null,"payload":null,"reasons":[],"score":null})");
}

// In an array the position decides which member an element fills, in the order of the written
// form. Only some members have a default there, so a short array is accepted or refused depending
// on which element is the first to be missing.
TEST(SnapshotRecords, ArrayFormsDefaultOnlyTheTrailingOptionalElements) {
  // Six elements are enough because only use_origin, the seventh, is absent. For ["x"] the second
  // and third elements take their defaults and the fourth, score, does not, so the message says
  // length 3 although one element was given. An eighth element is refused.
  const std::pair<const char*, const char*> selections[] = {
      {R"(["x",null,[],null,[],null])", "ok"},
      {R"(["x",1.5,["ebay"],null,[],null,"observed"])", "ok"},
      {R"(["x"])", "invalid length 3"},
      {R"(["x",null,[],null,[],null,"manual","extra"])", "at line"},
  };
  for (const auto& [json, expect] : selections) {
    auto got = records::decode_text<SourceSelection>(json);
    const std::string message = got ? "ok" : got.error().message;
    EXPECT_NE(message.find(expect), std::string::npos) << json << " gave " << message;
  }
  // Five elements are given. The sixth, evidence, takes its default and the seventh, selection,
  // does not, which gives length 6 in the message.
  auto snapshot = records::decode_text<SourceResultSnapshot>(R"(["success",null,[],null,[]])");
  ASSERT_FALSE(snapshot);
  EXPECT_NE(snapshot.error().message.find("invalid length 6"), std::string::npos) << snapshot.error();
}

// An empty object is a complete authority, and a null selection means none, but the two lists
// refuse null. In the array form the third element, selected_evidence, may be absent, while a
// fourth is refused.
TEST(AuthorityRecord, ReadsItsDefaultsAndRefusesOtherValues) {
  const std::pair<const char*, const char*> cases[] = {
      {"{}", "ok"},
      {R"({"selection":null})", "ok"},
      {R"([null,[]])", "ok"},
      {R"([null,[],[],1])", "at line 1"},
      {"null", "expected struct SourceSelectionAuthority"},
      {"{} x", "trailing"},
      {R"({"selections":null})", "invalid type: null"},
      {R"({"selected_evidence":null})", "invalid type: null"},
  };
  for (const auto& [json, expect] : cases) {
    const std::string got = outcome(parse_source_selection_authority_json(json));
    if (std::string(expect) == "ok") {
      EXPECT_EQ(got, "ok") << json;
    } else {
      EXPECT_NE(got.find(expect), std::string::npos) << json << " gave " << got;
    }
  }
  // The written form holds all three members even when there is nothing in them, unlike the
  // shortest form that can be read.
  EXPECT_EQ(serialize_source_selection_authority({}), R"({"selection":null,"selections":[],"selected_evidence":[]})");
}

}  // namespace
}  // namespace kerbonix::sources::pipeline
