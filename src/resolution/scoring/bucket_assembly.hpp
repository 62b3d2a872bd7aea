#pragma once
// Groups the values that sources propose for one field into buckets of values
// that match, finds the bucket of the value under assessment and says how well
// the sources back it. The pairwise value comparison of a field is paid once
// (dedupe_field_value_entries) and reused by every assessed value of the field.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "resolution/scoring/tuning.hpp"
#include "resolution/scoring/value_entries.hpp"

namespace kerbonix::resolution::scoring {

// The distinct entries of a field with the match matrix of their values.
struct FieldValueEntries {
  std::vector<ValueEntry> entries;                           // candidate order, none current
  std::unordered_map<std::string, std::size_t> value_index;  // exact value text -> matrix position
  std::vector<std::vector<bool>> match_matrix;               // [i][j]: bucket_values_match(value i, value j)
};

struct ValueBucketAssessment {
  std::string status;  // "supported", "single_source" or "base"
  std::string reason;
  std::vector<std::string> supporting_sources;  // labels of the other families in the selected bucket
  std::optional<std::string> compared_source;
  std::optional<std::string> compared_value;
  std::optional<Json> source_values;
  std::optional<Json> score_breakdown;
  double bucket_percent = 0;
  std::uint64_t agreeing_family_count = 1;
  std::uint64_t corroborating_family_count = 0;  // the field source count
};

// Whether two values of the field belong in one bucket: equal for the field, or
// (not for identifiers) close enough by word overlap for descriptions, the
// high-priority texts and country.
bool bucket_values_match(std::string_view field_key, std::string_view a, std::string_view b, double threshold);

// The matrix cell when both values are among the field's entries, else computed.
bool cached_bucket_values_match(const FieldValueEntries& entries, std::string_view field_key, std::string_view a,
                                std::string_view b, double threshold);

// Adds the description's tokens: pieces of ASCII letters and digits, at least 4
// bytes, holding a digit, lower-cased ("rtx3080", "1999").
void collect_description_tokens(std::string_view text, std::set<std::string>& tokens);

FieldValueEntries dedupe_field_value_entries(std::string_view field_key,
                                             const std::vector<FieldValueCandidate>& candidates,
                                             const ResolverTuning& tuning);

ValueBucketAssessment assemble_value_buckets(std::string_view field_key, const FieldValueCandidate& assessed,
                                             const ResolverTuning& tuning, bool include_score_breakdown,
                                             bool include_source_values, const FieldValueEntries& entries);

}  // namespace kerbonix::resolution::scoring
