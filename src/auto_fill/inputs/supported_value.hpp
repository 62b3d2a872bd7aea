#pragma once
// Which value of a field Auto Fill may take under the rules' support
// requirement, and which values outside sources offered at all.

#include <optional>
#include <set>
#include <span>
#include <string>

#include "auto_fill/model/plan_snapshot_records.hpp"
#include "auto_fill/model/policy.hpp"
#include "auto_fill/inputs/value_rows.hpp"

namespace kerbonix::auto_fill::inputs {


// The values (trimmed, each piece of a multi-valued field on its own, blanks
// left out) proposed by candidates of a known outside source family.
std::set<std::string> collect_known_source_values(std::span<const auto_fill::model::AutoFillPlanSnapshotCandidate> candidates,
                                                  bool multi_value);

// The support needed by a value: the consensus figure (at least 1) when the
// rules have one, else 1.
std::uint64_t default_support_threshold(const auto_fill::model::AutoFillPolicy& policy);
// The support needed by a value from a used source result: the minimum number
// of sources, at least 1.
std::uint64_t used_result_support_threshold(const auto_fill::model::AutoFillPolicy& policy);

// Walks a field's value groups in their order. With a preferred group (the
// value key of a title or description that other fields corroborate) that
// group's source count is raised to at least the preferred count.
struct ValueSupportCursor {
  std::span<const FieldValueRow> groups;
  std::span<const auto_fill::model::AutoFillPlanSnapshotCandidate> candidates;  // the field's candidate rows
  bool multi_value = false;
  std::optional<std::string> preferred_value_key;
  std::uint64_t preferred_support = 0;
  std::size_t next = 0;
};

// The next value-support entry: the group's candidate with its score replaced
// by the lowest score behind the value, its support and its key; none once
// the groups are exhausted.
std::optional<FieldValueRow> next_value_support_entry(ValueSupportCursor& cursor);

// The first value whose support meets the rules; when none does, the first
// value all the same (the caller runs its own support test to tell the two
// apart); none only for no values.
std::optional<auto_fill::model::AutoFillPlanSnapshotCandidate> choose_supported_candidate(
    std::span<const FieldValueRow> entries, const auto_fill::model::AutoFillPolicy& policy);

}  // namespace kerbonix::auto_fill::inputs
