#pragma once
// The one writer of a listing's field_provenance_json: takes (or builds) the
// entries from ranked candidates, merges the source candidates, overlays the
// newest decision of each field, and stores the text only when the listing's
// resolution inputs still match what the projection was computed from.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "resolution/provenance/candidate_entries.hpp"
#include "resolution/provenance/provenance_record.hpp"
#include "resolution/inputs/input_signatures.hpp"
#include "resolution/scoring/evidence_entry.hpp"
#include "resolution/scoring/panel_comparison.hpp"
#include "resolution/scoring/tuning.hpp"

namespace kerbonix::resolution::provenance {

// Where a projection's time went, in whole milliseconds (sums saturate).
struct ProjectionWriteTimings {
  std::uint64_t provenance_projection = 0;
  std::uint64_t decision_overlay = 0;
  std::uint64_t provenance_save = 0;
};

struct FieldProvenanceContext {
  ProvenanceListingRow listing;
  resolution::scoring::ResolverTuning tuning;
  std::vector<resolution::scoring::SourceEvidenceEntry> source_evidence;
  resolution::scoring::SourcePanelComparison comparison;  // carries the category's aspect index
  std::optional<std::string> template_id;      // none: the listing has no template
  std::vector<std::string> template_field_keys;
  std::optional<std::string> auto_fill_title;
};

// The listing's source evidence as the context loader takes it.
struct ContextEvidence {
  std::vector<resolution::scoring::SourceEvidenceEntry> entries;
  std::vector<std::string> evidence_sources;  // sources whose stored result had evidence
};

// The comparison the resolution and the provenance share: built from the
// listing, the evidence-backed sources' own stored values taken out, and the
// evidence entries in place of the listing's.
resolution::scoring::SourcePanelComparison prepare_source_panel_comparison(const resolution::scoring::ScoringListingRow& listing,
                                                                const resolution::scoring::ResolverTuning& tuning,
                                                                std::vector<resolution::scoring::SourceEvidenceEntry> entries,
                                                                const std::vector<std::string>& evidence_sources);

// The listing row, tuning, category aspects, template and Auto Fill's title
// pick, with the comparison built from them and the evidence.
Result<FieldProvenanceContext> load_field_provenance_context(db::Pool& pool, std::string_view listing_id,
                                                             ContextEvidence evidence);

// Reads the listing's newest decision per field path, newest first
// (created_at, then id, descending).
Result<std::vector<FieldDecisionRow>> load_newest_field_decisions(db::Connection& conn, std::string_view listing_id);

// The merged record, before serialisation: base (when `provenance` is none),
// source candidates, then the decisions (one per key, newest first).
Json merge_field_provenance_layers(std::optional<Json> provenance, const FieldProvenanceContext& context,
                                   std::span<const FieldDecisionRow> newest_decisions);

struct ProjectionWriteRequest {
  std::string_view listing_id;
  std::optional<Json> provenance;
  const FieldProvenanceContext* context = nullptr;
  std::optional<resolution::inputs::ResolutionInputSignatures> expected_signatures;
  ProjectionWriteTimings* timings = nullptr;
  bool write_updated_at = false;
};

// The written text, or none when the resolution inputs moved since the
// expected signatures were taken (nothing written). The check and the write
// share one immediate transaction, so a moved input is never stored.
Result<std::optional<std::string>> write_field_provenance_projection(resolution::inputs::SignatureHashMemo& memo,
                                                                     db::Pool& pool,
                                                                     const ProjectionWriteRequest& request);

}  // namespace kerbonix::resolution::provenance
