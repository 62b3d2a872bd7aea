/*
 * Scores the categories that may fit a query, explains each score and ranks the results.
 * select_top_browse_category first finds the category with the strongest listing totals;
 * gather_category_candidate_facts then joins suggestion, totals, naming and detail matches for one
 * category, and score_category_candidate turns those facts into a contender or drops it.
 * rank_category_contenders sorts the contenders and picks the winner, and
 * mark_category_tree_verified can add to an explanation afterwards. Ranking and thresholds use the
 * unrounded score; rounding to two decimals is applied only to the explanation.
 */
#include "ebay/categories/inference_scoring.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/utf8_text.hpp"
#include "ebay/categories/category_query_helpers.hpp"
#include "records/encode.hpp"

namespace kerbonix::ebay::categories {

namespace {

constexpr std::string_view kBoostComponentKind = "boost";
constexpr std::string_view kTreeVerifiedReason = "category_tree_verified";
constexpr std::string_view kMotorsTotalsMarketplace = "EBAY_MOTORS_US";

// The negated test sends NaN to 0 along with negative sums, and score_category_candidate then
// drops a total of 0.
double clamp_category_total(double total) {
  if (!(total >= 0)) return 0;
  return std::min(total, 100.0);
}

// Keeps "no total known" apart from a stored total of 0; the explanation reports the two
// differently.
std::optional<std::int64_t> category_total_of(const std::map<std::string, std::int64_t>& totals, const std::string& id) {
  const auto found = totals.find(id);
  if (found == totals.end()) return std::nullopt;
  return found->second;
}

// n of the category, out of q of the query when that is known.
std::string listing_totals_sentence(std::int64_t n, std::optional<std::int64_t> q, std::string_view marketplace_id,
                                    std::string_view label) {
  const bool motors = marketplace_id == kMotorsTotalsMarketplace;
  const auto noun = [motors](std::int64_t count) {
    if (count == 1) return motors ? "eBay Motors listing" : "eBay listing";
    return motors ? "eBay Motors listings" : "eBay listings";
  };
  // The noun follows the query total and the verb the category's own count: 1 of 200 reads "1 out
  // of 200 eBay listings uses the category ...". A query total of 0 is treated like an unknown one
  // and left out of the sentence.
  if (q && *q > 0) {
    return fmt::format("{} out of {} {} {} the category {}", n, *q, noun(*q), n == 1 ? "uses" : "use", label);
  }
  if (n == 1) return fmt::format("1 {} uses the category {}", noun(1), label);
  return fmt::format("{} {} use the category {}", n, noun(n), label);
}

Json nullable_json(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(nullptr); }
Json nullable_json(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// An empty list is written as an empty array, not as null.
Json explain_text_array(std::span<const std::string> texts) {
  Json list = Json::array();
  for (const std::string& text : texts) list.push_back(text);
  return list;
}

Json explain_json_array(const std::vector<Json>& values) {
  Json list = Json::array();
  for (const Json& value : values) list.push_back(value);
  return list;
}

}  // namespace

// Halves round away from zero, as std::round does; 33.333 becomes 33.33.
double round_category_score(double value) { return std::round(value * 100.0) / 100.0; }

// Prefers the category that takes the largest share of its query's listings over the one with the
// largest raw count. 30 of 40 listings (0.75) beats 500 of 1000 (0.5). With no positive total at
// all there is no answer.
std::optional<TopBrowseCategory> select_top_browse_category(const std::map<std::string, std::int64_t>& result_totals,
                                                            const std::map<std::string, std::int64_t>& query_totals) {
  struct Entry {
    const std::string* id;
    std::int64_t total;
    std::optional<double> share;
  };
  std::optional<Entry> best;
  for (const auto& [id, total] : result_totals) {
    if (total <= 0) continue;
    Entry entry{&id, total, std::nullopt};
    // The share stays unset when the query total is missing or not positive, which also avoids a
    // division by zero. A category total above the query total is capped at a share of 1.
    if (const auto q = category_total_of(query_totals, id); q && *q > 0) {
      entry.share = std::min(1.0, static_cast<double>(total) / static_cast<double>(*q));
    }
    if (!best) {
      best = entry;
      continue;
    }
    // The map walks ids in ascending order, so on a tie the kept one sorts first.
    bool better = false;
    // A known share beats an unknown one whatever the counts are: 5 of 100 wins over 9000 listings
    // without a query total. Raw totals are only compared when neither side has a share.
    if (entry.share.has_value() != best->share.has_value()) {
      better = entry.share.has_value();
    } else if (entry.share) {
      better = *entry.share > *best->share;
    } else {
      better = entry.total > best->total;
    }
    if (better) best = entry;
  }
  if (!best) return std::nullopt;
  return TopBrowseCategory{*best->id, best->share};
}

// Fills name and path separately, each from the first source that has it: the suggestion, then the
// cached node, then the browse count. The name may therefore come from one source and the path
// from another.
CategoryNameAndPath resolve_category_name_and_path(std::string_view category_id,
                                                   const api::TaxonomyCategorySuggestion* suggestion,
                                                   const api::CategoryBrowseCount* browse_count,
                                                   const CachedCategoryNodeReader& read_cached_node) {
  std::optional<std::string> name;
  std::optional<std::string> path;
  if (suggestion) {
    const std::string_view trimmed = trim_unicode_whitespace(suggestion->category.categoryName);
    if (!trimmed.empty()) name = std::string(trimmed);
    path = build_taxonomy_suggestion_path(*suggestion);
  }
  // The reader is only called when something is still missing, which spares the look-up for a
  // complete suggestion. An empty reader is allowed and skips the step.
  if ((!name || !path) && !is_unicode_blank(category_id) && read_cached_node) {
    if (auto node = read_cached_node(category_id)) {
      if (!name) name = node->name;
      // An empty cached path is passed over so that the browse count can still supply one.
      if (!path && !node->path.empty()) path = node->path;
    }
  }
  if (browse_count) {
    if (!name && browse_count->name) name = browse_count->name;
    if (!path && browse_count->path) path = browse_count->path;
  }
  CategoryNameAndPath out;
  // The name is settled first because the path falls back on it. When no source knows the
  // category, both end up as the id.
  out.name = name ? std::move(*name) : std::string(category_id);
  out.path = path ? std::move(*path) : out.name;
  return out;
}

// The facts keep a pointer into evidence.suggestions, so the evidence must outlive them and its
// suggestions must not be changed meanwhile.
CategoryCandidateFacts gather_category_candidate_facts(std::string_view category_id,
                                                       const api::CategoryInferenceEvidence& evidence,
                                                       const std::optional<TopBrowseCategory>& top_browse,
                                                       std::string_view inference_marketplace_id,
                                                       std::span<const std::string> detail_terms,
                                                       const DetailTermSources& term_sources,
                                                       const CachedCategoryNodeReader& read_cached_node) {
  CategoryCandidateFacts facts;
  facts.category_id = std::string(category_id);
  for (std::size_t rank = 0; rank < evidence.suggestions.size(); ++rank) {
    const api::TaxonomyCategorySuggestion& suggestion = evidence.suggestions[rank];
    // Only the suggestion's id is trimmed here, so category_id must arrive without surrounding
    // white space. Stopping at the first hit gives a repeated category its best rank.
    if (trim_unicode_whitespace(suggestion.category.categoryId) == category_id) {
      facts.suggestion = &suggestion;
      facts.suggestion_rank = rank;
      break;
    }
  }
  facts.result_total = category_total_of(evidence.totals.result_totals, facts.category_id);
  facts.query_total = category_total_of(evidence.totals.query_totals, facts.category_id);
  const auto marketplace = evidence.category_marketplaces.find(facts.category_id);
  // A category whose totals have no marketplace of their own is reported under the marketplace of
  // the inference.
  facts.totals_marketplace_id =
      marketplace != evidence.category_marketplaces.end() ? marketplace->second : std::string(inference_marketplace_id);
  // Without two positive totals the share keeps its initial value, and the same cap of 1 applies
  // as in select_top_browse_category.
  if (facts.result_total && *facts.result_total > 0 && facts.query_total && *facts.query_total > 0) {
    facts.share = std::min(1.0, static_cast<double>(*facts.result_total) / static_cast<double>(*facts.query_total));
  }
  // A top category chosen on raw counts alone has no share and does not count as agreement.
  facts.browse_agreement = top_browse && top_browse->category_id == facts.category_id && facts.result_total &&
                           *facts.result_total > 0 && top_browse->share.has_value();

  const auto browse_count = evidence.browse_counts.find(facts.category_id);
  CategoryNameAndPath naming =
      resolve_category_name_and_path(category_id, facts.suggestion,
                                     browse_count != evidence.browse_counts.end() ? &browse_count->second : nullptr,
                                     read_cached_node);
  facts.name = std::move(naming.name);
  facts.path = std::move(naming.path);

  // Matching needs the resolved name and path, so it follows the naming step. If both fell back to
  // the id, the id's own text is what gets matched.
  facts.detail_match = match_detail_terms(detail_terms, facts.name, facts.path);
  facts.matched_term_sources = collect_matched_detail_sources(facts.detail_match.matched_terms, term_sources);
  // Looks through all detail terms, not just the matched ones, to find the labels behind each
  // token.
  facts.matched_token_sources =
      collect_matched_detail_token_sources(facts.detail_match.matched_tokens, detail_terms, term_sources);
  return facts;
}

// Adds four contributions, each a weight times the strength of its evidence. With example weights
// of 40 for the suggestion, 30 for browse, 10 for agreement and 20 for details, a first suggestion
// with a share of 0.5, browse agreement and a coverage of 0.5 scores 40 + 15 + 10 + 10 = 75.
std::optional<api::EbayCategoryNormalizationCandidate> score_category_candidate(
    const CategoryCandidateFacts& facts, const api::EbayCategoryScoringFormula& formula, std::string_view query,
    const std::optional<std::string>& gtin, std::span<const std::string> detail_terms) {
  const bool suggested = facts.suggestion != nullptr;
  const bool top_suggestion = suggested && facts.suggestion_rank == 0;

  // The rank counts from 0, so one is added: a weight of 40 gives 40 to the first suggestion, 20
  // to the second and about 13.33 to the third.
  const double taxonomy =
      suggested ? formula.suggested_category_match / static_cast<double>(facts.suggestion_rank + 1) : 0.0;
  const double browse = formula.browse_trend_max * facts.share;
  const bool item_type_match = facts.detail_match.exact_term.has_value();
  // Only the first suggestion can earn the bonus, and it is paid once even when both the listing
  // totals and the item type agree.
  const double agreement =
      top_suggestion && (facts.browse_agreement || item_type_match) ? formula.source_agreement_bonus : 0.0;
  // With a bonus weight of 0 these flags stay false, so no reason is shown for an agreement that
  // added nothing.
  const bool totals_agree = agreement != 0 && facts.browse_agreement;
  const bool item_type_agrees = agreement != 0 && item_type_match;
  const double detail = formula.kerboai_detail_match * facts.detail_match.coverage;

  // Floating-point sums depend on their order, so regrouping these terms could change the last
  // bits and with them a tie in the ranking.
  const double total = clamp_category_total(((browse + taxonomy) + agreement) + detail);
  // A category with no contribution at all is not a contender, even if a listing total was looked
  // up for it.
  if (total == 0) return std::nullopt;

  std::vector<std::string> reasons;
  if (suggested) reasons.emplace_back("Taxonomy suggestion match");
  // A known total of 0 still gets its sentence, such as "0 out of 50 eBay listings use the
  // category ...".
  if (facts.result_total) {
    reasons.push_back(
        listing_totals_sentence(*facts.result_total, facts.query_total, facts.totals_marketplace_id, facts.path));
  }
  if (totals_agree) reasons.emplace_back("eBay suggestion and listing totals agree");
  if (item_type_agrees) reasons.emplace_back("eBay suggestion and KerboAI item type agree");
  if (detail > 0) reasons.emplace_back("KerboAI details match category");

  // All four components are listed even at 0. Their sum can exceed the score, because only the
  // total is limited to 100.
  std::vector<api::ScoreExplainComponent> components{
      build_score_explain_component("taxonomy_match", "Taxonomy suggestion contribution", taxonomy, kBoostComponentKind),
      build_score_explain_component("browse_share", "Category listing total contribution", browse, kBoostComponentKind),
      build_score_explain_component("category_source_agreement", "eBay top suggestion agreement contribution",
                                    agreement, kBoostComponentKind),
      build_score_explain_component("kerboai_detail_match", "KerboAI detail match contribution", detail, kBoostComponentKind),
  };
  // The comparisons use the unrounded total, so 69.996 is shown as 70 yet does not reach a
  // threshold of 70. The labels spell out their numbers and have to change together with the
  // constants.
  std::vector<api::ScoreExplainThreshold> thresholds{
      {"review_threshold", "Review threshold (40)", kCategoryReviewThreshold, total >= kCategoryReviewThreshold},
      {"high_confidence_threshold", "High confidence threshold (70)", kCategoryHighConfidenceThreshold,
       total >= kCategoryHighConfidenceThreshold},
  };

  Json formula_json = Json::object();
  formula_json["browse_trend_max"] = round_category_score(formula.browse_trend_max);
  formula_json["kerboai_detail_match"] = round_category_score(formula.kerboai_detail_match);
  formula_json["source_agreement_bonus"] = round_category_score(formula.source_agreement_bonus);
  formula_json["suggested_category_match"] = round_category_score(formula.suggested_category_match);

  Json inputs = Json::object();
  inputs["query"] = query;
  inputs["gtin"] = nullable_json(gtin);
  inputs["contender_id"] = facts.category_id;
  // Shown counting from 1, in step with the divisor of the taxonomy contribution; a category that
  // was not suggested gets null.
  inputs["taxonomy_rank"] = suggested ? Json(static_cast<std::uint64_t>(facts.suggestion_rank + 1)) : Json(nullptr);
  inputs["taxonomy_tree_id"] = suggested ? nullable_json(facts.suggestion->category_tree_id) : Json(nullptr);
  inputs["category_result_total"] = nullable_json(facts.result_total);
  inputs["category_result_query_total"] = nullable_json(facts.query_total);
  inputs["category_result_marketplace_id"] = facts.totals_marketplace_id;
  // True for a stored total of 0 as well, which tells "looked up, none found" from "no total".
  inputs["category_result_total_checked"] = facts.result_total.has_value();
  inputs["category_result_share"] = round_category_score(facts.share);
  // This key and the three browse keys after it are written as null for every contender, so that
  // the object has the same members each time.
  inputs["category_result_max_total"] = nullptr;
  inputs["browse_count"] = nullptr;
  inputs["browse_total"] = nullptr;
  inputs["browse_share"] = nullptr;
  inputs["browse_signal_source"] = "category_result_total";
  inputs["browse_signal_weight"] = 1.0;
  inputs["detail_terms"] = explain_text_array(detail_terms);
  inputs["item_type_term"] = nullable_json(facts.detail_match.exact_term);
  inputs["matched_detail_terms"] = explain_text_array(facts.detail_match.matched_terms);
  inputs["matched_detail_tokens"] = explain_text_array(facts.detail_match.matched_tokens);
  inputs["matched_detail_sources"] = explain_json_array(facts.matched_term_sources);
  inputs["matched_detail_token_sources"] = explain_json_array(facts.matched_token_sources);
  inputs["formula"] = std::move(formula_json);

  api::EbayCategoryNormalizationCandidate contender;
  contender.category_id = facts.category_id;
  contender.name = facts.name;
  contender.path = facts.path;
  contender.score = total;
  contender.category_result_total = facts.result_total;
  contender.category_result_query_total = facts.query_total;
  contender.category_result_marketplace_id = facts.totals_marketplace_id;
  contender.sources.emplace_back("ebay");
  // Tests the contribution rather than the match, so a detail weight of 0 leaves this source out,
  // just as it leaves out the matching reason.
  if (detail > 0) contender.sources.emplace_back("kerboai");
  // Copied here because the next statement moves the same list into the explanation; swapping the
  // two would leave the contender without reasons.
  contender.reasons = reasons;
  contender.explain = build_score_explain(total, std::move(components), std::move(thresholds), std::move(reasons),
                                          records::normalized_json(inputs));
  return contender;
}

api::ScoreExplainComponent build_score_explain_component(std::string_view key, std::string_view label, double value,
                                                         std::string_view kind) {
  // Each value is rounded on its own, so the shown components may differ from the shown total by a
  // cent or so.
  return api::ScoreExplainComponent{std::string(key), std::string(label), round_category_score(value),
                                    std::string(kind)};
}

api::ScoreExplain build_score_explain(double total, std::vector<api::ScoreExplainComponent> components,
                                      std::vector<api::ScoreExplainThreshold> thresholds,
                                      std::vector<std::string> reasons, Json inputs) {
  api::ScoreExplain explain;
  explain.score_total = round_category_score(total);
  explain.score_components = std::move(components);
  explain.thresholds = std::move(thresholds);
  explain.reasons = std::move(reasons);
  explain.inputs = std::move(inputs);
  explain.version = "v1";
  return explain;
}

// Highest score first, then path, name and id in byte order. NaN compares false with everything
// and would break the ordering std::stable_sort requires, so such scores are put last and treated
// as equal to one another.
bool contender_ranks_before(const api::EbayCategoryNormalizationCandidate& a,
                            const api::EbayCategoryNormalizationCandidate& b) {
  const bool a_nan = std::isnan(a.score);
  const bool b_nan = std::isnan(b.score);
  if (a_nan != b_nan) return b_nan;
  if (!a_nan && a.score != b.score) return a.score > b.score;
  if (a.path != b.path) return a.path < b.path;
  if (a.name != b.name) return a.name < b.name;
  return a.category_id < b.category_id;
}

CategoryRanking rank_category_contenders(std::vector<api::EbayCategoryNormalizationCandidate> contenders,
                                         const std::optional<std::string>& top_suggestion_id,
                                         const std::optional<std::string>& top_browse_category_id) {
  // Sorting has to come before the cut, so that the contenders dropped are the lowest ranked.
  std::stable_sort(contenders.begin(), contenders.end(), contender_ranks_before);
  if (contenders.size() > kMaxCategoryContenders) contenders.resize(kMaxCategoryContenders);

  CategoryRanking ranking;
  ranking.contenders = std::move(contenders);
  if (!ranking.contenders.empty()) {
    ranking.chosen_category_id = ranking.contenders.front().category_id;
    // An index into the sorted and shortened list, not into the list that was passed in.
    ranking.chosen_contender = 0;
    ranking.confidence = ranking.contenders.front().score;
  } else if (top_suggestion_id && !is_unicode_blank(*top_suggestion_id)) {
    // Without contenders only an id is chosen: the top suggestion if it is not blank, else the top
    // browse category. The contender index and the confidence then keep their initial values.
    ranking.chosen_category_id = std::string(trim_unicode_whitespace(*top_suggestion_id));
  } else if (top_browse_category_id) {
    ranking.chosen_category_id = *top_browse_category_id;
  }
  return ranking;
}

// A score equal to a threshold gets the higher label. NaN fails both comparisons and is "low".
std::string_view category_confidence_label(double confidence) {
  if (confidence >= kCategoryHighConfidenceThreshold) return "high";
  if (confidence >= kCategoryReviewThreshold) return "medium";
  return "low";
}

// May be called again on the same explanation: the reason is added once and the tree is
// overwritten. Only the explanation changes; the contender's own list of reasons does not.
void mark_category_tree_verified(std::optional<api::ScoreExplain>& explain, const api::ResolvedEbayCategoryTree& tree) {
  if (!explain) return;
  if (std::find(explain->reasons.begin(), explain->reasons.end(), kTreeVerifiedReason) == explain->reasons.end()) {
    explain->reasons.emplace_back(kTreeVerifiedReason);
  }
  // Setting a member by name throws on a JSON array or string, so inputs that are not an object
  // are left alone.
  if (explain->inputs.is_object()) {
    explain->inputs["resolved_category_tree"] = records::to_json_value(tree);
    explain->inputs = records::normalized_json(explain->inputs);
  }
}

}  // namespace kerbonix::ebay::categories
