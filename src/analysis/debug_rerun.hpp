#pragma once
// A KerboAI request sent again with a payload the caller supplies, for
// diagnosis: the answer is treated like a real run's, stored and finalised as
// the listing's KerboAI source result. Mode "kerboai" reruns the primary
// analysis; mode "specifics" an item-specifics request.

#include <optional>
#include <string>
#include <string_view>

#include "core/listing_id.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "kerboai/analysis_records.hpp"
#include "services/app_state.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::analysis {

inline constexpr std::string_view kInvalidRerunModeMessage = "Invalid mode. Use 'kerboai' or 'specifics'.";
inline constexpr std::string_view kPayloadNotObjectMessage = "Request payload must be a JSON object.";

enum class RerunMode { kerboai, specifics };

// Trimmed and ASCII lower-cased: "kerboai", "primary", "call1"; "specifics",
// "secondary", "item_specifics", "call2", "ai".
std::optional<RerunMode> parse_rerun_mode(std::string_view mode);

// The request digest, ":rerun:" and the request time in epoch milliseconds.
std::string debug_rerun_key(std::string_view request_digest, std::int64_t request_ms);

Result<kerboai::AnalyzeResponse> rerun_ai_debug_payload(const AppState& state, platform::AppHandle& app,
                                                        const ListingId& listing_id, std::string_view mode,
                                                        const Json& request_payload);

}  // namespace kerbonix::analysis
