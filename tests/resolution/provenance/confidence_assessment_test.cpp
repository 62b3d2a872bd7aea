/*
 * Checks how one candidate and its optional panel result become a JSON confidence assessment. The
 * helpers build small inputs, and table-driven cases run them through the assessment to pin the
 * label, status and score, then the auto-use verdict. The last test covers source names and result
 * keys on their own, then reads back the assembled output, where the same key reappears in the
 * trace.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "resolution/provenance/confidence_assessment.hpp"

namespace kerbonix::resolution::provenance {
namespace {

using sources::pipeline::ResolverPanelConfidenceResult;
using sources::pipeline::ResolverPanelFieldAssessment;

// The title and the hint are fixed so that the last test can find them again under values and
// trace.sourceHint.
resolution::scoring::ResolverPanelCandidateInput candidate(std::string source, std::string id) {
  resolution::scoring::ResolverPanelCandidateInput c;
  c.source = std::move(source);
  c.id = std::move(id);
  c.field_values = {{"title", "Blue Train"}};
  c.source_hint = "upc";
  return c;
}

// A missing review reason and a blank one are different inputs, so the parameter is optional
// instead of defaulting to an empty string.
ResolverPanelFieldAssessment field(bool can_auto_use, std::string value, std::optional<std::string> review = {},
                                   std::string status = "supported") {
  ResolverPanelFieldAssessment f;
  f.can_auto_use = can_auto_use;
  f.value = std::move(value);
  f.review_reason = std::move(review);
  f.status = std::move(status);
  return f;
}

// Label and status are decided separately: a conflict changes the status but leaves the label to
// the percentage, while a pending review replaces both.
TEST(ConfidenceAssessment, LabelStatusAndScoreFollowTheFirstCaseThatApplies) {
  struct Case {
    const char* name;
    std::optional<ResolverPanelConfidenceResult> result;
    const char* label;
    const char* status;
    std::int64_t score;
  };
  auto result = [](std::int64_t percent, std::optional<std::int64_t> review, std::int64_t conflicting,
                   std::int64_t supported) {
    ResolverPanelConfidenceResult r;
    r.percent = percent;
    r.review_field_count = review;
    r.conflicting_field_count = conflicting;
    r.supported_field_count = supported;
    return r;
  };
  // The rows sit on the edges of the ranges: 80 is high, 79 and 55 are medium, 54 is low. The
  // first scored row has reviews, conflicts and support at once, which fixes the order review,
  // conflict, supported, weak. A percentage of -4 passes through as the score without being
  // clamped.
  const Case cases[] = {
      {"no result", std::nullopt, "low", "missing", 0},
      {"review wins over conflict", result(90, 2, 3, 1), "review", "review", 90},
      {"review count 0 is no review", result(80, 0, 0, 1), "high", "supported", 80},
      {"conflict", result(79, std::nullopt, 1, 1), "medium", "conflict", 79},
      {"supported at 55", result(55, std::nullopt, 0, 1), "medium", "supported", 55},
      {"weak at 54", result(54, std::nullopt, 0, 0), "low", "weak", 54},
      {"negative percent", result(-4, std::nullopt, 0, 0), "low", "weak", -4},
  };
  for (const auto& c : cases) {
    const Json out = compute_field_confidence_assessment(candidate("discogs", "discogs:1"), c.result, nullptr);
    EXPECT_EQ(out.at("confidence").at("label"), c.label) << c.name;
    EXPECT_EQ(out.at("confidence").at("status"), c.status) << c.name;
    EXPECT_EQ(out.at("confidence").at("resultScore"), c.score) << c.name;
  }
}

// One field that may be used and has a non-blank value is enough for eligibility, even beside a
// blocked field. Otherwise a reason is needed, unless there was no result at all.
TEST(ConfidenceAssessment, AutoUseEligibilityAndBlockedReason) {
  struct Case {
    const char* name;
    std::optional<std::vector<ResolverPanelFieldAssessment>> fields;  // none: no result
    bool eligible;
    std::optional<std::string> blocked;
  };
  // The reason falls back in steps. A blocked field's non-blank review reason is copied with its
  // spaces; a blank one gives way to "conflict" if the status says so; with no blocked field to
  // ask, the answer is "review".
  const Case cases[] = {
      {"no result", std::nullopt, false, std::nullopt},
      {"usable field with a value", std::vector{field(true, "x"), field(false, "", std::string("stale"))}, true,
       std::nullopt},
      {"usable fields with blank values only", std::vector{field(true, " ")}, false, "review"},
      {"first blocked field's reason, untrimmed", std::vector{field(true, ""), field(false, "y", std::string(" why "))},
       false, " why "},
      {"conflict status", std::vector{field(false, "y", std::string("  "), "conflict")}, false, "conflict"},
      {"no fields", std::vector<ResolverPanelFieldAssessment>{}, false, "review"},
  };
  for (const auto& c : cases) {
    std::optional<ResolverPanelConfidenceResult> result;
    // Keeps "no result" apart from "a result with no fields": the first reports a null reason, the
    // second reports "review".
    if (c.fields) {
      result.emplace();
      result->fields = *c.fields;
    }
    const Json out = compute_field_confidence_assessment(candidate("discogs", "1"), result, nullptr);
    EXPECT_EQ(out.at("autoUse").at("eligible"), c.eligible) << c.name;
    // An absent reason must be written as an explicit null, because at() throws when the member is
    // missing.
    EXPECT_EQ(out.at("autoUse").at("blockedReason"), c.blocked ? Json(*c.blocked) : Json(nullptr)) << c.name;
    EXPECT_EQ(out.at("autoUse").at("used"), false) << c.name;
  }
}

TEST(ConfidenceAssessment, SourcesResultKeysAndTrace) {
  EXPECT_EQ(canonical_confidence_source_id(" BestBuy "), "bestbuy");
  // Outer spaces and case are forgiven, but an inner space is not: "Best Buy" is not recognised
  // and ends up as kerboai, just like an empty name.
  EXPECT_EQ(canonical_confidence_source_id("Best Buy"), "kerboai");
  EXPECT_EQ(canonical_confidence_source_id(""), "kerboai");
  EXPECT_EQ(canonical_confidence_source_id("wikipedia"), "wikipedia");

  EXPECT_EQ(confidence_result_key(candidate("discogs", "discogs:123"), nullptr), "123");
  // The source prefix is cut only when something follows it, so the key does not become empty. In
  // the next line the prefix belongs to another source, so the id is merely trimmed.
  EXPECT_EQ(confidence_result_key(candidate("discogs", "discogs:"), nullptr), "discogs:");
  EXPECT_EQ(confidence_result_key(candidate("discogs", " ebay:9 "), nullptr), "ebay:9");
  // A stored reference takes precedence over the candidate's own id. For c1, " discogs:777 " is
  // trimmed and then loses its prefix, giving "777"; for c2 the stored text is blank, so the id
  // itself is the key.
  const std::map<std::string, std::vector<std::string>> persist{{"c1", {" discogs:777 ", "x"}}, {"c2", {" "}}};
  EXPECT_EQ(confidence_result_key(candidate("discogs", "c1"), &persist), "777");
  EXPECT_EQ(confidence_result_key(candidate("discogs", "c2"), &persist), "c2");

  ResolverPanelConfidenceResult result;
  auto a = field(true, "x");
  a.source_values = Json::array({1, 2});
  a.score_breakdown = Json{{"k", 1}};
  // Has no source values or score breakdown, so the trace arrays below must hold the first field's
  // data alone, without a null for this one.
  auto b = field(true, "y");
  result.fields = {a, b};
  const Json out = compute_field_confidence_assessment(candidate("discogs", "discogs:5"), result, nullptr);
  std::vector<std::string> keys;
  for (const auto& [k, v] : out.items()) keys.push_back(k);
  // Compares the names as a sequence, so the order in which members are written is part of the
  // contract, not only their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"source", "resultKey", "values", "confidence", "fields", "autoUse",
                                            "trace"}));
  EXPECT_EQ(out.at("trace").at("evidenceKey"), "5");
  EXPECT_EQ(out.at("trace").at("sourceHint"), "upc");
  EXPECT_EQ(out.at("trace").at("sourceValues"), Json::array({1, 2}));
  EXPECT_EQ(out.at("trace").at("scoreBreakdown"), Json::array({Json{{"k", 1}}}));
  EXPECT_EQ(out.at("fields").size(), 2u);
  EXPECT_EQ(out.at("values"), (Json{{"title", "Blue Train"}}));
}

}  // namespace
}  // namespace kerbonix::resolution::provenance
