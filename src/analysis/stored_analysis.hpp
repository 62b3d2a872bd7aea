#pragma once
// Reading back the KerboAI result a listing holds: the answer an analysis run
// returns when a later run took its place, and the stored source result that
// follow-up runs start from.

#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "kerboai/analysis_records.hpp"
#include "sources/pipeline/source_records.hpp"
#include "services/not_found.hpp"

namespace kerbonix::analysis {

inline constexpr std::string_view kStoredAnalysisUnavailableMessage = "Current KerboAI result is unavailable.";
inline constexpr std::string_view kUnreadableSavedEvidenceMessage =
    "Saved KerboAI evidence could not be read safely. Run KerboAI again, then retry item specifics.";

// The listing's KerboAI source result when its summary reads as an answer;
// else the item-specifics column, else the analysis column (either as the
// stored {"request", "response"} wrapper or a bare answer). Reads only.
Result<kerboai::AnalyzeResponse> load_stored_analysis(db::Pool& pool, std::string_view listing_id);

// The stored KerboAI source result as a record; none when there is none. A
// stored result that doesn't decode fails: a follow-up run must not build on
// evidence it can't read.
Result<std::optional<sources::pipeline::SourceResultSnapshot>> decode_stored_source_snapshot(
    const std::optional<sources::pipeline::SourceResultStateRow>& stored);

}  // namespace kerbonix::analysis
