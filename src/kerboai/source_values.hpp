#pragma once
// The field values a KerboAI answer offers the listing as its source result:
// title, description, every product detail and item specific, each with the
// answer's own confidence where it gave one, best first.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "kerboai/analysis_records.hpp"
#include "kerboai/analysis_values.hpp"

namespace kerbonix::kerboai {

inline constexpr std::size_t kMaxKerboAiCandidates = 64;

struct KerboAiFieldCandidate {
  std::string field_path;  // "title", "description", "product_details.X", "item_specifics.X"
  std::string value;
  std::optional<double> score;  // 0 to 100

  bool operator==(const KerboAiFieldCandidate&) const = default;
};

// Every number in a (nested) confidence object under its dotted path; values in
// (0, 1] read as fractions, all clamped to 0..100.
std::map<std::string, double> collect_confidence_scores(const Json& confidence);

// The higher score first; an absent score (or one that is not a number)
// counts as 0.
bool kerboai_candidate_before(const KerboAiFieldCandidate& a, const KerboAiFieldCandidate& b);

// The answer's field values (none without data): at most 64 in path order,
// then ordered by score, highest first (stable).
std::vector<KerboAiFieldCandidate> kerboai_field_candidates(const AnalyzeResponse& answer,
                                                            const ValueMap& product_detail_values,
                                                            const ValueMap& item_specific_values);

// Field path -> value of the candidates whose path and value have content.
std::map<std::string, std::string> candidate_field_values(const std::vector<KerboAiFieldCandidate>& candidates);

}  // namespace kerbonix::kerboai
