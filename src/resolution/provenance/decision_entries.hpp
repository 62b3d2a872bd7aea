#pragma once
// The last layer of a field's provenance: what the user or the system decided,
// checked against the listing's source evidence first.

#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "resolution/provenance/provenance_record.hpp"
#include "resolution/scoring/evidence_entry.hpp"
#include "resolution/scoring/taxonomy_transforms.hpp"

namespace kerbonix::resolution::provenance {

// A decision from a source family is rewritten from the evidence that still
// backs it; a user's unbacked decision becomes a manual edit; any other
// unbacked decision is dropped.
std::optional<FieldDecisionRow> reconcile_decision_with_source_evidence(
    FieldDecisionRow decision, std::span<const resolution::scoring::SourceEvidenceEntry> evidence,
    const resolution::scoring::CategoryAspectIndex& aspects);

// Overlays the decisions in order (Auto Fill's own system clears skipped).
Json build_decision_provenance_entry(Json provenance, std::span<const FieldDecisionRow> decisions);

}  // namespace kerbonix::resolution::provenance
