/*
 * Decodes the stored confidence of a scored candidate and derives from it whether it is usable,
 * why it needs review and which source families it draws on. A stored null becomes an empty
 * optional that the three readings accept: it counts as usable, gives no review reason and adds no
 * families beyond that of the given source.
 */
#include "sources/pipeline/resolver_panel_result.hpp"

#include <nlohmann/json.hpp>

#include "core/utf8_text.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::sources::pipeline {

namespace {


// A bucket entry of a field's per-source values must hold results, stay below
// saturation and speak for one source.
bool bucket_entry_usable(const Json& entry) {
  if (!entry.is_object()) return true;
  // Entries without any of the three bucket keys are not treated as buckets and pass; a single one
  // of them is enough to require results.
  if (!entry.contains("bucketKey") && !entry.contains("bucketPercent") && !entry.contains("bucketScore")) return true;
  auto results = entry.find("results");
  if (results == entry.end() || !results->is_array() || results->empty()) return false;
  auto percent = entry.find("bucketPercent");
  // 99 still passes and 99.5 does not; a percent that is not a number is ignored.
  if (percent != entry.end() && percent->is_number() && percent->get<double>() > 99) return false;
  auto source = entry.find("source");
  // Matched in lower case and with its spaces, so "A AND B" is refused while "Brand" is not.
  if (source != entry.end() && source->is_string() &&
      ascii_lower(source->get_ref<const std::string&>()).find(" and ") != std::string::npos) {
    return false;
  }
  return true;
}

}  // namespace

Result<std::optional<ResolverPanelConfidenceResult>> parse_resolver_panel_confidence_json(std::string_view text) {
  if (trim_unicode_whitespace(text) == "null") return std::optional<ResolverPanelConfidenceResult>();
  auto result = TRY(records::decode_text<ResolverPanelConfidenceResult>(text, records::kMaxNestingStrict));
  return std::optional<ResolverPanelConfidenceResult>(std::move(result));
}

bool check_bucket_scores_unsaturated(const std::optional<ResolverPanelConfidenceResult>& result) {
  if (!result) return true;
  if (result->percent > 99) return false;
  for (const auto& field : result->fields) {
    if (field.score && *field.score >= 100) return false;
    if (field.source_values && field.source_values->is_array()) {
      for (const auto& entry : *field.source_values) {
        if (!bucket_entry_usable(entry)) return false;
      }
    }
  }
  return true;
}

std::optional<std::string> score_result_review_reason(const std::optional<ResolverPanelConfidenceResult>& result) {
  if (!result) return std::nullopt;
  // A separate pass first, because one usable field anywhere outweighs the review reasons of
  // fields listed before it.
  for (const auto& field : result->fields) {
    if (field.can_auto_use && !is_unicode_blank(field.value)) return std::nullopt;
  }
  for (const auto& field : result->fields) {
    if (field.can_auto_use) continue;
    if (field.review_reason && !is_unicode_blank(*field.review_reason)) return *field.review_reason;
    return field.status == "conflict" ? "conflict" : "review";
  }
  // Reached when there are no fields, or when all may be used automatically but have blank values.
  return "review";
}

std::set<std::string> collect_used_source_families(const std::optional<std::string>& source,
                                                   const std::optional<ResolverPanelConfidenceResult>& result) {
  std::set<std::string> families;
  auto add = [&](std::string_view text) {
    std::string family = source_family_key(text);
    if (!family.empty()) families.insert(std::move(family));
  };
  if (source) add(*source);
  if (!result) return families;
  for (const auto& field : result->fields) {
    // True only for a stored false. Testing with `!` would also skip the fields where the flag is
    // absent.
    if (field.counts_toward_confidence == false) continue;
    for (const auto& s : field.supporting_sources) add(s);
    for (const auto& s : field.conflicting_sources) add(s);
    if (field.compared_source) add(*field.compared_source);
  }
  return families;
}

Json resolver_panel_field_assessment_to_json_value(const ResolverPanelFieldAssessment& assessment) {
  return records::to_json_value(assessment);
}

}  // namespace kerbonix::sources::pipeline
