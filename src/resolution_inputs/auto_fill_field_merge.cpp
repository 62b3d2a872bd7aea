/*
 * Combines fields whose paths are spellings of the same key into one and returns them sorted by
 * key. The first spelling met becomes the base, and each later one is folded into it in input
 * order, so its path survives and it wins ties. Sorting happens on indices, and the fields are
 * moved once at the end.
 */
#include "resolution_inputs/auto_fill_field_merge.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <unordered_map>

#include "core/utf8_text.hpp"
#include "resolution_inputs/auto_fill_values.hpp"

namespace kerbonix::resolution_inputs {

void fold_auto_fill_field(auto_fill::AutoFillPlanSnapshotField& earlier,
                          const auto_fill::AutoFillPlanSnapshotField& later) {
  if (trim_unicode_whitespace(earlier.current_value).empty() && !trim_unicode_whitespace(later.current_value).empty()) {
    earlier.current_value = later.current_value;
  }
  // Both decisions join the candidates before one can be replaced, so the losing decision remains
  // available as a candidate.
  if (earlier.decision) push_unique_auto_fill_candidate(earlier.candidates, *earlier.decision);
  if (later.decision) {
    push_unique_auto_fill_candidate(earlier.candidates, *later.decision);
    // A missing score counts as 0 and the comparison is strict: 0.8 replaces 0.6, but an equal
    // score keeps the earlier decision.
    if (!earlier.decision || later.decision->score.value_or(0.0) > earlier.decision->score.value_or(0.0)) {
      earlier.decision = later.decision;
    }
  }
  earlier.candidates.insert(earlier.candidates.end(), later.candidates.begin(), later.candidates.end());
  earlier.review_needed = earlier.review_needed || later.review_needed;
}

std::vector<auto_fill::AutoFillPlanSnapshotField> merge_auto_fill_field_spellings(
    const std::vector<auto_fill::AutoFillPlanSnapshotField>& fields) {
  std::vector<auto_fill::AutoFillPlanSnapshotField> merged;
  std::unordered_map<std::string, std::size_t> position_of_key;
  for (const auto& field : fields) {
    // A path without a key stands for itself, so such fields merge only when that text matches
    // exactly.
    std::string key = auto_fill_field_key(field.field_path).value_or(field.field_path);
    // Stores the index the field will have once pushed. An index stays valid when merged
    // reallocates, where a pointer would not.
    const auto [slot, inserted] = position_of_key.try_emplace(std::move(key), merged.size());
    if (inserted) {
      merged.push_back(field);
    } else {
      fold_auto_fill_field(merged[slot->second], field);
    }
  }
  const auto keys = index_field_keys(merged, 0);
  std::vector<std::size_t> order(merged.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // std::ranges::sort is not stable, so the position settles equal keys and keeps the order
  // repeatable.
  std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
    if (keys[a].key != keys[b].key) return keys[a].key < keys[b].key;
    return keys[a].position < keys[b].position;
  });
  std::vector<auto_fill::AutoFillPlanSnapshotField> ordered;
  ordered.reserve(merged.size());
  // The order holds each index once, so no field is moved from twice.
  for (std::size_t i : order) ordered.push_back(std::move(merged[i]));
  return ordered;
}

}  // namespace kerbonix::resolution_inputs
