#pragma once
// A listing's stored source results, with their selection authority, turned
// into the source evidence that provenance, resolution and Auto Fill work from.
// Reads only; fails as a whole with one message naming the listing and source.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "resolution/inputs/input_signatures.hpp"
#include "resolution/provenance/projection_writer.hpp"
#include "resolution/provenance/source_evidence.hpp"
#include "resolution/scoring/evidence_entry.hpp"
#include "sources/pipeline/selection_evaluation.hpp"
#include "sources/pipeline/source_records.hpp"

namespace kerbonix::resolution::provenance {

// A source result prepared but not stored yet; it stands in for its stored row.
using resolution::inputs::ProposedSourceResult;

struct ListingSourceEvidence {
  std::vector<resolution::scoring::SourceEvidenceEntry> entries;
  SourceNormalizationReport diagnostics;
  std::set<std::string> evidence_sources;  // trimmed source ids whose snapshot carried evidence
};

Result<ListingSourceEvidence> load_listing_source_evidence(db::Pool& pool, std::string_view listing_id,
                                                           std::span<const ProposedSourceResult> proposed,
                                                           const sources::pipeline::SourceAutoUseThresholds& thresholds);

// The part of the evidence the provenance context takes.
ContextEvidence context_evidence(const ListingSourceEvidence& evidence);

// An object with "evidence", "selection" or "selections".
bool has_snapshot_selection_keys(const Json& value);

// Drops automatic "used" entries that lack a score or cross-family support
// among the families of the available sources.
void retain_backed_used_results(std::vector<resolution::scoring::SourceEvidenceEntry>& entries,
                                std::span<const std::string> available_sources);

}  // namespace kerbonix::resolution::provenance
