// The category score: the top Browse category, naming a candidate, the four
// contributions with their reasons and explanation, the ranking with its
// fallbacks, the confidence label and the tree-verified mark.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ebay/categories/inference_scoring.hpp"
#include "records/encode.hpp"

namespace kerbonix::ebay::categories {
namespace inference_scoring_test {

using api::EbayCategoryNormalizationCandidate;
using Texts = std::vector<std::string>;

// Ancestors are given nearest first, the reverse of the printed path: "Film Cameras" with {"Film",
// "Cameras & Photo"} reads "Cameras & Photo > Film > Film Cameras". With no ancestors the optional
// list stays unset and is not an empty list.
api::TaxonomyCategorySuggestion scoring_suggestion(std::string id, std::string name, Texts ancestors_nearest_first = {},
                                                   std::optional<std::string> tree = "0") {
  api::TaxonomyCategorySuggestion s;
  s.category = {std::move(id), std::move(name)};
  if (!ancestors_nearest_first.empty()) {
    s.categoryTreeNodeAncestors.emplace();
    for (auto& a : ancestors_nearest_first) s.categoryTreeNodeAncestors->push_back({std::nullopt, a});
  }
  s.category_tree_id = std::move(tree);
  return s;
}

// Joins each key with its value in printed form, so one list comparison checks the order, the keys
// and the rounded values of the components together.
std::vector<std::string> component_values(const api::ScoreExplain& explain) {
  std::vector<std::string> out;
  for (const auto& c : explain.score_components) out.push_back(c.key + "=" + records::float_text(c.value));
  return out;
}

// 0.125 is exact in binary and therefore a true tie: it goes to 0.13, where rounding half to even
// would give 0.12. The negative case mirrors it.
TEST(RoundCategoryScore, HalvesAwayFromZero) {
  const std::pair<double, double> cases[] = {{0.125, 0.13}, {-0.125, -0.13}, {39.996, 40}, {76.25, 76.25}, {11.666666, 11.67}};
  for (const auto& [value, expected] : cases) EXPECT_EQ(round_category_score(value), expected) << value;
}

// Both bounds belong to the higher label, so 70 is high and 40 is medium. The value is not rounded
// first: 39.999 would print as 40 but stays low. A NaN compares false with every bound and ends as
// low.
TEST(CategoryConfidenceLabel, Boundaries) {
  const std::pair<double, const char*> cases[] = {
      {70, "high"}, {69.99, "medium"}, {40, "medium"}, {39.99, "low"}, {39.999, "low"},
      {100, "high"}, {0, "low"},       {std::numeric_limits<double>::quiet_NaN(), "low"},
  };
  for (const auto& [confidence, label] : cases) EXPECT_EQ(category_confidence_label(confidence), label) << confidence;
}

// A share is the result total divided by the query total of the same category id, capped at 1, so
// 60 of 40 gives 1.0. It is known only if the query total is above 0. A category with a result
// total of 0 cannot win, even with a query total. Without shares the larger total wins, and equal
// totals go to the smaller id, as "ab" before "b".
TEST(SelectTopBrowseCategory, KnownShareThenShareThenTotalThenId) {
  using Totals = std::map<std::string, std::int64_t>;
  struct Case {
    Totals results;
    Totals queries;
    std::optional<TopBrowseCategory> expected;
  } cases[] = {
      {{}, {}, std::nullopt},
      {{{"a", 0}}, {{"a", 10}}, std::nullopt},
      {{{"a", 100}, {"b", 5}}, {{"b", 10}}, TopBrowseCategory{"b", 0.5}},  // a known share beats a larger total
      {{{"a", 3}, {"b", 4}}, {{"a", 4}, {"b", 10}}, TopBrowseCategory{"a", 0.75}},
      {{{"a", 2}, {"b", 1}}, {{"a", 4}, {"b", 2}}, TopBrowseCategory{"a", 0.5}},  // equal shares: id first
      {{{"a", 3}, {"b", 7}}, {}, TopBrowseCategory{"b", std::nullopt}},
      {{{"b", 7}, {"ab", 7}}, {{"b", 0}}, TopBrowseCategory{"ab", std::nullopt}},  // a query total of 0 is no share
      {{{"a", 60}}, {{"a", 40}}, TopBrowseCategory{"a", 1.0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(select_top_browse_category(c.results, c.queries), c.expected);
  }
}

// Name and path are resolved separately, so they can come from different sources. Each tries the
// suggestion, then the cached row, then the Browse count; after that the path falls back to the
// name and the name to the id.
TEST(ResolveCategoryNameAndPath, FirstSourceThatGivesOneWins) {
  api::EbayCategoryNode cached{"77", "Cached Name", std::nullopt, true, "", 2};
  api::EbayCategoryNode cached_with_path{"77", "Cached Name", std::nullopt, true, "Root > Cached Name", 2};
  const api::CategoryBrowseCount browse{"Browse Name", "Browse > Path", 3};
  const api::CategoryBrowseCount browse_name_only{"Browse Name", std::nullopt, 3};
  const auto named = scoring_suggestion("77", " Film Cameras ", {"Film", "Cameras & Photo"});
  // A blank name does not discard the suggestion: its ancestors still give the path, which then
  // ends at "Film" without a leaf.
  const auto nameless = scoring_suggestion("77", "  ", {"Film", "Cameras & Photo"});
  struct Case {
    const char* id;
    const api::TaxonomyCategorySuggestion* suggestion;
    const api::CategoryBrowseCount* browse;
    std::optional<api::EbayCategoryNode> row;
    const char* name;
    const char* path;
    int reads;
  } cases[] = {
      {"77", &named, &browse, cached_with_path, "Film Cameras", "Cameras & Photo > Film > Film Cameras", 0},
      {"77", &nameless, &browse, cached_with_path, "Cached Name", "Cameras & Photo > Film", 1},
      {"77", nullptr, &browse, cached, "Cached Name", "Browse > Path", 1},  // an empty cached path is none
      {"77", nullptr, &browse, cached_with_path, "Cached Name", "Root > Cached Name", 1},
      {"77", nullptr, &browse_name_only, std::nullopt, "Browse Name", "Browse Name", 1},
      {"77", nullptr, nullptr, std::nullopt, "77", "77", 1},
      {" ", nullptr, nullptr, cached, " ", " ", 0},  // a blank id is never looked up
  };
  for (const auto& c : cases) {
    // Counts the cache lookups. A suggestion that gives both values costs none, and otherwise one
    // read serves the name and the path together.
    int reads = 0;
    // The reader ignores the id and hands back the row of the case. The blank-id case does have a
    // row to offer, so its expected blank name shows that the row was not used.
    const CachedCategoryNodeReader reader = [&](std::string_view) {
      ++reads;
      return c.row;
    };
    const CategoryNameAndPath got = resolve_category_name_and_path(c.id, c.suggestion, c.browse, reader);
    EXPECT_EQ(got.name, c.name) << c.name;
    EXPECT_EQ(got.path, c.path) << c.name;
    EXPECT_EQ(reads, c.reads) << c.name;
  }
}

// The three candidates cover a normal count, a query total of 0 with its own marketplace, and a
// counted result of 0 whose suggestion has a padded id.
TEST(GatherCategoryCandidateFacts, TotalsShareAgreementAndMarketplace) {
  api::CategoryInferenceEvidence evidence;
  evidence.suggestions = {scoring_suggestion(" 9 ", "Other Cameras"), scoring_suggestion("31388", "Film Cameras"),
                          scoring_suggestion("31388", "Second Copy")};
  evidence.totals.result_totals = {{"31388", 30}, {"6000", 5}, {"9", 0}};
  evidence.totals.query_totals = {{"31388", 120}, {"6000", 0}, {"9", 40}};
  evidence.category_marketplaces = {{"6000", "EBAY_MOTORS_US"}};
  // Only 31388 has both a result total and a query total above 0, so it wins with 30 / 120 = 0.25.
  const auto top = select_top_browse_category(evidence.totals.result_totals, evidence.totals.query_totals);
  ASSERT_TRUE(top);
  ASSERT_EQ(top->category_id, "31388");

  // With no cached rows, category 6000, which has no suggestion either, can only be named by its
  // id.
  const CachedCategoryNodeReader no_rows = [](std::string_view) { return std::nullopt; };
  const Texts terms{"film"};
  // Agreement here means only that the candidate is the top Browse category; it holds although the
  // suggestion is second in the list. "film" hits one of the tokens camera and film, hence a
  // coverage of 0.5.
  const auto film = gather_category_candidate_facts("31388", evidence, top, "EBAY_US", terms, {}, no_rows);
  // Compares addresses, not contents: the facts point into the evidence, so the evidence must
  // outlive them and its suggestions must not be reallocated meanwhile.
  EXPECT_EQ(film.suggestion, &evidence.suggestions[1]);  // the first with that id
  EXPECT_EQ(film.suggestion_rank, 1U);
  EXPECT_EQ(film.share, 0.25);
  EXPECT_TRUE(film.browse_agreement);
  EXPECT_EQ(film.totals_marketplace_id, "EBAY_US");
  EXPECT_EQ(film.detail_match.coverage, 0.5);

  // A marketplace recorded for the category replaces the one passed in, which applies only to
  // categories without such an entry.
  const auto motors = gather_category_candidate_facts("6000", evidence, top, "EBAY_US", terms, {}, no_rows);
  EXPECT_EQ(motors.suggestion, nullptr);
  EXPECT_EQ(motors.share, 0);  // no query total above 0
  EXPECT_FALSE(motors.browse_agreement);
  EXPECT_EQ(motors.totals_marketplace_id, "EBAY_MOTORS_US");
  EXPECT_EQ(motors.name, "6000");

  const auto trimmed = gather_category_candidate_facts("9", evidence, top, "EBAY_US", terms, {}, no_rows);
  EXPECT_EQ(trimmed.suggestion, &evidence.suggestions[0]);  // matched by its trimmed id
  // A counted 0 is kept as a value, distinct from an absent total, because the scorer words a
  // reason for it.
  EXPECT_EQ(trimmed.result_total, 0);
  EXPECT_EQ(trimmed.share, 0);
}

// The sum is 35 for the first suggestion, 45 * 0.25 = 11.25 for the share, 20 for the agreement
// and 20 * 0.5 = 10 for the details, together 76.25. "tripod" matches nothing, so it appears among
// the detail terms but not in the matched lists, and its label is left out.
TEST(ScoreCategoryCandidate, WorkedExampleWithItsExplanation) {
  api::CategoryInferenceEvidence evidence;
  evidence.suggestions = {scoring_suggestion("31388", "Film Cameras", {"Cameras & Photo"})};
  evidence.totals.result_totals = {{"31388", 30}};
  evidence.totals.query_totals = {{"31388", 120}};
  const auto top = select_top_browse_category(evidence.totals.result_totals, evidence.totals.query_totals);
  const Texts terms{"film", "tripod"};
  const DetailTermSources sources{{"film", {"title"}}, {"tripod", {"description"}}};
  // A default reader is enough because the suggestion supplies both name and path, so no cached
  // row has to be read.
  const auto facts =
      gather_category_candidate_facts("31388", evidence, top, "EBAY_US", terms, sources, CachedCategoryNodeReader{});

  auto contender = score_category_candidate(facts, api::EbayCategoryScoringFormula{}, "Nikon F3", std::nullopt, terms);
  // The score returns no contender when nothing was earned, so the optional is checked before it
  // is dereferenced; ASSERT leaves the test at once.
  ASSERT_TRUE(contender);
  EXPECT_EQ(contender->score, 76.25);
  EXPECT_EQ(contender->path, "Cameras & Photo > Film Cameras");
  EXPECT_EQ(contender->sources, (Texts{"ebay", "kerboai"}));
  const Texts reasons{"Taxonomy suggestion match",
                      "30 out of 120 eBay listings use the category Cameras & Photo > Film Cameras",
                      "eBay suggestion and listing totals agree", "KerboAI details match category"};
  EXPECT_EQ(contender->reasons, reasons);
  EXPECT_EQ(contender->category_result_marketplace_id, "EBAY_US");
  EXPECT_FALSE(contender->resolved_category_tree);

  const api::ScoreExplain& explain = *contender->explain;
  EXPECT_EQ(explain.score_total, 76.25);
  EXPECT_EQ(explain.reasons, reasons);
  EXPECT_EQ(explain.version, "v1");
  EXPECT_EQ(component_values(explain),
            (Texts{"taxonomy_match=35.0", "browse_share=11.25", "category_source_agreement=20.0",
                   "kerboai_detail_match=10.0"}));
  // The raw strings need the delimiter j because the labels contain a closing parenthesis followed
  // by a quote, as after "(40", which would end a plain raw string early.
  EXPECT_EQ(records::encode_text(explain.thresholds),
            R"j([{"key":"review_threshold","label":"Review threshold (40)","value":40.0,"passed":true},)j"
            R"j({"key":"high_confidence_threshold","label":"High confidence threshold (70)","value":70.0,"passed":true}])j");
  // Keys are in alphabetical order, so a new input belongs at its sorted place in this text. The
  // count behind the share is reported under the category_result keys, while browse_count,
  // browse_total and browse_share stay null. The taxonomy rank counts from 1, although the facts
  // count from 0.
  EXPECT_EQ(records::json_text(explain.inputs),
            R"({"browse_count":null,"browse_share":null,"browse_signal_source":"category_result_total",)"
            R"("browse_signal_weight":1.0,"browse_total":null,"category_result_marketplace_id":"EBAY_US",)"
            R"("category_result_max_total":null,"category_result_query_total":120,"category_result_share":0.25,)"
            R"("category_result_total":30,"category_result_total_checked":true,"contender_id":"31388",)"
            R"("detail_terms":["film","tripod"],"formula":{"browse_trend_max":45.0,"kerboai_detail_match":20.0,)"
            R"("source_agreement_bonus":20.0,"suggested_category_match":35.0},"gtin":null,"item_type_term":null,)"
            R"("matched_detail_sources":[{"sources":["title"],"term":"film"}],)"
            R"("matched_detail_terms":["film"],"matched_detail_token_sources":[{"sources":["title"],"term":"film"}],)"
            R"("matched_detail_tokens":["film"],"query":"Nikon F3","taxonomy_rank":1,"taxonomy_tree_id":"0"})");
}

// The facts are built by hand, so each case isolates one rule of the scorer without going through
// the gathering step.
TEST(ScoreCategoryCandidate, ContributionsAndReasons) {
  const auto top_suggestion = scoring_suggestion("1", "Cameras");
  const api::EbayCategoryScoringFormula defaults;
  // With a bonus weight of 0 the agreement reason disappears too: 35 + 45 * 0.5 = 57.5, and only
  // the listing count is named beside the suggestion.
  api::EbayCategoryScoringFormula no_bonus;
  no_bonus.source_agreement_bonus = 0;
  api::EbayCategoryScoringFormula big;
  big.suggested_category_match = 100;
  // A match with an exact term, which lets the top suggestion earn the agreement bonus without any
  // Browse totals: 35 + 20 + 20 * 1.0 = 75.
  const CategoryDetailMatch exact{{"camera"}, {"camera"}, "camera", 1.0};

  struct Case {
    const char* what;
    CategoryCandidateFacts facts;
    api::EbayCategoryScoringFormula formula;
    std::optional<double> score;  // none: no contender
    Texts reasons;                // besides "Taxonomy suggestion match" where suggested
  };
  // The rank counts from 0 and divides the suggestion weight by rank + 1: 35, then 17.5, then 35 /
  // 3. Where the candidate is not suggested the pointer is null and the rank earns nothing. The
  // pointer refers to a local of the test, which outlives the cases.
  auto facts = [&](std::size_t rank, bool suggested) {
    CategoryCandidateFacts f;
    f.category_id = "1";
    f.suggestion = suggested ? &top_suggestion : nullptr;
    f.suggestion_rank = rank;
    f.totals_marketplace_id = "EBAY_US";
    f.name = "Cameras";
    f.path = "P";
    return f;
  };
  // The share is passed in and not derived from the two totals, so the scorer must take it as
  // given: "share capped" hands over 60 of 40 with a share of 1.0 and earns 45. Taking the facts
  // by value lets these helpers be nested freely.
  auto with_totals = [](CategoryCandidateFacts f, std::optional<std::int64_t> n, std::optional<std::int64_t> q,
                        double share, const char* marketplace = "EBAY_US") {
    f.result_total = n;
    f.query_total = q;
    f.share = share;
    f.totals_marketplace_id = marketplace;
    return f;
  };
  // The flag alone does not earn the bonus: the second suggestion with agreement gets 17.5 + 22.5
  // and no 20, since the candidate must also be the first suggestion.
  auto agreeing = [](CategoryCandidateFacts f) {
    f.browse_agreement = true;
    return f;
  };
  auto with_match = [](CategoryCandidateFacts f, CategoryDetailMatch m) {
    f.detail_match = std::move(m);
    return f;
  };

  // The reason for listings appears whenever a result total exists, even a counted 0 that adds no
  // points. Without a query total the "out of" part is dropped, and a count of one takes "listing
  // uses". With both agreements the parts exceed 100, already 35 + 45 + 20 + 20 = 120, and the
  // score is cut to 100.
  const Case cases[] = {
      {"second suggestion", facts(1, true), defaults, 17.5, {}},
      {"third suggestion", facts(2, true), defaults, 35.0 / 3.0, {}},
      {"top suggestion alone", facts(0, true), defaults, 35, {}},
      {"top browse, second suggestion", agreeing(with_totals(facts(1, true), 10, 20, 0.5)), defaults, 17.5 + 22.5,
       {"10 out of 20 eBay listings use the category P"}},
      {"share capped", with_totals(facts(0, false), 60, 40, 1.0), defaults, 45,
       {"60 out of 40 eBay listings use the category P"}},
      {"counted zero", with_totals(facts(0, true), 0, 57, 0), defaults, 35,
       {"0 out of 57 eBay listings use the category P"}},
      {"motors one of one", with_totals(facts(0, false), 1, 1, 1.0, "EBAY_MOTORS_US"), defaults, 45,
       {"1 out of 1 eBay Motors listing uses the category P"}},
      {"motors without query total", with_totals(with_match(facts(0, false), {{"x"}, {"x"}, std::nullopt, 0.5}), 3,
                                                 std::nullopt, 0, "EBAY_MOTORS_US"),
       defaults, 10, {"3 eBay Motors listings use the category P", "KerboAI details match category"}},
      {"one listing without query total", with_totals(facts(1, true), 1, std::nullopt, 0), defaults, 17.5,
       {"1 eBay listing uses the category P"}},
      {"item type agrees", with_match(facts(0, true), exact), defaults, 75,
       {"eBay suggestion and KerboAI item type agree", "KerboAI details match category"}},
      {"both agree, over 100", agreeing(with_match(with_totals(facts(0, true), 5, 5, 1.0), exact)), defaults, 100,
       {"5 out of 5 eBay listings use the category P", "eBay suggestion and listing totals agree",
        "eBay suggestion and KerboAI item type agree", "KerboAI details match category"}},
      {"bonus weight 0", agreeing(with_totals(facts(0, true), 5, 10, 0.5)), no_bonus, 57.5,
       {"5 out of 10 eBay listings use the category P"}},
      {"nothing earned", facts(0, false), defaults, std::nullopt, {}},
      {"weight 100 alone", facts(0, true), big, 100, {}},
  };
  for (const Case& c : cases) {
    // The GTIN is text, so its leading zeros must survive into the inputs; a number would lose
    // them.
    auto contender = score_category_candidate(c.facts, c.formula, "q", "0012345678905", {});
    // An expected score of none means that no part earned points, and then there must be no
    // contender at all, not one with score 0.
    if (!c.score) {
      EXPECT_FALSE(contender) << c.what;
      continue;
    }
    ASSERT_TRUE(contender) << c.what;
    // The contender keeps the unrounded score, such as 35 / 3, hence a comparison that tolerates
    // the last bits. Only the total in the explanation is rounded, to 11.67.
    EXPECT_DOUBLE_EQ(contender->score, *c.score) << c.what;
    Texts reasons = c.reasons;
    // The suggestion reason comes before the others, so it is inserted at the front here and left
    // out of the table.
    if (c.facts.suggestion) reasons.insert(reasons.begin(), "Taxonomy suggestion match");
    EXPECT_EQ(contender->reasons, reasons) << c.what;
    EXPECT_EQ(contender->explain->score_total, round_category_score(*c.score)) << c.what;
    // The explanation shows the rank counted from 1, or null when the candidate has no suggestion.
    EXPECT_EQ(contender->explain->inputs.at("taxonomy_rank"),
              c.facts.suggestion ? Json(c.facts.suggestion_rank + 1) : Json(nullptr))
        << c.what;
    EXPECT_EQ(contender->explain->inputs.at("gtin"), "0012345678905") << c.what;
  }
}

// A weight of 39.996 for the first suggestion gives a score that prints as 40 but lies below the
// review threshold of 40. The threshold and the label must both follow the unrounded value, or
// they could disagree with each other for the same contender.
TEST(ScoreCategoryCandidate, ThresholdsUseTheUnroundedScore) {
  const auto suggestion = scoring_suggestion("1", "Cameras");
  CategoryCandidateFacts facts;
  facts.category_id = "1";
  facts.suggestion = &suggestion;
  facts.name = facts.path = "Cameras";
  api::EbayCategoryScoringFormula formula;
  formula.suggested_category_match = 39.996;
  auto contender = score_category_candidate(facts, formula, "q", std::nullopt, {});
  ASSERT_TRUE(contender);
  EXPECT_EQ(contender->explain->score_total, 40);
  EXPECT_FALSE(contender->explain->thresholds.at(0).passed);
  EXPECT_EQ(contender->explain->score_components.at(0).value, 40);
  EXPECT_EQ(category_confidence_label(contender->score), "low");
}

// Sets just the four fields that the order depends on. With the default path and name, contenders
// of equal score differ only by id.
EbayCategoryNormalizationCandidate ranked(const char* id, double score, const char* path = "P", const char* name = "N") {
  EbayCategoryNormalizationCandidate c;
  c.category_id = id;
  c.score = score;
  c.path = path;
  c.name = name;
  return c;
}

Texts ranked_ids(const CategoryRanking& ranking) {
  Texts ids;
  for (const auto& c : ranking.contenders) ids.push_back(c.category_id);
  return ids;
}

// Five contenders share path-sorted ties at 50 with "a": "Y" comes before "Y!", "Y\x80" and "Z",
// and within "Y" the name L precedes M, with ids d and e splitting the last tie. Comparing signed
// bytes would put "Y\x80" before "Y!". Of the nine, "b" with its NaN score is last and falls to
// the cut.
TEST(RankCategoryContenders, OrderCutAndChoice) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto ranking = rank_category_contenders(
      {ranked("a", 50, "Z"), ranked("b", nan), ranked("c", 50, "Y", "M"), ranked("d", 50, "Y", "L"),
       ranked("e", 50, "Y", "L"), ranked("f", 90), ranked("g", 50, "Y\x80"), ranked("h", 50, "Y!"), ranked("i", 1)},
      "9", "8");
  // By score, then path (a proper prefix first, bytes unsigned), name and id;
  // a score that is not a number last; cut to 8.
  EXPECT_EQ(ranked_ids(ranking), (Texts{"f", "d", "e", "c", "h", "g", "a", "i"}));
  // The best contender decides, so the fallback ids "9" and "8" passed above have no effect while
  // the ranking is not empty.
  EXPECT_EQ(ranking.chosen_category_id, "f");
  // This is an index into the ranked and cut list, not into the input, where "f" stood sixth.
  EXPECT_EQ(ranking.chosen_contender, 0U);
  EXPECT_EQ(ranking.confidence, 90);

  struct Fallback {
    std::optional<std::string> suggestion;
    std::optional<std::string> browse;
    std::optional<std::string> chosen;
  } fallbacks[] = {
      {" 31388 ", "8", "31388"},
      {" ", "8", "8"},
      {std::nullopt, "8", "8"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  // Without contenders the suggested id is tried first, trimmed, and a blank one counts as absent;
  // then the Browse id is used. A fallback id has no contender behind it, so the index stays empty
  // and the confidence is 0.
  for (const auto& f : fallbacks) {
    auto empty = rank_category_contenders({}, f.suggestion, f.browse);
    EXPECT_EQ(empty.chosen_category_id, f.chosen);
    EXPECT_FALSE(empty.chosen_contender);
    EXPECT_EQ(empty.confidence, 0);
  }
}

// Standard sorting has undefined behaviour when its comparator is not a strict weak order, and a
// plain < on scores breaks that once a NaN is among them. The set mixes NaN, infinity, both zeros,
// which compare equal as doubles, and ties in score.
TEST(RankCategoryContenders, ComparatorIsAStrictWeakOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<EbayCategoryNormalizationCandidate> all{
      ranked("a", nan), ranked("b", nan, "A"), ranked("c", 10), ranked("d", 10, "A"), ranked("e", 10, "A", "M"),
      ranked("f", -0.0), ranked("g", 0.0), ranked("h", std::numeric_limits<double>::infinity())};
  // Checks every pair and triple: nothing ranks before itself, no two rank before each other, and
  // the order carries over from x to y to z. A new ordering key should get a value in the set
  // above.
  for (const auto& x : all) {
    EXPECT_FALSE(contender_ranks_before(x, x)) << x.category_id;
    for (const auto& y : all) {
      if (contender_ranks_before(x, y)) {
        EXPECT_FALSE(contender_ranks_before(y, x)) << x.category_id << y.category_id;
      }
      for (const auto& z : all) {
        if (contender_ranks_before(x, y) && contender_ranks_before(y, z)) {
          EXPECT_TRUE(contender_ranks_before(x, z)) << x.category_id << y.category_id << z.category_id;
        }
      }
    }
  }
}

// Marking changes the explanation in place. A second call adds no second reason but replaces the
// stored tree, so version 130 remains and not 129.
TEST(MarkCategoryTreeVerified, OnceAndNewestTree) {
  api::ResolvedEbayCategoryTree first{"31388", "0", "129", "EBAY_US", 0, "taxonomy", 1.0, std::nullopt};
  api::ResolvedEbayCategoryTree second = first;
  second.category_tree_version = "130";
  std::optional<api::ScoreExplain> explain =
      build_score_explain(50, {}, {}, {"Taxonomy suggestion match"}, Json{{"a", 1}, {"z", 2}});
  mark_category_tree_verified(explain, first);
  mark_category_tree_verified(explain, second);
  EXPECT_EQ(explain->reasons, (Texts{"Taxonomy suggestion match", "category_tree_verified"}));
  EXPECT_EQ(records::json_text(explain->inputs),
            R"({"a":1,"resolved_category_tree":{"category_id":"31388","category_tree_id":"0",)"
            R"("category_tree_version":"130","confidence":1.0,"mapped_from_category_id":null,)"
            R"("marketplace_id":"EBAY_US","site_id":0,"source":"taxonomy"},"z":2})");

  // Inputs that are not an object are left as they are, and the reason is added all the same. This
  // needs care because the JSON library turns a null into an object when it is indexed by a key.
  std::optional<api::ScoreExplain> scalar_inputs = build_score_explain(1, {}, {}, {}, Json(nullptr));
  mark_category_tree_verified(scalar_inputs, first);
  EXPECT_TRUE(scalar_inputs->inputs.is_null());
  EXPECT_EQ(scalar_inputs->reasons, (Texts{"category_tree_verified"}));

  // An absent explanation stays absent; marking must not create one.
  std::optional<api::ScoreExplain> none;
  mark_category_tree_verified(none, first);
  EXPECT_FALSE(none);
}

}  // namespace inference_scoring_test
}  // namespace kerbonix::ebay::categories
