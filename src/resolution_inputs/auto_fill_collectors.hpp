#pragma once
// The list conversions between the stages of an Auto Fill plan: field rows
// with their value rows, the match forms of value texts, and the planner's
// candidate views back into snapshot candidates. Each keeps its input order.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "auto_fill/plan_snapshot_records.hpp"
#include "core/json.hpp"
#include "resolution_inputs/auto_fill_value_rows.hpp"

namespace kerbonix::resolution_inputs {

// The category's classification of an item-specific key (its canonical form).
using ItemSpecificKindOf = std::function<std::uint8_t(std::string_view canonical_key)>;

// 0 unless the trimmed path begins with "item_specifics." exactly (letter case
// counts) and the rest has a canonical key; else that key's classification.
std::uint8_t item_specific_field_kind(std::string_view field_path, const ItemSpecificKindOf& kind_of);

// Builds one field's value rows from the field, its item-specific kind and
// what the planner knows of the field already.
using FieldValueRowsBuilder = std::function<std::vector<FieldValueRow>(
    const auto_fill::AutoFillPlanSnapshotField&, std::uint8_t kind, const std::optional<FieldCandidateInfo>&)>;

struct AutoFillFieldWithValueRows {
  const auto_fill::AutoFillPlanSnapshotField* field = nullptr;  // into the caller's list
  std::vector<FieldValueRow> value_rows;
  std::uint8_t item_specific_kind = 0;
};

// One output per field, in field order. The planner's map is keyed by the
// trimmed, ASCII lower-cased field path.
std::vector<AutoFillFieldWithValueRows> collect_field_value_rows(
    std::span<const auto_fill::AutoFillPlanSnapshotField> fields,
    const std::map<std::string, FieldCandidateInfo>& known_by_path, const ItemSpecificKindOf& kind_of,
    const FieldValueRowsBuilder& build_rows);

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
                                std::vector<auto_fill::AutoFillPlanSnapshotCandidate>& out);

}  // namespace kerbonix::resolution_inputs
