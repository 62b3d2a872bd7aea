#pragma once
// What an item-specifics result depends on and how it is read back: text
// fingerprints, the scope of a saved result (category, primary analysis and
// photos), the saved KerboAI evidence the item specifics are laid over, and the
// test that a new result changes nothing stored.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "kerboai/analysis_records.hpp"
#include "kerboai/request_keys.hpp"
#include "sources/pipeline/source_records.hpp"

namespace kerbonix::db {
class Pool;
}

namespace kerbonix::analysis {

inline constexpr std::string_view kSavedEvidenceIncompleteMessage =
    "Saved KerboAI evidence is incomplete. Run KerboAI again, then retry item specifics.";

// SHA-256 of the text's bytes, 64 lower-case hex digits.
std::string text_sha256_hex(std::string_view text);
std::optional<std::string> text_sha256_hex(const std::optional<std::string>& text);

// Covers the trimmed category id, the primary analysis' fingerprint and the
// image keys in order; never the requested names or known values.
std::string compute_item_specifics_scope(std::string_view category_id,
                                         const std::optional<std::string>& primary_fingerprint,
                                         const std::vector<kerboai::PreparedAnalysisImage>& images);

// The answer saved under exactly this scope; anything unreadable is no answer.
std::optional<kerboai::AnalyzeResponse> find_saved_item_specifics_answer(const std::optional<std::string>& stored,
                                                                         std::string_view scope);

// The stored primary analysis, else the one kept in the snapshot's summary.
Result<std::optional<kerboai::AnalyzeResponse>> load_item_specifics_base_analysis(
    const std::optional<std::string>& ai_raw_json,
    const std::optional<sources::pipeline::SourceResultSnapshot>& snapshot);

// The snapshot as an object without what a new run always changes (time,
// evidence, selections, run id).
std::optional<Json> comparable_snapshot_value(const sources::pipeline::SourceResultSnapshot& snapshot);

// Member order never matters; an integer never equals a fraction.
bool json_values_equal(const Json& a, const Json& b);

bool is_item_specifics_material_unchanged(const std::optional<std::string>& stored_text, std::string_view new_text,
                                          const std::optional<sources::pipeline::SourceResultSnapshot>& stored_snapshot,
                                          const sources::pipeline::SourceResultSnapshot& new_snapshot);

// What a superseded run answers with: the listing's current KerboAI analysis.
Result<kerboai::AnalyzeResponse> load_current_kerboai_analysis(db::Pool& pool, std::string_view listing_id);
// The fingerprint of the listing's item-specifics text; absent when it has none.
Result<std::optional<std::string>> load_item_specifics_material_signature(db::Pool& pool, std::string_view listing_id);

}  // namespace kerbonix::analysis
