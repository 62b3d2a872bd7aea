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
#include "sources/pipeline/source_records.hpp"

namespace kerbonix::analysis {

inline constexpr std::string_view kKerboAiCandidateReason = "KerboAI found this value";

sources::pipeline::SourceResultSnapshot build_kerboai_source_result(const Json& request_payload,
                                                                  const kerboai::AnalyzeResponse& answer,
                                                                  const kerboai::ValueMap& product_detail_values,
                                                                  const kerboai::ValueMap& item_specific_values,
                                                                  const std::string& idempotency_key,
                                                                  const std::string& updated_at);

// Lower-cased ids of the previous automation selections whose evidence is the
// same in both snapshots.
std::set<std::string> unchanged_evidence_candidate_ids(const sources::pipeline::SourceResultSnapshot& previous,
                                                       const sources::pipeline::SourceResultSnapshot& next);
sources::pipeline::SourceSelection carry_selection(const sources::pipeline::SourceSelection& selection,
                                                 const std::set<std::string>& unchanged_ids);
// The new snapshot takes the previous selections.
void carry_source_selections(const sources::pipeline::SourceResultSnapshot& previous,
                             sources::pipeline::SourceResultSnapshot& next);

}  // namespace kerbonix::analysis
