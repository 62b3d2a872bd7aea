#pragma once
// The sentences a user sees when a KerboAI exchange goes wrong.

#include <string>
#include <string_view>

#include "kerboai/analysis_records.hpp"

namespace kerbonix::kerboai {

// Said whenever an exchange failed without costing the user anything.
inline constexpr std::string_view kKerboAiTroubleMessage =
    "KerboAI is having trouble right now. You weren't charged. Try again in a few minutes.";

// The message for an error status of an analysis request and its body text.
std::string describe_ai_error_response(long status, std::string_view body);

// An unsuccessful analysis leads its notes with the trouble text (blank notes
// and repeats of it dropped); a successful one is returned as it is.
AnalyzeResponse apply_ai_success_note(AnalyzeResponse response);

}  // namespace kerbonix::kerboai
