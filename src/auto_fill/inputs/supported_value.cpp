/*
 * Decides which of a field's values has enough sources behind it. A cursor yields the value groups
 * one by one with their support and score adjusted, and the choice over such entries takes the
 * first that passes the policy's support rule. Thresholds never drop below 1, so a value without
 * sources cannot pass by count.
 */
#include "auto_fill/inputs/supported_value.hpp"

#include <algorithm>
#include <cmath>

#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::auto_fill::inputs {

namespace {

bool meets_support_rule(const FieldValueRow& entry, const auto_fill::model::AutoFillPolicy& policy) {
  const std::uint64_t threshold = is_used_source_result(entry.candidate)
                                      ? used_result_support_threshold(policy)
                                      : default_support_threshold(policy);
  const std::uint64_t sources = entry.support.supporting_source_count;
  switch (policy.support_kind) {
    case auto_fill::model::AutoFillSupportKind::agreeing_sources:
      return sources >= threshold;
    // With a threshold of 3, one source that holds the value in two results passes, while two
    // sources with one result each do not.
    case auto_fill::model::AutoFillSupportKind::matching_results:
      // One source that found the value in several of its results counts too.
      return sources >= threshold || entry.support.max_source_support > 1;
    // The threshold plays no part here, so a consensus figure of 3 still lets a single source
    // through.
    case auto_fill::model::AutoFillSupportKind::one_source:
      return sources >= 1;
  }
  return false;
}

}  // namespace

std::set<std::string> collect_known_source_values(std::span<const auto_fill::model::AutoFillPlanSnapshotCandidate> candidates,
                                                  bool multi_value) {
  std::set<std::string> values;
  for (const auto& candidate : candidates) {
    if (!sources::pipeline::is_source_family_key(candidate.source)) continue;
    if (sources::pipeline::source_family_key(candidate.source).empty()) continue;
    for (std::string_view piece : split_multi_value_text(candidate.value, multi_value)) {
      if (!piece.empty()) values.emplace(piece);
    }
  }
  return values;
}

std::uint64_t default_support_threshold(const auto_fill::model::AutoFillPolicy& policy) {
  return policy.consensus_min_support ? std::max<std::uint64_t>(*policy.consensus_min_support, 1) : 1;
}

std::uint64_t used_result_support_threshold(const auto_fill::model::AutoFillPolicy& policy) {
  return std::max<std::uint64_t>(policy.min_sources, 1);
}

std::optional<FieldValueRow> next_value_support_entry(ValueSupportCursor& cursor) {
  if (cursor.next >= cursor.groups.size()) return std::nullopt;
  // A copy, so the adjustments below leave the caller's groups as they were.
  FieldValueRow entry = cursor.groups[cursor.next++];
  // Only ever raises the count: with a preferred support of 4, a count of 2 becomes 4 and a count
  // of 5 stays.
  if (cursor.preferred_value_key && *cursor.preferred_value_key == entry.value_key) {
    entry.support.supporting_source_count =
        std::max(entry.support.supporting_source_count, cursor.preferred_support);
  }
  // The value is only as sure as the weakest source behind it.
  std::optional<double> lowest;
  for (const auto& candidate : cursor.candidates) {
    // A NaN taken first would stick, since std::min keeps its first argument when the comparison
    // is false.
    if (!candidate.score || std::isnan(*candidate.score)) continue;
    if (!sources::pipeline::is_source_family_key(candidate.source)) continue;
    if (!resolution::inputs::value_token_set(candidate.value, cursor.multi_value).contains(entry.value_key)) continue;
    lowest = lowest ? std::min(*lowest, *candidate.score) : *candidate.score;
  }
  // Without a scored family candidate behind the value, the group's own score stays.
  if (lowest) entry.candidate.score = lowest;
  return entry;
}

std::optional<auto_fill::model::AutoFillPlanSnapshotCandidate> choose_supported_candidate(
    std::span<const FieldValueRow> entries, const auto_fill::model::AutoFillPolicy& policy) {
  if (entries.empty()) return std::nullopt;
  // Order wins over strength: with a threshold of 2 and counts 1, 3, 5, the second entry is taken.
  for (const auto& entry : entries) {
    if (meets_support_rule(entry, policy)) return entry.candidate;
  }
  return entries.front().candidate;
}

}  // namespace kerbonix::auto_fill::inputs
