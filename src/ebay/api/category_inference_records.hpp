#pragma once
// The records of a listing's eBay category inference: the stored result with
// its contenders and their score explanations (the `ebay_category_suggestion_json`
// column and the answer of `infer_ebay_category`), the lenient read view of the
// same text, the detail terms the front end sends, the contract that versions
// the input signature and the scoring formula of the setting
// `ebay_category_formula_json`. Keys are snake_case unless noted; fields in
// declared order, which is also the array form's element order. A field that is
// optional but not defaulted must still have its element in the array form.
//
// Also the in-memory evidence that the scoring receives (never written).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "ebay/api/category_records.hpp"
#include "ebay/api/taxonomy_records.hpp"
#include "item_specifics/category_requirements.hpp"
#include "records/fields.hpp"

namespace kerbonix::ebay::api {

using item_specifics::ResolvedEbayCategoryTree;

// ---- score explanations ----

// One additive part of a score.
struct ScoreExplainComponent {
  std::string key;
  std::string label;
  double value = 0;
  std::string kind;  // "boost": added to the score

  friend bool operator==(const ScoreExplainComponent&, const ScoreExplainComponent&) = default;
};

// A threshold the score was held against.
struct ScoreExplainThreshold {
  std::string key;
  std::string label;
  double value = 0;
  bool passed = false;  // judged on the unrounded score

  friend bool operator==(const ScoreExplainThreshold&, const ScoreExplainThreshold&) = default;
};

// Every field is required; `inputs` takes any JSON value, null included, but
// its key must be there.
struct ScoreExplain {
  double score_total = 0;
  std::vector<ScoreExplainComponent> score_components;
  std::vector<ScoreExplainThreshold> thresholds;
  std::vector<std::string> reasons;
  Json inputs;
  std::string version;
};

// ---- the stored inference ----

// One scored contender category.
struct EbayCategoryNormalizationCandidate {
  std::string category_id;
  std::string name;
  std::string path;
  double score = 0;  // 0 to 100, not rounded
  // Left out when written while not counted.
  std::optional<std::int64_t> category_result_total;
  std::optional<std::int64_t> category_result_query_total;
  std::optional<std::string> category_result_marketplace_id;
  std::vector<std::string> sources;  // "ebay", then "kerboai" when detail terms added points
  std::vector<std::string> reasons;
  std::optional<ResolvedEbayCategoryTree> resolved_category_tree;
  std::optional<ScoreExplain> explain;
};

// One category inference of a listing: written with all 21 keys, none as null.
struct EbayCategoryInference {
  EbayCategoryInferenceOutcome outcome = EbayCategoryInferenceOutcome::committed;
  std::string status;  // "ok" with a chosen category, else "empty"
  std::string query;
  std::optional<std::string> gtin;
  std::optional<std::string> input_signature;
  std::string marketplace_id;
  std::int64_t site_id = 0;
  double confidence = 0;
  std::string confidence_label;  // "high", "medium" or "low"
  std::optional<std::string> category_id;
  std::optional<std::string> category_name;
  std::optional<std::string> category_path;
  std::optional<std::string> taxonomy_category_id;
  std::optional<std::string> taxonomy_category_name;
  std::optional<std::string> browse_category_id;
  std::optional<double> browse_category_share;
  std::optional<ResolvedEbayCategoryTree> resolved_category_tree;
  std::optional<std::string> selected_contender_id;
  std::vector<EbayCategoryNormalizationCandidate> contenders;  // best first, at most 8
  std::optional<ScoreExplain> explain;
  std::vector<std::string> notes;
};

// ---- the lenient read view of the stored text ----

struct StoredEbayCategoryExplain {
  std::vector<std::string> reasons;
};

struct StoredEbayCategoryContender {
  std::string category_id;
  std::optional<std::string> name;
  std::optional<std::string> path;
  std::optional<double> score;
  std::vector<std::string> reasons;
};

// Every key optional, so a stored object decodes whatever it lacks; `outcome`
// is any text here. `contenders` may be absent but not null.
struct StoredEbayCategorySuggestion {
  std::optional<std::string> outcome;
  std::optional<std::string> status;
  std::optional<double> confidence;
  std::optional<std::string> category_id;
  std::optional<std::string> category_name;
  std::optional<std::string> category_path;
  std::optional<std::string> selected_contender_id;
  std::vector<StoredEbayCategoryContender> contenders;
  std::optional<StoredEbayCategoryExplain> explain;
};

// ---- inputs ----

// One detail term of the KerboAI analysis with the label of what proposed it
// (the `detailTermSources` argument of `infer_ebay_category`).
struct CategoryDetailTermSource {
  std::string term;
  std::string source;

  friend bool operator==(const CategoryDetailTermSource&, const CategoryDetailTermSource&) = default;
};

// The document compiled into the program that versions the input signature.
// Keys are camelCase.
struct EbayCategoryInferenceContract {
  std::uint32_t schema_version = 0;
  std::string signature_version;
  std::string market_signal;
};

// The four weights of the category score. The member values are the defaults;
// a decoded formula needs all four keys.
struct EbayCategoryScoringFormula {
  double suggested_category_match = 35;
  double browse_trend_max = 45;
  double source_agreement_bonus = 20;
  double kerboai_detail_match = 20;

  friend bool operator==(const EbayCategoryScoringFormula&, const EbayCategoryScoringFormula&) = default;
};

// ---- evidence handed to the scoring (in memory only) ----

// Listing totals per candidate, a negative total kept as 0.
struct CategoryTotals {
  std::map<std::string, std::int64_t> result_totals;  // within the category
  std::map<std::string, std::int64_t> query_totals;   // the category's marketplace, no category filter
};

struct CategoryInferenceEvidence {
  std::vector<std::string> candidate_ids;  // at most 8, trimmed, distinct
  std::vector<TaxonomyCategorySuggestion> suggestions;
  std::optional<std::string> top_suggestion_id;    // trimmed; absent when blank
  std::optional<std::string> top_suggestion_name;  // trimmed; absent when blank
  std::map<std::string, CategoryBrowseCount> browse_counts;  // empty when the sample failed
  std::map<std::string, std::string> category_marketplaces;  // category id -> marketplace id
  CategoryTotals totals;
  std::string counting_query;
  std::optional<std::string> counting_gtin;
  std::vector<std::string> notes;
};

// ---- texts ----

// Compact JSON: all 21 keys in declared order.
std::string serialize_ebay_category_inference(const EbayCategoryInference& inference);
// Exactly one JSON value, only white space after it.
Result<EbayCategoryInference> parse_ebay_category_inference_json(std::string_view text);
// An already parsed value (the reuse check's).
Result<EbayCategoryInference> deserialize_ebay_category_inference(const Json& value);
// The stored column: none when absent or when it does not decode (the error is
// dropped, so an unreadable suggestion counts as none).
std::optional<EbayCategoryInference> parse_optional_category_inference(const std::optional<std::string>& text);
// The read view of the stored column; only white space after the value.
Result<StoredEbayCategorySuggestion> parse_stored_ebay_category_suggestion(std::string_view text);
// The setting's text; only white space after the value.
Result<EbayCategoryScoringFormula> parse_ebay_category_scoring_formula_json(std::string_view text);
Result<EbayCategoryInferenceContract> parse_ebay_category_inference_contract_json(std::string_view text);

}  // namespace kerbonix::ebay::api

namespace kerbonix::records {

template <>
inline constexpr auto kFields<ebay::api::ScoreExplainComponent> =
    fields("ScoreExplainComponent", field("key", &ebay::api::ScoreExplainComponent::key),
           field("label", &ebay::api::ScoreExplainComponent::label),
           field("value", &ebay::api::ScoreExplainComponent::value),
           field("kind", &ebay::api::ScoreExplainComponent::kind));

template <>
inline constexpr auto kFields<ebay::api::ScoreExplainThreshold> =
    fields("ScoreExplainThreshold", field("key", &ebay::api::ScoreExplainThreshold::key),
           field("label", &ebay::api::ScoreExplainThreshold::label),
           field("value", &ebay::api::ScoreExplainThreshold::value),
           field("passed", &ebay::api::ScoreExplainThreshold::passed));

template <>
inline constexpr auto kFields<ebay::api::ScoreExplain> =
    fields("ScoreExplain", field("score_total", &ebay::api::ScoreExplain::score_total),
           field("score_components", &ebay::api::ScoreExplain::score_components),
           field("thresholds", &ebay::api::ScoreExplain::thresholds),
           field("reasons", &ebay::api::ScoreExplain::reasons), field("inputs", &ebay::api::ScoreExplain::inputs),
           field("version", &ebay::api::ScoreExplain::version));

template <>
inline constexpr auto kFields<ebay::api::EbayCategoryNormalizationCandidate> = fields(
    "EbayCategoryNormalizationCandidate", field("category_id", &ebay::api::EbayCategoryNormalizationCandidate::category_id),
    field("name", &ebay::api::EbayCategoryNormalizationCandidate::name),
    field("path", &ebay::api::EbayCategoryNormalizationCandidate::path),
    field("score", &ebay::api::EbayCategoryNormalizationCandidate::score),
    field("category_result_total", &ebay::api::EbayCategoryNormalizationCandidate::category_result_total, omit_if_none),
    field("category_result_query_total", &ebay::api::EbayCategoryNormalizationCandidate::category_result_query_total,
          omit_if_none),
    field("category_result_marketplace_id",
          &ebay::api::EbayCategoryNormalizationCandidate::category_result_marketplace_id, omit_if_none),
    field("sources", &ebay::api::EbayCategoryNormalizationCandidate::sources, default_value),
    field("reasons", &ebay::api::EbayCategoryNormalizationCandidate::reasons, default_value),
    field("resolved_category_tree", &ebay::api::EbayCategoryNormalizationCandidate::resolved_category_tree,
          default_value),
    field("explain", &ebay::api::EbayCategoryNormalizationCandidate::explain));

template <>
inline constexpr auto kFields<ebay::api::EbayCategoryInference> =
    fields("EbayCategoryInference",
           field("outcome", &ebay::api::EbayCategoryInference::outcome,
                 default_to(ebay::api::EbayCategoryInferenceOutcome::committed)),
           field("status", &ebay::api::EbayCategoryInference::status),
           field("query", &ebay::api::EbayCategoryInference::query),
           field("gtin", &ebay::api::EbayCategoryInference::gtin),
           field("input_signature", &ebay::api::EbayCategoryInference::input_signature),
           field("marketplace_id", &ebay::api::EbayCategoryInference::marketplace_id),
           field("site_id", &ebay::api::EbayCategoryInference::site_id),
           field("confidence", &ebay::api::EbayCategoryInference::confidence),
           field("confidence_label", &ebay::api::EbayCategoryInference::confidence_label),
           field("category_id", &ebay::api::EbayCategoryInference::category_id),
           field("category_name", &ebay::api::EbayCategoryInference::category_name),
           field("category_path", &ebay::api::EbayCategoryInference::category_path),
           field("taxonomy_category_id", &ebay::api::EbayCategoryInference::taxonomy_category_id),
           field("taxonomy_category_name", &ebay::api::EbayCategoryInference::taxonomy_category_name),
           field("browse_category_id", &ebay::api::EbayCategoryInference::browse_category_id),
           field("browse_category_share", &ebay::api::EbayCategoryInference::browse_category_share),
           field("resolved_category_tree", &ebay::api::EbayCategoryInference::resolved_category_tree, default_value),
           field("selected_contender_id", &ebay::api::EbayCategoryInference::selected_contender_id),
           field("contenders", &ebay::api::EbayCategoryInference::contenders),
           field("explain", &ebay::api::EbayCategoryInference::explain),
           field("notes", &ebay::api::EbayCategoryInference::notes));

template <>
inline constexpr auto kFields<ebay::api::StoredEbayCategoryExplain> =
    fields("StoredEbayCategoryExplain", field("reasons", &ebay::api::StoredEbayCategoryExplain::reasons, default_value));

template <>
inline constexpr auto kFields<ebay::api::StoredEbayCategoryContender> =
    fields("StoredEbayCategoryContender", field("category_id", &ebay::api::StoredEbayCategoryContender::category_id),
           field("name", &ebay::api::StoredEbayCategoryContender::name),
           field("path", &ebay::api::StoredEbayCategoryContender::path),
           field("score", &ebay::api::StoredEbayCategoryContender::score),
           field("reasons", &ebay::api::StoredEbayCategoryContender::reasons, default_value));

template <>
inline constexpr auto kFields<ebay::api::StoredEbayCategorySuggestion> =
    fields("StoredEbayCategorySuggestion", field("outcome", &ebay::api::StoredEbayCategorySuggestion::outcome),
           field("status", &ebay::api::StoredEbayCategorySuggestion::status),
           field("confidence", &ebay::api::StoredEbayCategorySuggestion::confidence),
           field("category_id", &ebay::api::StoredEbayCategorySuggestion::category_id),
           field("category_name", &ebay::api::StoredEbayCategorySuggestion::category_name),
           field("category_path", &ebay::api::StoredEbayCategorySuggestion::category_path),
           field("selected_contender_id", &ebay::api::StoredEbayCategorySuggestion::selected_contender_id),
           field("contenders", &ebay::api::StoredEbayCategorySuggestion::contenders, default_value),
           field("explain", &ebay::api::StoredEbayCategorySuggestion::explain));

template <>
inline constexpr auto kFields<ebay::api::CategoryDetailTermSource> =
    fields("CategoryDetailTermSource", field("term", &ebay::api::CategoryDetailTermSource::term),
           field("source", &ebay::api::CategoryDetailTermSource::source));

template <>
inline constexpr auto kFields<ebay::api::EbayCategoryInferenceContract> =
    fields("EbayCategoryInferenceContract",
           field("schemaVersion", &ebay::api::EbayCategoryInferenceContract::schema_version),
           field("signatureVersion", &ebay::api::EbayCategoryInferenceContract::signature_version),
           field("marketSignal", &ebay::api::EbayCategoryInferenceContract::market_signal));

template <>
inline constexpr auto kFields<ebay::api::EbayCategoryScoringFormula> = fields(
    "EbayCategoryScoringFormula",
    field("suggested_category_match", &ebay::api::EbayCategoryScoringFormula::suggested_category_match),
    field("browse_trend_max", &ebay::api::EbayCategoryScoringFormula::browse_trend_max),
    field("source_agreement_bonus", &ebay::api::EbayCategoryScoringFormula::source_agreement_bonus),
    field("kerboai_detail_match", &ebay::api::EbayCategoryScoringFormula::kerboai_detail_match));

}  // namespace kerbonix::records
