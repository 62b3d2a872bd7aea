#pragma once
// The pieces of a listing's field confidence table that summarise one resolved
// field (its families, results and value buckets), the review mark on titles
// that repeat an identifier no second source confirms, the preview of switching
// one source's auto-use setting, and the JSON form of one source's input basis.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "records/fields.hpp"
#include "resolution/scoring/cross_source.hpp"
#include "settings/automation_settings.hpp"
#include "settings/source_automation_gates.hpp"
#include "source_coordinator/source_scope.hpp"

namespace kerbonix::resolution::scoring {

struct FieldConfidenceValue {
  std::string value;
  std::string status;
  std::vector<std::string> supporting_families;
  std::vector<std::string> member_values;
  std::optional<std::string> review_reason;  // "repeats_value_to_check"
  std::optional<std::string> review_value;
  double score = 0;
  std::uint64_t source_count = 0;
  std::uint64_t result_count = 0;
};

struct FieldConfidenceRow {
  std::string field_path;
  std::uint64_t source_count = 0;
  std::uint64_t result_count = 0;
  std::vector<FieldConfidenceValue> values;
};

struct FieldConfidenceCutOff {
  std::uint8_t threshold = 0;
  std::uint64_t counted_result_count = 0;
  std::vector<FieldConfidenceRow> fields;
};

// One resolved field as the table reads it: its assessments, and the adjusted
// list that is summarised instead when present.
struct ResolvedFieldAssessments {
  std::string field_key;
  std::vector<CrossSourceAssessment> assessments;
  std::optional<std::vector<CrossSourceAssessment>> adjusted_assessments;
};

// The resolved fields of one score cut-off of the table.
struct FieldConfidenceCutOffInput {
  std::vector<ResolvedFieldAssessments> fields;
  std::uint64_t counted_result_count = 0;
  std::uint8_t threshold = 0;
};

struct AutoUseSwitchPreview {
  settings::AutomationSettingValues settings_after;
  std::set<SourceId> changed_sources;
  std::set<SourceId> stop_using_sources;
};

struct SourceInputBasis {
  std::string source_id;
  std::int64_t material_revision = 0;
  std::string material_digest;
  std::int64_t authority_revision = 0;
  std::int64_t based_on_material_revision = 0;
  std::string authority_digest;
  std::vector<std::string> selections;
};

// "item_specifics.<barcode key>" (any ASCII case).
bool is_barcode_item_specific_path(std::string_view field_path);

// False only for "description" (any ASCII case): descriptions get no row.
bool is_not_description_key(std::string_view field_key);

// Distinct (family, result id) pairs, or the number of assessments when none
// has a result id.
std::uint64_t count_source_results(const std::vector<CrossSourceAssessment>& assessments);

// One summary per bucket, highest score first, then by value.
std::vector<FieldConfidenceValue> build_value_bucket_summaries(const std::vector<CrossSourceAssessment>& assessments);

// The row of a resolved field; none for a description or without assessments.
std::optional<FieldConfidenceRow> summarize_field_source_counts(const ResolvedFieldAssessments& field);

FieldConfidenceCutOff mark_titles_repeating_identifiers(const FieldConfidenceCutOffInput& cut_off);

AutoUseSwitchPreview preview_auto_use_switch(const settings::AutomationSettingValues& settings_before,
                                             const settings::SourceAvailability& availability, SourceId source,
                                             bool enabled, bool stop_using_when_turned_off);

Json field_confidence_value_to_json(const FieldConfidenceValue& value);
Json field_confidence_row_to_json(const FieldConfidenceRow& row);
Json field_confidence_cut_off_to_json(const FieldConfidenceCutOff& cut_off);
Json source_input_basis_to_json(const SourceInputBasis& basis);

}  // namespace kerbonix::resolution::scoring

namespace kerbonix::records {
template <>
inline constexpr auto kFields<resolution::scoring::FieldConfidenceValue> =
    fields("FieldConfidenceValue", field("value", &resolution::scoring::FieldConfidenceValue::value),
           field("score", &resolution::scoring::FieldConfidenceValue::score),
           field("status", &resolution::scoring::FieldConfidenceValue::status),
           field("sourceCount", &resolution::scoring::FieldConfidenceValue::source_count),
           field("resultCount", &resolution::scoring::FieldConfidenceValue::result_count),
           field("sources", &resolution::scoring::FieldConfidenceValue::supporting_families),
           field("memberValues", &resolution::scoring::FieldConfidenceValue::member_values),
           field("reviewReason", &resolution::scoring::FieldConfidenceValue::review_reason),
           field("reviewValue", &resolution::scoring::FieldConfidenceValue::review_value));
template <>
inline constexpr auto kFields<resolution::scoring::FieldConfidenceRow> =
    fields("FieldConfidenceRow", field("fieldPath", &resolution::scoring::FieldConfidenceRow::field_path),
           field("sourceCount", &resolution::scoring::FieldConfidenceRow::source_count),
           field("resultCount", &resolution::scoring::FieldConfidenceRow::result_count),
           field("values", &resolution::scoring::FieldConfidenceRow::values));
template <>
inline constexpr auto kFields<resolution::scoring::FieldConfidenceCutOff> =
    fields("FieldConfidenceCutOff", field("threshold", &resolution::scoring::FieldConfidenceCutOff::threshold),
           field("countedResultCount", &resolution::scoring::FieldConfidenceCutOff::counted_result_count),
           field("fields", &resolution::scoring::FieldConfidenceCutOff::fields));
template <>
inline constexpr auto kFields<resolution::scoring::SourceInputBasis> =
    fields("SourceInputBasis", field("authorityDigest", &resolution::scoring::SourceInputBasis::authority_digest),
           field("authorityRevision", &resolution::scoring::SourceInputBasis::authority_revision),
           field("basedOnMaterialRevision", &resolution::scoring::SourceInputBasis::based_on_material_revision),
           field("materialDigest", &resolution::scoring::SourceInputBasis::material_digest),
           field("materialRevision", &resolution::scoring::SourceInputBasis::material_revision),
           field("selections", &resolution::scoring::SourceInputBasis::selections),
           field("sourceId", &resolution::scoring::SourceInputBasis::source_id));
}  // namespace kerbonix::records
