// The answer shape of panel scores: explanation parts move into one shared
// table (equal parts once, references by index), every confidence is signed
// over its full record text, and a score counts only when it compares at least
// two of the listing's source families.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "records/encode.hpp"
#include "resolution/runs/score_response.hpp"
#include "resolution/runs/score_signature.hpp"

namespace kerbonix::resolution::runs {
namespace {

using resolution::scoring::ResolverPanelConfidenceResult;
using resolution::scoring::ResolverPanelFieldAssessment;

// Checks how panel confidences are prepared for sending and which of them qualify as comparisons.
// The builders fill in only the parts a test cares about. compact_confidence_explanations then
// moves each field's source values, breakdown and math into an ExplanationPayloadTable and returns
// the reduced confidence with its signature. The table is shared state: one instance has to serve
// all confidences of an answer and then go to score_response_envelope, because an index means
// nothing against another table. The last test covers source families on their own.
ResolverPanelFieldAssessment field(std::string key, std::optional<Json> source_values,
                                   std::optional<Json> breakdown, std::optional<Json> math) {
  ResolverPanelFieldAssessment f;
  f.key = std::move(key);
  f.source_values = std::move(source_values);
  f.score_breakdown = std::move(breakdown);
  f.field_math = std::move(math);
  return f;
}

ResolverPanelConfidenceResult result_with(std::vector<ResolverPanelFieldAssessment> fields) {
  ResolverPanelConfidenceResult r;
  r.percent = 72;
  r.fields = std::move(fields);
  return r;
}

// Builds the marker that stands in for a moved part, so ref(2) is {"__resolverPanelPayloadRef":2}.
Json ref(std::size_t index) { return Json::parse(R"({"__resolverPanelPayloadRef":)" + std::to_string(index) + "}"); }

TEST(ScoreResponse, EqualPartsAreStoredOnceAndReferencedInEntryFieldKeyOrder) {
  ExplanationPayloadTable table;
  // The same breakdown built in two member orders is one payload.
  const Json breakdown_a = Json::parse(R"({"b":2,"a":[1,{"y":1,"x":2}]})");
  const Json breakdown_b = Json::parse(R"({"a":[1,{"x":2,"y":1}],"b":2})");
  const Json values = Json::parse(R"([{"source":"ebay"}])");

  // Indexes follow first use. The title's source values take 0 and its breakdown 1, and its math
  // equals the source values and reuses 0. The brand has no first two parts, and its explicit null
  // takes 2.
  auto first = compact_confidence_explanations(
      table, result_with({field("title", values, breakdown_a, values), field("brand", std::nullopt, std::nullopt,
                                                                               Json(nullptr))}));
  ASSERT_TRUE(first) << first.error();
  // Passing the same table is what lets breakdown_b resolve to index 1, already stored by the
  // first call.
  auto second =
      compact_confidence_explanations(table, result_with({field("title", std::nullopt, breakdown_b, std::nullopt)}));
  ASSERT_TRUE(second) << second.error();

  const Json& f1 = first->confidence["fields"];
  EXPECT_EQ(f1[0]["sourceValues"], ref(0));
  EXPECT_EQ(f1[0]["scoreBreakdown"], ref(1));
  EXPECT_EQ(f1[0]["fieldMath"], ref(0)) << "equal to sourceValues of the same field";
  EXPECT_FALSE(f1[1].contains("sourceValues")) << "an absent part stays absent";
  EXPECT_EQ(f1[1]["fieldMath"], ref(2)) << "a null part is still moved";
  EXPECT_EQ(second->confidence["fields"][0]["scoreBreakdown"], ref(1));
  EXPECT_FALSE(second->confidence["fields"][0].contains("fieldMath"));

  // Five parts were present over both calls, and three of them were distinct.
  ASSERT_EQ(table.payloads().size(), 3u);
  EXPECT_EQ(table.payloads()[0], values);
  EXPECT_TRUE(table.payloads()[2].is_null());
}

TEST(ScoreResponse, SignatureIsOverTheFullRecordTextAndTheSentValueIsSorted) {
  ExplanationPayloadTable table;
  const auto confidence = result_with({field("title", Json::array({1}), std::nullopt, std::nullopt)});
  auto compacted = compact_confidence_explanations(table, confidence);
  ASSERT_TRUE(compacted) << compacted.error();
  // The signature covers the record before its parts are moved out. It therefore does not depend
  // on the index a payload happened to get in the table.
  EXPECT_EQ(compacted->confidence_signature, sha256_hex(records::encode_text(confidence)));
  EXPECT_NE(compacted->confidence_signature, sha256_hex(compacted->confidence.dump()));
  // Sent as a plain value: members ascending at every depth, not in record order.
  std::vector<std::string> keys;
  for (const auto& [key, value] : compacted->confidence.items()) keys.push_back(key);
  EXPECT_TRUE(std::ranges::is_sorted(keys));
  // This member is sent although result_with does not set it.
  EXPECT_EQ(keys.front(), "conflictingFieldCount");

  // No fields: nothing moved, still signed. No result: nulls, table untouched.
  ExplanationPayloadTable empty_table;
  // Both calls below share this table, so the closing check shows that neither of them added a
  // payload.
  auto bare = compact_confidence_explanations(empty_table, result_with({}));
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->confidence_signature.is_string());
  auto none = compact_confidence_explanations(empty_table, std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->confidence.is_null());
  EXPECT_TRUE(none->confidence_signature.is_null());
  EXPECT_TRUE(empty_table.payloads().empty());
}

TEST(ScoreResponse, StripAndEnvelopeLeaveOutWhatIsAbsent) {
  // The three explanation members are removed by name whatever they hold: a number, null or an
  // empty object. The array element 3 is not an object and passes through untouched.
  const Json stripped = strip_confidence_explanations(Json::parse(
      R"({"fields":[{"key":"a","sourceValues":1,"scoreBreakdown":null,"fieldMath":{},"value":"v"},3],"notes":[]})"));
  EXPECT_EQ(stripped, Json::parse(R"({"fields":[{"key":"a","value":"v"},3],"notes":[]})"));
  // When "fields" is not an array nothing is stripped, even if a member inside it has a matching
  // name.
  EXPECT_EQ(strip_confidence_explanations(Json::parse(R"({"fields":{"sourceValues":1}})")),
            Json::parse(R"({"fields":{"sourceValues":1}})"));

  ExplanationPayloadTable table;
  // Absent outcome and revision are left out instead of being sent as null. Comparing the dumped
  // text also fixes the member order, which is not alphabetical here.
  EXPECT_EQ(score_response_envelope(Json::array(), table, std::nullopt, std::nullopt).dump(),
            R"({"schemaVersion":1,"entries":[],"explanationPayloads":[]})");
  table.intern(Json("p"));
  // An empty object is present, not absent, so scoreOutcome is still sent as {}.
  EXPECT_EQ(score_response_envelope(Json::array(), table, Json::object(), std::string("sr3:x")).dump(),
            R"({"schemaVersion":1,"entries":[],"explanationPayloads":["p"],"scoreOutcome":{},"scoreRevision":"sr3:x"})");
}

TEST(ScoreFamilies, AScoreComparesAtLeastTwoAllowedFamilies) {
  const auto allowed = collect_available_source_families({SourceId::kerboai, SourceId::discogs, SourceId::ebay});
  EXPECT_EQ(allowed, (std::set<std::string>{"discogs", "ebay", "kerboai"}));
  // Both sources belong to one family, so having just these two would not be enough for a
  // comparison.
  EXPECT_EQ(collect_available_source_families({SourceId::wikipedia, SourceId::wikidata}),
            (std::set<std::string>{"wikimedia"}));

  // Builds a result with a single field, so the families can come only from the scored source and
  // that field's supporting sources.
  auto with_sources = [](std::vector<std::string> supporting, std::optional<bool> counts) {
    ResolverPanelFieldAssessment f;
    f.supporting_sources = std::move(supporting);
    f.counts_toward_confidence = counts;
    return result_with({f});
  };
  struct Case {
    const char* name;
    std::string source;
    std::optional<ResolverPanelConfidenceResult> confidence;
    std::optional<std::vector<std::string>> expected;
  };
  using Families = std::vector<std::string>;
  // The flag left unset behaves as counting: ebay with discogs gives both families, while false
  // removes discogs and leaves one. In the last case the two spellings of ebay are one family and
  // "Best Buy" adds no allowed one, so fewer than two remain and the answer is nullopt.
  const Case cases[] = {
      {"own family only", "kerboai", with_sources({"KerboAI"}, std::nullopt), std::nullopt},
      {"two families, sorted", "ebay", with_sources({"discogs"}, std::nullopt), Families{"discogs", "ebay"}},
      {"field that does not count", "ebay", with_sources({"discogs"}, false), std::nullopt},
      {"family not available", "ebay", with_sources({"wikipedia"}, true), std::nullopt},
      {"no result", "ebay", std::nullopt, std::nullopt},
      {"source text mapped to its family", "Best Buy", with_sources({"ebay", "eBay"}, true), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(collect_comparison_source_family_ids(c.source, c.confidence, allowed), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kerbonix::resolution::runs
