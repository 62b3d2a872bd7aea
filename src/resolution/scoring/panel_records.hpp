#pragma once
// The records that cross the panel scoring boundary: the candidates the page
// asks to score, what the page already holds for the listing (local input), the
// listing values to score against, how the scores are to be stored, and the
// build timings of the field confidence table. The results (confidence result
// and field assessment) are declared with the stored snapshots they are read
// from, in source_pipeline/resolver_panel_result.hpp.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/fields.hpp"
#include "sources/pipeline/resolver_panel_result.hpp"

namespace kerbonix::resolution::scoring {

using sources::pipeline::ResolverPanelConfidenceResult;
using sources::pipeline::ResolverPanelFieldAssessment;

using FieldValueMap = std::map<std::string, std::string>;

// One candidate to score; its id comes back with its result.
struct ResolverPanelCandidateInput {
  std::string id;
  std::string source;
  FieldValueMap field_values;
  std::optional<std::string> source_hint;  // how the source found it (e.g. "upc")
};

struct ResolverPanelScoringListingValues {
  std::string title;
  std::string description;
  FieldValueMap item_specifics;
  std::optional<std::string> category_id;
  std::optional<std::string> category_name;
  std::optional<std::string> category_path;
};

// One provenance candidate of a field as the page holds it.
struct ResolverPanelEvidenceCandidateInput {
  std::string source;
  std::optional<double> score;
  std::optional<std::string> value;
  std::optional<std::string> created_at;
  std::optional<std::uint64_t> support_count;
  std::optional<std::uint64_t> source_result_count;
  std::optional<std::string> evidence_ref;
};

struct ResolverPanelEvidenceEntryInput {
  std::optional<std::vector<ResolverPanelEvidenceCandidateInput>> candidates;
};

// One source candidate the page compares in its panel.
struct ResolverPanelComparisonCandidateInput {
  std::string source;
  FieldValueMap field_values;
  std::optional<std::string> source_hint;
  std::optional<std::uint64_t> support_count;
  std::optional<std::uint64_t> source_result_count;
  std::optional<std::string> created_at;
  std::optional<std::string> evidence_key;
};

struct ResolverPanelLocalInput {
  std::map<std::string, ResolverPanelEvidenceEntryInput> field_provenance;  // by field path, as written
  std::optional<std::vector<ResolverPanelComparisonCandidateInput>> source_panel_comparison_candidates;
  std::optional<bool> listing_condition_selected;
  std::optional<std::vector<std::string>> visible_condition_evidence_sources;
  std::optional<std::string> listing_title;
  std::optional<std::string> category_id;
  std::optional<std::string> category_name;
  std::optional<std::string> category_path;
  std::optional<std::string> target_marketplace;
  std::optional<std::vector<std::string>> target_category_field_keys;
};

enum class ResolverPanelScoreRequestAuthority { automatic, explicit_request };

struct ResolverPanelScorePersistenceInput {
  std::optional<std::string> request_key;
  std::optional<std::int64_t> request_sequence;
  std::optional<std::map<std::string, std::vector<std::string>>> candidate_persist_keys;
  ResolverPanelScoreRequestAuthority request_authority = ResolverPanelScoreRequestAuthority::automatic;
};

// Written as `buildTimingsMs` of the field confidence table: stage times in
// whole milliseconds, then the counts of the build.
struct FieldConfidenceBuildTimings {
  std::uint64_t base_load = 0;
  std::uint64_t evidence_load = 0;
  std::uint64_t scoring = 0;
  std::uint64_t total = 0;
  std::uint64_t cut_off_count = 0;
  std::uint64_t field_count = 0;
  std::uint64_t candidate_count = 0;
};

}  // namespace kerbonix::resolution::scoring

namespace kerbonix::records {

template <>
inline constexpr auto kFields<resolution::scoring::ResolverPanelCandidateInput> =
    fields("ResolverPanelCandidateInput", field("id", &resolution::scoring::ResolverPanelCandidateInput::id),
           field("source", &resolution::scoring::ResolverPanelCandidateInput::source),
           field("fieldValues", &resolution::scoring::ResolverPanelCandidateInput::field_values),
           field("sourceHint", &resolution::scoring::ResolverPanelCandidateInput::source_hint));

// itemSpecifics: absent is the empty map, null is refused.
template <>
inline constexpr auto kFields<resolution::scoring::ResolverPanelScoringListingValues> =
    fields("ResolverPanelScoringListingValues", field("title", &resolution::scoring::ResolverPanelScoringListingValues::title),
           field("description", &resolution::scoring::ResolverPanelScoringListingValues::description),
           field("itemSpecifics", &resolution::scoring::ResolverPanelScoringListingValues::item_specifics, default_value),
           field("categoryId", &resolution::scoring::ResolverPanelScoringListingValues::category_id),
           field("categoryName", &resolution::scoring::ResolverPanelScoringListingValues::category_name),
           field("categoryPath", &resolution::scoring::ResolverPanelScoringListingValues::category_path));

// The snake_case spellings are accepted too; the trailing four may be left out
// of the array form.
template <>
inline constexpr auto kFields<resolution::scoring::ResolverPanelEvidenceCandidateInput> = fields(
    "ResolverPanelEvidenceCandidateInput", field("source", &resolution::scoring::ResolverPanelEvidenceCandidateInput::source),
    field("score", &resolution::scoring::ResolverPanelEvidenceCandidateInput::score),
    field("value", &resolution::scoring::ResolverPanelEvidenceCandidateInput::value),
    field("createdAt", &resolution::scoring::ResolverPanelEvidenceCandidateInput::created_at, alias("created_at"), default_value),
    field("supportCount", &resolution::scoring::ResolverPanelEvidenceCandidateInput::support_count, alias("support_count"),
          default_value),
    field("sourceResultCount", &resolution::scoring::ResolverPanelEvidenceCandidateInput::source_result_count,
          alias("source_result_count"), default_value),
    field("evidenceRef", &resolution::scoring::ResolverPanelEvidenceCandidateInput::evidence_ref, alias("evidence_ref"),
          default_value));

template <>
inline constexpr auto kFields<resolution::scoring::ResolverPanelEvidenceEntryInput> = fields(
    "ResolverPanelEvidenceEntryInput", field("candidates", &resolution::scoring::ResolverPanelEvidenceEntryInput::candidates));

// camelCase only; everything after fieldValues may be left out of the array form.
template <>
inline constexpr auto kFields<resolution::scoring::ResolverPanelComparisonCandidateInput> = fields(
    "ResolverPanelComparisonCandidateInput", field("source", &resolution::scoring::ResolverPanelComparisonCandidateInput::source),
    field("fieldValues", &resolution::scoring::ResolverPanelComparisonCandidateInput::field_values),
    field("sourceHint", &resolution::scoring::ResolverPanelComparisonCandidateInput::source_hint, default_value),
    field("supportCount", &resolution::scoring::ResolverPanelComparisonCandidateInput::support_count, default_value),
    field("sourceResultCount", &resolution::scoring::ResolverPanelComparisonCandidateInput::source_result_count, default_value),
    field("createdAt", &resolution::scoring::ResolverPanelComparisonCandidateInput::created_at, default_value),
    field("evidenceKey", &resolution::scoring::ResolverPanelComparisonCandidateInput::evidence_key, default_value));

// The last two may be left out of the array form.
template <>
inline constexpr auto kFields<resolution::scoring::ResolverPanelLocalInput> = fields(
    "ResolverPanelLocalInput", field("fieldProvenance", &resolution::scoring::ResolverPanelLocalInput::field_provenance),
    field("sourcePanelComparisonCandidates", &resolution::scoring::ResolverPanelLocalInput::source_panel_comparison_candidates),
    field("listingConditionSelected", &resolution::scoring::ResolverPanelLocalInput::listing_condition_selected),
    field("visibleConditionEvidenceSources", &resolution::scoring::ResolverPanelLocalInput::visible_condition_evidence_sources),
    field("listingTitle", &resolution::scoring::ResolverPanelLocalInput::listing_title),
    field("categoryId", &resolution::scoring::ResolverPanelLocalInput::category_id),
    field("categoryName", &resolution::scoring::ResolverPanelLocalInput::category_name),
    field("categoryPath", &resolution::scoring::ResolverPanelLocalInput::category_path),
    field("targetMarketplace", &resolution::scoring::ResolverPanelLocalInput::target_marketplace, default_value),
    field("targetCategoryFieldKeys", &resolution::scoring::ResolverPanelLocalInput::target_category_field_keys, default_value));

template <>
inline constexpr auto kEnumTexts<resolution::scoring::ResolverPanelScoreRequestAuthority> =
    enum_texts<resolution::scoring::ResolverPanelScoreRequestAuthority>("automatic", "explicit");

// The authority may be left out (automatic) but not given as null.
template <>
inline constexpr auto kFields<resolution::scoring::ResolverPanelScorePersistenceInput> = fields(
    "ResolverPanelScorePersistenceInput",
    field("requestKey", &resolution::scoring::ResolverPanelScorePersistenceInput::request_key),
    field("requestSequence", &resolution::scoring::ResolverPanelScorePersistenceInput::request_sequence),
    field("candidatePersistKeys", &resolution::scoring::ResolverPanelScorePersistenceInput::candidate_persist_keys),
    field("requestAuthority", &resolution::scoring::ResolverPanelScorePersistenceInput::request_authority,
          default_to(resolution::scoring::ResolverPanelScoreRequestAuthority::automatic)));

template <>
inline constexpr auto kFields<resolution::scoring::FieldConfidenceBuildTimings> =
    fields("FieldConfidenceBuildTimings", field("baseLoad", &resolution::scoring::FieldConfidenceBuildTimings::base_load),
           field("evidenceLoad", &resolution::scoring::FieldConfidenceBuildTimings::evidence_load),
           field("scoring", &resolution::scoring::FieldConfidenceBuildTimings::scoring),
           field("total", &resolution::scoring::FieldConfidenceBuildTimings::total),
           field("cutOffCount", &resolution::scoring::FieldConfidenceBuildTimings::cut_off_count),
           field("fieldCount", &resolution::scoring::FieldConfidenceBuildTimings::field_count),
           field("candidateCount", &resolution::scoring::FieldConfidenceBuildTimings::candidate_count));

}  // namespace kerbonix::records
