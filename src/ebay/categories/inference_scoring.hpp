#pragma once
// The category score of the inference: per candidate category four weighted
// contributions (eBay's Taxonomy suggestion and its rank, the category's share
// of the query's live listings, agreement of eBay's top suggestion with the
// listing totals or the KerboAI item type, KerboAI detail terms naming the
// category), their explanation, the ranking of the contenders and the
// confidence of the suggestion. Scores lie in 0..100; 40 is the review
// threshold, 70 high confidence. Pure: the one database read (naming a
// category from the local cache) is the caller's, handed in as a reader.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "ebay/api/category_inference_records.hpp"
#include "ebay/categories/detail_terms.hpp"

namespace kerbonix::ebay::categories {

inline constexpr double kCategoryReviewThreshold = 40;
inline constexpr double kCategoryHighConfidenceThreshold = 70;
inline constexpr std::size_t kMaxCategoryContenders = 8;

// Times 100, rounded half away from zero, divided by 100.
double round_category_score(double value);

// The category the Browse listing totals favour: a known share (query total
// above 0) beats none, then the larger share, then the larger total, then the
// id that sorts first. Only categories with a total above 0 take part.
struct TopBrowseCategory {
  std::string category_id;
  std::optional<double> share;  // at most 1

  friend bool operator==(const TopBrowseCategory&, const TopBrowseCategory&) = default;
};
std::optional<TopBrowseCategory> select_top_browse_category(const std::map<std::string, std::int64_t>& result_totals,
                                                            const std::map<std::string, std::int64_t>& query_totals);

// The local category cache row of a category id, for a candidate that eBay's
// suggestion does not name (none when there is no row or the read failed).
using CachedCategoryNodeReader = std::function<std::optional<api::EbayCategoryNode>(std::string_view category_id)>;

struct CategoryNameAndPath {
  std::string name;
  std::string path;
};
// Separately for name and path, the first source that gives one: the
// suggestion (trimmed name; its ancestors' names and its own as path), the
// cache row (read only when something is still missing), the Browse sample;
// then the id as name and the name as path.
CategoryNameAndPath resolve_category_name_and_path(std::string_view category_id,
                                                   const api::TaxonomyCategorySuggestion* suggestion,
                                                   const api::CategoryBrowseCount* browse_count,
                                                   const CachedCategoryNodeReader& read_cached_node);

// What the scoring knows of one candidate.
struct CategoryCandidateFacts {
  std::string category_id;
  const api::TaxonomyCategorySuggestion* suggestion = nullptr;  // into the evidence's suggestions
  std::size_t suggestion_rank = 0;                              // 0: eBay's top suggestion
  std::optional<std::int64_t> result_total;
  std::optional<std::int64_t> query_total;
  std::string totals_marketplace_id;
  double share = 0;
  bool browse_agreement = false;
  std::string name;
  std::string path;
  CategoryDetailMatch detail_match;
  std::vector<Json> matched_term_sources;
  std::vector<Json> matched_token_sources;
};

// The facts of a candidate id from the evidence; `inference_marketplace_id`
// stands in where no marketplace was recorded for the category.
CategoryCandidateFacts gather_category_candidate_facts(std::string_view category_id,
                                                       const api::CategoryInferenceEvidence& evidence,
                                                       const std::optional<TopBrowseCategory>& top_browse,
                                                       std::string_view inference_marketplace_id,
                                                       std::span<const std::string> detail_terms,
                                                       const DetailTermSources& term_sources,
                                                       const CachedCategoryNodeReader& read_cached_node);

// The contender of a candidate with its reasons and explanation; none when its
// total is 0. `query` is the trimmed query of the run, `gtin` its normalized
// GTIN, `detail_terms` the normalized ones.
std::optional<api::EbayCategoryNormalizationCandidate> score_category_candidate(
    const CategoryCandidateFacts& facts, const api::EbayCategoryScoringFormula& formula, std::string_view query,
    const std::optional<std::string>& gtin, std::span<const std::string> detail_terms);

api::ScoreExplainComponent build_score_explain_component(std::string_view key, std::string_view label, double value,
                                                         std::string_view kind);
// `score_total` rounded, version "v1".
api::ScoreExplain build_score_explain(double total, std::vector<api::ScoreExplainComponent> components,
                                      std::vector<api::ScoreExplainThreshold> thresholds,
                                      std::vector<std::string> reasons, Json inputs);

// Best first: score descending (a score that is not a number after every
// number), then path, name and category id ascending by bytes.
bool contender_ranks_before(const api::EbayCategoryNormalizationCandidate& a,
                            const api::EbayCategoryNormalizationCandidate& b);

struct CategoryRanking {
  std::vector<api::EbayCategoryNormalizationCandidate> contenders;  // ordered, at most 8
  std::optional<std::string> chosen_category_id;
  std::optional<std::size_t> chosen_contender;  // index into contenders
  double confidence = 0;                        // not rounded
};
// The first contender's id is chosen; without contenders eBay's top
// suggestion, else the top Browse category, else nothing.
CategoryRanking rank_category_contenders(std::vector<api::EbayCategoryNormalizationCandidate> contenders,
                                         const std::optional<std::string>& top_suggestion_id,
                                         const std::optional<std::string>& top_browse_category_id);

// "high" from 70, "medium" from 40, else (a value that is not a number too) "low".
std::string_view category_confidence_label(double confidence);

// Records that the chosen category was found in the marketplace's tree: the
// reason "category_tree_verified" once, and the tree under the inputs'
// "resolved_category_tree" when the inputs are an object.
void mark_category_tree_verified(std::optional<api::ScoreExplain>& explain, const api::ResolvedEbayCategoryTree& tree);

}  // namespace kerbonix::ebay::categories
