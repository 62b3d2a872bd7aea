#pragma once
// List conversions between the stages of an Auto Fill plan: the match forms
// of value texts, and the planner's candidate views back into snapshot
// candidates. (The field rows with their value rows are collected beside
// the field merge.)

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "auto_fill/model/plan_snapshot_records.hpp"
#include "core/json.hpp"
#include "auto_fill/inputs/value_rows.hpp"

namespace kerbonix::auto_fill::inputs {

// The match forms (`field_value_key`) of the texts; texts without one are left out.
std::set<std::string> collect_value_match_forms(std::span<const std::string> values);

// The (value, source) texts a candidate stands for, shared by the planner's
// views of it.
struct AutoFillValueSource {
  std::string value;
  std::string source;
};

// The planner's view of one candidate.
struct AutoFillCandidateView {
  std::shared_ptr<const AutoFillValueSource> value_source;
  std::optional<double> score;
  std::optional<std::uint64_t> support_count;
  std::optional<std::uint64_t> source_result_count;
  std::vector<std::string> reasons;
  std::optional<std::string> evidence_ref;
  std::optional<std::string> result_id;
  std::optional<Json> confidence_formula_json;
};

// Appends one snapshot candidate per view, in view order, every member copied.
void append_snapshot_candidates(std::span<const AutoFillCandidateView> views,
                                std::vector<auto_fill::model::AutoFillPlanSnapshotCandidate>& out);

}  // namespace kerbonix::auto_fill::inputs
