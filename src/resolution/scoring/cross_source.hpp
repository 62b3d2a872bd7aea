#pragma once
// Checks one proposed value of a field against everything else known about the
// listing: the field's other values and the stored data of every source. Raises
// or keeps the bucket status, lowers the score when sources contradict the value
// in ways that matter (another identifier, brand or category, an unrelated
// title, a different kind of item), and says why in one sentence.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "resolution/scoring/bucket_assembly.hpp"
#include "resolution/scoring/field_candidates.hpp"
#include "resolution/scoring/item_type.hpp"
#include "resolution/scoring/panel_comparison.hpp"
#include "resolution/scoring/tuning.hpp"

namespace kerbonix::resolution::scoring {

struct CrossSourceAssessment {
  std::optional<std::uint64_t> support_count;
  std::optional<std::uint64_t> source_result_count;
  std::string label;
  std::string source;
  std::string value;
  std::string status;  // single_source, supported, base, aligned or conflict
  std::string reason;
  std::vector<std::string> supporting_sources;
  std::vector<std::string> reasons;
  std::optional<std::string> compared_source;
  std::optional<std::string> compared_value;
  std::optional<std::string> evidence_ref;
  std::optional<std::string> source_updated_at;
  std::optional<std::string> result_id;
  std::optional<Json> score_breakdown;
  std::optional<Json> source_values;
  double score = 0;
  double weight = 1;
  std::uint64_t agreeing_family_count = 1;
  std::uint64_t corroborating_family_count = 0;
};

// The context's stored sources that hold any value, in the order their records
// are gathered, each with its comparison_source_field_values. They depend only
// on the context, so a run builds them once rather than for every field of
// every candidate.
StoredSourceRecords build_stored_source_records(const SourcePanelComparison& context);

// What the caller already knows about the assessed value.
struct CrossSourceOptions {
  std::optional<std::size_t> skip_index;   // the assessed value's own place among the comparison candidates
  std::optional<std::string> match_value;  // how the value's own source found the item
  std::optional<ItemTypeProfile> profile;  // the assessed source's profile
  bool include_score_breakdown = false;
  bool include_source_values = false;
  const FieldValueEntries* value_entries = nullptr;  // the field's entries; built from the raw values when null
  // The context's stored sources; built from the context when null.
  const StoredSourceRecords* stored_sources = nullptr;
};

CrossSourceAssessment assess_cross_source_agreement(const SourcePanelComparison& context, std::string_view field_key,
                                                    const FieldValueCandidate& candidate,
                                                    const std::vector<FieldValueCandidate>& comparison_candidates,
                                                    const std::vector<FieldValueCandidate>& raw_values,
                                                    const ResolverTuning& tuning, const CrossSourceOptions& options);

// One assessment per candidate, in candidate order, each against all the others.
// The field's entries are built once when none are given.
std::vector<CrossSourceAssessment> assess_all_field_values(const SourcePanelComparison& context,
                                                           std::string_view field_key,
                                                           const std::vector<FieldValueCandidate>& candidates,
                                                           const ResolverTuning& tuning, bool include_score_breakdown,
                                                           bool include_source_values,
                                                           const FieldValueEntries* value_entries);

}  // namespace kerbonix::resolution::scoring
