#pragma once
// One resolved field of a listing as `resolve_fields` returns it and the Auto
// Fill plan works with it: the listing's value now, the ranked candidates, the
// value chosen, whether a person should look at it. The plan snapshot stores
// the same members in its own records; the copy steps below go both ways,
// member by member, keeping the order.
//
// JSON form (the command's answer): every key always written, in declaration
// order, an absent value as null — `confidence_formula_json` included, unlike
// the stored snapshot, which leaves that key out.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "auto_fill/model/plan_snapshot_records.hpp"
#include "core/json.hpp"
#include "records/fields.hpp"

namespace kerbonix::resolution::inputs {

struct ResolvedFieldDecision {
  std::string value;
  std::string source;
  std::optional<double> score;
  std::vector<std::string> reasons;
  std::optional<std::string> evidence_ref;
  std::optional<Json> confidence_formula_json;
  friend bool operator==(const ResolvedFieldDecision&, const ResolvedFieldDecision&) = default;
};

struct ResolvedFieldCandidate {
  std::string value;
  std::string source;
  std::optional<double> score;
  std::vector<std::string> reasons;
  std::optional<std::string> evidence_ref;
  std::optional<Json> confidence_formula_json;
  std::optional<std::uint64_t> support_count;
  std::optional<std::uint64_t> source_result_count;
  std::optional<std::string> result_id;
  friend bool operator==(const ResolvedFieldCandidate&, const ResolvedFieldCandidate&) = default;
};

struct ResolvedFieldEntry {
  std::string field_path;
  std::string current_value;                      // "" when the field is empty
  std::vector<ResolvedFieldCandidate> candidates;  // ranked
  std::optional<ResolvedFieldDecision> decision;
  bool review_needed = false;
  friend bool operator==(const ResolvedFieldEntry&, const ResolvedFieldEntry&) = default;
};

// A field whose chosen value differs from the listing's.
struct ResolvedFieldSuggestion {
  std::string field_path;
  std::string current_value;
  std::string value;
  std::string source;
  std::optional<double> score;
  std::vector<std::string> reasons;
  std::optional<std::string> evidence_ref;
  std::optional<Json> confidence_formula_json;
  bool review_needed = false;
  friend bool operator==(const ResolvedFieldSuggestion&, const ResolvedFieldSuggestion&) = default;
};

// ---- copies to and from the stored snapshot ----

auto_fill::model::AutoFillPlanSnapshotCandidate snapshot_candidate_from_entry(const ResolvedFieldCandidate& candidate);
std::vector<auto_fill::model::AutoFillPlanSnapshotCandidate> snapshot_candidates_from_entry(
    std::span<const ResolvedFieldCandidate> candidates);
auto_fill::model::AutoFillPlanSnapshotField snapshot_field_from_entry(const ResolvedFieldEntry& entry);
std::vector<auto_fill::model::AutoFillPlanSnapshotField> snapshot_fields_from_entries(
    std::span<const ResolvedFieldEntry> entries);

ResolvedFieldCandidate entry_candidate_from_snapshot(const auto_fill::model::AutoFillPlanSnapshotCandidate& candidate);
ResolvedFieldEntry entry_from_snapshot_field(const auto_fill::model::AutoFillPlanSnapshotField& field);
std::vector<ResolvedFieldEntry> entries_from_snapshot_fields(
    std::span<const auto_fill::model::AutoFillPlanSnapshotField> fields);

// A deep copy of an entry list, same order (the proposed plan works on its own).
std::vector<ResolvedFieldEntry> clone_resolved_field_entries(std::span<const ResolvedFieldEntry> entries);

}  // namespace kerbonix::resolution::inputs

namespace kerbonix::records {

template <>
inline constexpr auto kFields<resolution::inputs::ResolvedFieldDecision> = fields(
    "ResolvedFieldDecision", field("value", &resolution::inputs::ResolvedFieldDecision::value),
    field("source", &resolution::inputs::ResolvedFieldDecision::source),
    field("score", &resolution::inputs::ResolvedFieldDecision::score),
    field("reasons", &resolution::inputs::ResolvedFieldDecision::reasons),
    field("evidence_ref", &resolution::inputs::ResolvedFieldDecision::evidence_ref),
    field("confidence_formula_json", &resolution::inputs::ResolvedFieldDecision::confidence_formula_json));

template <>
inline constexpr auto kFields<resolution::inputs::ResolvedFieldCandidate> = fields(
    "ResolvedFieldCandidate", field("value", &resolution::inputs::ResolvedFieldCandidate::value),
    field("source", &resolution::inputs::ResolvedFieldCandidate::source),
    field("score", &resolution::inputs::ResolvedFieldCandidate::score),
    field("reasons", &resolution::inputs::ResolvedFieldCandidate::reasons),
    field("evidence_ref", &resolution::inputs::ResolvedFieldCandidate::evidence_ref),
    field("confidence_formula_json", &resolution::inputs::ResolvedFieldCandidate::confidence_formula_json),
    field("support_count", &resolution::inputs::ResolvedFieldCandidate::support_count),
    field("source_result_count", &resolution::inputs::ResolvedFieldCandidate::source_result_count),
    field("result_id", &resolution::inputs::ResolvedFieldCandidate::result_id));

template <>
inline constexpr auto kFields<resolution::inputs::ResolvedFieldEntry> =
    fields("ResolvedFieldEntry", field("field_path", &resolution::inputs::ResolvedFieldEntry::field_path),
           field("current_value", &resolution::inputs::ResolvedFieldEntry::current_value),
           field("candidates", &resolution::inputs::ResolvedFieldEntry::candidates),
           field("decision", &resolution::inputs::ResolvedFieldEntry::decision),
           field("review_needed", &resolution::inputs::ResolvedFieldEntry::review_needed));

template <>
inline constexpr auto kFields<resolution::inputs::ResolvedFieldSuggestion> = fields(
    "ResolvedFieldSuggestion", field("field_path", &resolution::inputs::ResolvedFieldSuggestion::field_path),
    field("current_value", &resolution::inputs::ResolvedFieldSuggestion::current_value),
    field("value", &resolution::inputs::ResolvedFieldSuggestion::value),
    field("source", &resolution::inputs::ResolvedFieldSuggestion::source),
    field("score", &resolution::inputs::ResolvedFieldSuggestion::score),
    field("reasons", &resolution::inputs::ResolvedFieldSuggestion::reasons),
    field("evidence_ref", &resolution::inputs::ResolvedFieldSuggestion::evidence_ref),
    field("confidence_formula_json", &resolution::inputs::ResolvedFieldSuggestion::confidence_formula_json),
    field("review_needed", &resolution::inputs::ResolvedFieldSuggestion::review_needed));

}  // namespace kerbonix::records
