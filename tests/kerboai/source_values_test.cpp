/*
 * Covers turning an answer's confidence JSON into scores keyed by dotted path, and then building a
 * ranked, capped list of field candidates from the answer and its two value maps. The scores of
 * the first step decide the order in the second.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kerboai/source_values.hpp"

namespace kerbonix::kerboai {
namespace {

TEST(ConfidenceScores, FractionsPercentsClampsAndPaths) {
  // Numbers up to 1 are read as fractions, so 0.9 gives 90 and 1 gives 100. Larger ones are
  // percentages, and results are clamped: 140 becomes 100 and -5 becomes 0. Text values and blank
  // names are skipped.
  auto scores = collect_confidence_scores(Json::parse(
      R"({"title":0.9,"item_specifics":{"Brand":0.75},"Brand":80,"a":1,"b":0.5,"c":85,"d":140,"e":-5,"f":"high"," ":0.3})"));
  EXPECT_DOUBLE_EQ(scores.at("title"), 90);
  EXPECT_DOUBLE_EQ(scores.at("item_specifics.Brand"), 75);
  EXPECT_DOUBLE_EQ(scores.at("Brand"), 80);
  EXPECT_DOUBLE_EQ(scores.at("a"), 100);
  EXPECT_DOUBLE_EQ(scores.at("b"), 50);
  EXPECT_DOUBLE_EQ(scores.at("c"), 85);
  EXPECT_DOUBLE_EQ(scores.at("d"), 100);
  EXPECT_DOUBLE_EQ(scores.at("e"), 0);
  EXPECT_FALSE(scores.contains("f"));
  EXPECT_FALSE(scores.contains(" "));
  EXPECT_TRUE(collect_confidence_scores(Json(0.5)).empty());  // a bare number has no path
}

TEST(KerboAiFieldCandidates, BuildsOrdersAndCaps) {
  AnalyzeResponse answer;
  // Candidates depend on data being present, not on success: this answer yields some, and the
  // successful one without data further down yields none.
  answer.success = false;
  answer.data = AnalyzeData{};
  answer.data->title = " Vase ";
  answer.data->description = "Old vase";
  answer.data->confidence = Json::parse(R"({"title":0.4,"description":0.9,"Brand":0.9})");
  // The "title" detail gives way to the answer's own title, but "Title" is kept, so that match is
  // by exact case. The blank value is dropped.
  const ValueMap details{{"title", "PD"}, {"Title", "Kept"}, {"Brand", "Acme"}, {"empty", " "}};
  const ValueMap specifics{{"Brand", "Acme"}, {"Color", "Red"}};
  auto candidates = kerboai_field_candidates(answer, details, specifics);
  std::vector<std::string> paths;
  for (const auto& c : candidates) paths.push_back(c.field_path);
  // Higher scores come first, ties go by path, and candidates without a score come last. The one
  // score for Brand serves both of its paths.
  EXPECT_EQ(paths, (std::vector<std::string>{"description", "item_specifics.Brand", "product_details.Brand", "title",
                                             "item_specifics.Color", "product_details.Title"}));
  EXPECT_EQ(candidates[1].score, 90);
  EXPECT_EQ(candidates[3].score, 40);
  EXPECT_EQ(candidates[4].score, std::nullopt);
  EXPECT_EQ(candidate_field_values(candidates).at("title"), "Vase");

  EXPECT_TRUE(kerboai_field_candidates(AnalyzeResponse{true, {}, {}, {}, {}, {}}, details, specifics).empty());

  ValueMap seventy;
  for (int i = 0; i < 70; ++i) seventy["k" + std::to_string(100 + i)] = "v";
  AnalyzeResponse plain{true, AnalyzeData{}, {}, {}, {}, {}};
  plain.data->confidence = Json::parse(R"({"k169":1})");
  auto capped = kerboai_field_candidates(plain, {}, seventy);
  ASSERT_EQ(capped.size(), 64u);
  // k169 fell outside the first 64 paths, so no candidate has a score.
  EXPECT_EQ(capped.front().field_path, "item_specifics.k100");
  EXPECT_EQ(capped.back().field_path, "item_specifics.k163");
}

}  // namespace
}  // namespace kerbonix::kerboai
