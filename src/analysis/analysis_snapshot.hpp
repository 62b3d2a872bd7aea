#pragma once
// A KerboAI answer as the listing's KerboAI source result: its field values as
// candidates (best first) with one evidence entry listing them all; and the
// carrying of the stored selections into a follow-up run's result, keeping an
// automation score only where the evidence behind it did not change. Pure.

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "kerboai/analysis_records.hpp"
#include "kerboai/analysis_values.hpp"
#include "source_pipeline/source_records.hpp"

namespace kerbonix::analysis {

inline constexpr std::string_view kKerboAiCandidateReason = "KerboAI found this value";

source_pipeline::SourceResultSnapshot build_kerboai_source_result(const Json& request_payload,
                                                                  const kerboai::AnalyzeResponse& answer,
                                                                  const kerboai::ValueMap& product_detail_values,
                                                                  const kerboai::ValueMap& item_specific_values,
                                                                  const std::string& idempotency_key,
                                                                  const std::string& updated_at);

using EvidencePairs = std::vector<std::pair<std::string, std::string>>;

// The sorted (field, value) lists of the evidence entries of one candidate id
// (compared without regard to ASCII case), themselves sorted.
std::vector<EvidencePairs> candidate_evidence_lists(const source_pipeline::SourceResultSnapshot& snapshot,
                                                    std::string_view candidate_id);
// Lower-cased ids of the previous automation selections whose evidence is the
// same in both snapshots.
std::set<std::string> unchanged_evidence_candidate_ids(const source_pipeline::SourceResultSnapshot& previous,
                                                       const source_pipeline::SourceResultSnapshot& next);
source_pipeline::SourceSelection carry_selection(const source_pipeline::SourceSelection& selection,
                                                 const std::set<std::string>& unchanged_ids);
// The new snapshot takes the previous selections.
void carry_source_selections(const source_pipeline::SourceResultSnapshot& previous,
                             source_pipeline::SourceResultSnapshot& next);

}  // namespace kerbonix::analysis
