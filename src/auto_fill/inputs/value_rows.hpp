#pragma once
// The distinct values a proposed field offers Auto Fill: its candidates folded
// by value (spelling and punctuation variants count as one; a tag item
// specific contributes each comma-separated value), each with its best
// candidate and its source support, best supported first.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "auto_fill/model/plan_snapshot_records.hpp"
#include "resolution/inputs/value_support.hpp"

namespace kerbonix::auto_fill::inputs {

// The reason a candidate carries when it came from a source result the user
// put to use; such values are held to the lower support of used results.
inline constexpr std::string_view kUsedSourceResultReason = "Used source result";

bool is_used_source_result(const auto_fill::model::AutoFillPlanSnapshotCandidate& candidate);


// An item-specific path ("item_specifics." exactly, then a name) whose
// canonical key is one of the template's tag keys.
bool is_tag_item_specific_path(std::string_view field_path, const std::set<std::string>& tag_keys);

// What the planner already knows of one field's support: a value key and the
// largest single-source support seen for it.
struct FieldCandidateInfo {
  std::string value_key;
  std::uint64_t max_source_support = 0;
};

// One piece of a value as a candidate of a known outside source proposed it.
struct ValueUsageEntry {
  std::string piece;
  std::string family;  // source family key
  std::optional<std::string> result_id;
  std::optional<double> score;
  friend bool operator==(const ValueUsageEntry&, const ValueUsageEntry&) = default;
};

struct FieldValueRow {
  // `value` is the value's representative text: the spelling most sources
  // used, else the best candidate's own piece.
  auto_fill::model::AutoFillPlanSnapshotCandidate candidate;
  resolution::inputs::ValueSourceSupport support;
  std::string value_key;
  std::vector<ValueUsageEntry> usage;  // in the order met
  friend bool operator==(const FieldValueRow&, const FieldValueRow&) = default;
};

// The spelling that stands for a value: the usage pieces grouped by their
// white-space-collapsed text; the group used by the most source families (then
// the most entries, then the byte-smallest text) replaces `fallback` when at
// least two families used it and more than used `fallback`'s own spelling.
std::string representative_value_text(std::span<const ValueUsageEntry> usage, std::string_view fallback);

// The values of a field's text: its trimmed comma-separated pieces (blank ones
// left out) when multi-valued, else the whole text trimmed.
std::vector<std::string_view> split_multi_value_text(std::string_view value, bool multi_value);

// Full Unicode lower case, then only the ASCII letters and digits
// ("SONY/PS 5" gives "sonyps5"); empty when there are none.
std::string field_value_key(std::string_view piece);

// Row a before row b: more supporting sources, more total support, a row
// with complete result counts before one without, between two such rows the
// larger support per result (cross-multiplied, never divided), the higher
// best score (absent or not finite as minus infinity), then the smaller key.
bool field_value_row_before(const FieldValueRow& a, const FieldValueRow& b);

// One row per distinct value key, best supported first; a total order that
// ends on the key.
std::vector<FieldValueRow> build_field_value_rows(const auto_fill::model::AutoFillPlanSnapshotField& field, bool multi_value,
                                                  const std::optional<FieldCandidateInfo>& info);

}  // namespace kerbonix::auto_fill::inputs
