#pragma once
// One KerboAI analysis of a listing's photos: the photos are shrunk, sent with
// the prompt and schema through the cloud (cache check, uploads, analysis),
// and the answer is stored on the listing and finalised as its KerboAI source
// result. The run is tracked in the listing's "kerboai" job and can be
// cancelled between its steps; a later run on the same listing takes its
// place, including its job row.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/listing_id.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "kerboai/analysis_records.hpp"
#include "kerboai/lot_items.hpp"
#include "kerboai/request_keys.hpp"
#include "services/app_state.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::analysis {

inline constexpr std::string_view kKerboAiJobType = "kerboai";
inline constexpr std::string_view kMissingPhotosMessage = "Listing has no photos to analyze.";

// The run's own task; answers the analysis (also an unsuccessful one) or the
// message the run ended with.
Result<kerboai::AnalyzeResponse> analyze_images(const AppState& state, platform::AppHandle& app,
                                                const ListingId& listing_id);

// A JSON object, or none when the text isn't one.
std::optional<Json> parse_json_object(std::string_view text);
// The keys of the schema's "item_specifics" object, as they stand.
std::vector<std::string> schema_item_specific_names(const Json& schema);
// The object's keys, trimmed, blank ones dropped.
std::vector<std::string> current_item_specific_names(const std::optional<Json>& current);
bool is_ebay_marketplace(std::string_view marketplace);
// The listing's own override when it has content, else the default.
kerboai::LotMode resolve_lot_mode(const std::optional<std::string>& listing_override,
                                  const std::optional<std::string>& default_mode);
// The raw lot list of an answer, each item cleaned; unusable items dropped.
std::vector<kerboai::AnalyzeLotItem> collect_found_lot_items(const kerboai::AnalyzeData& data);
// The lot lists the mode asks for, stored on the answer's data, and the mode's
// text; lists that came out empty are left absent.
void apply_lot_consolidation(kerboai::AnalyzeResponse& analysis, bool multi_item_detection, kerboai::LotMode mode,
                             std::size_t max_items);
// The sizes of the prepared files, saturating; an unreadable file adds 0.
std::uint64_t prepared_bytes(const std::vector<kerboai::PreparedAnalysisImage>& images);

}  // namespace kerbonix::analysis
