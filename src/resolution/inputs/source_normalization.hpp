/*
 * Carries the outcome of key normalisation in plain value types on two levels: a report with
 * totals, and under it a summary for each source. The summaries add the key samples and the drop
 * counts by reason, which the totals leave out. The second half of the header describes the same
 * types to the records code by specialising kFields, pairing a text name with a member pointer. A
 * struct and its field list stand apart and must be changed together. Nothing here counts or
 * limits; the code that fills the records keeps figures and samples consistent.
 */
#pragma once
// What normalising the stored source evidence did to its field keys: counts
// per source and over all sources, and small samples of the keys renamed and
// dropped. The evidence loader builds it; Auto Fill sends it with its plan.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "records/fields.hpp"

namespace kerbonix::resolution::inputs {

// The most keys kept in each sample.
inline constexpr std::size_t kNormalizationSampleLimit = 8;

// Both spellings are owned strings, so a sample does not depend on the evidence it was taken from.
// Equality is exact, case included.
struct RenamedKeySample {
  std::string from;
  std::string to;
  friend bool operator==(const RenamedKeySample&, const RenamedKeySample&) = default;
};

// A sample list may stop at the limit, so it cannot tell how often a reason occurred;
// DropReasonCount holds that figure.
struct DroppedKeySample {
  std::string key;
  std::string reason;
  friend bool operator==(const DroppedKeySample&, const DroppedKeySample&) = default;
};

struct DropReasonCount {
  std::string reason;
  // Starts at zero, so a new entry can be incremented straight away.
  std::uint64_t count = 0;
  friend bool operator==(const DropReasonCount&, const DropReasonCount&) = default;
};

// The evidence counts of one source.
struct SourceNormalizationSummary {
  std::string source;
  std::uint64_t source_evidence_count = 0;
  // The counts are unsigned: subtracting a larger one from a smaller one wraps round instead of
  // going negative.
  std::uint64_t input_field_count = 0;
  std::uint64_t output_field_count = 0;
  std::uint64_t renamed_field_count = 0;
  std::uint64_t collapsed_field_count = 0;
  std::uint64_t dropped_field_count = 0;
  // The vectors do not enforce kNormalizationSampleLimit; the code that appends must stop at it.
  // With 20 renamed fields, renamed_field_count is 20 while renamed_key_sample should hold no more
  // than 8.
  std::vector<std::string> raw_key_sample;
  std::vector<std::string> output_key_sample;
  std::vector<RenamedKeySample> renamed_key_sample;
  std::vector<DroppedKeySample> dropped_key_sample;
  // The order matters to the defaulted equality, which compares vectors element by element: the
  // same reasons in another order would make two summaries differ.
  std::vector<DropReasonCount> drop_reason_counts;  // ascending by reason
  friend bool operator==(const SourceNormalizationSummary&, const SourceNormalizationSummary&) = default;
};

// How much source evidence stood behind a resolution, and what became of its keys.
struct SourceNormalizationReport {
  // These totals are stored, not computed from source_summaries, so a change on one level has to
  // be carried to the other.
  std::uint64_t source_evidence_count = 0;
  std::uint64_t input_field_count = 0;
  std::uint64_t output_field_count = 0;
  std::uint64_t renamed_field_count = 0;
  std::uint64_t collapsed_field_count = 0;
  std::uint64_t dropped_field_count = 0;
  std::vector<SourceNormalizationSummary> source_summaries;  // one per source, ascending
  friend bool operator==(const SourceNormalizationReport&, const SourceNormalizationReport&) = default;
};

}  // namespace kerbonix::resolution::inputs

namespace kerbonix::records {

// Specialised inside kerbonix::records, the namespace of the primary template, and inline so that
// several translation units can include this header.
template <>
inline constexpr auto kFields<resolution::inputs::RenamedKeySample> =
    fields("RenamedKeySample", field("from", &resolution::inputs::RenamedKeySample::from),
           field("to", &resolution::inputs::RenamedKeySample::to));

template <>
inline constexpr auto kFields<resolution::inputs::DroppedKeySample> =
    fields("DroppedKeySample", field("key", &resolution::inputs::DroppedKeySample::key),
           field("reason", &resolution::inputs::DroppedKeySample::reason));

template <>
inline constexpr auto kFields<resolution::inputs::DropReasonCount> =
    fields("DropReasonCount", field("reason", &resolution::inputs::DropReasonCount::reason),
           field("count", &resolution::inputs::DropReasonCount::count));

// A member added to the struct but not listed here still compiles, and code that walks kFields
// would not see it.
template <>
inline constexpr auto kFields<resolution::inputs::SourceNormalizationSummary> = fields(
    "SourceNormalizationSummary", field("source", &resolution::inputs::SourceNormalizationSummary::source),
    field("source_evidence_count", &resolution::inputs::SourceNormalizationSummary::source_evidence_count),
    field("input_field_count", &resolution::inputs::SourceNormalizationSummary::input_field_count),
    field("output_field_count", &resolution::inputs::SourceNormalizationSummary::output_field_count),
    field("renamed_field_count", &resolution::inputs::SourceNormalizationSummary::renamed_field_count),
    field("collapsed_field_count", &resolution::inputs::SourceNormalizationSummary::collapsed_field_count),
    field("dropped_field_count", &resolution::inputs::SourceNormalizationSummary::dropped_field_count),
    field("raw_key_sample", &resolution::inputs::SourceNormalizationSummary::raw_key_sample),
    field("output_key_sample", &resolution::inputs::SourceNormalizationSummary::output_key_sample),
    field("renamed_key_sample", &resolution::inputs::SourceNormalizationSummary::renamed_key_sample),
    field("dropped_key_sample", &resolution::inputs::SourceNormalizationSummary::dropped_key_sample),
    field("drop_reason_counts", &resolution::inputs::SourceNormalizationSummary::drop_reason_counts));

// The element type of source_summaries has its own list above, so the field lists nest as the
// records do.
template <>
inline constexpr auto kFields<resolution::inputs::SourceNormalizationReport> = fields(
    "SourceNormalizationReport",
    field("source_evidence_count", &resolution::inputs::SourceNormalizationReport::source_evidence_count),
    field("input_field_count", &resolution::inputs::SourceNormalizationReport::input_field_count),
    field("output_field_count", &resolution::inputs::SourceNormalizationReport::output_field_count),
    field("renamed_field_count", &resolution::inputs::SourceNormalizationReport::renamed_field_count),
    field("collapsed_field_count", &resolution::inputs::SourceNormalizationReport::collapsed_field_count),
    field("dropped_field_count", &resolution::inputs::SourceNormalizationReport::dropped_field_count),
    field("source_summaries", &resolution::inputs::SourceNormalizationReport::source_summaries));

}  // namespace kerbonix::records
