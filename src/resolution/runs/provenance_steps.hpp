#pragma once
// The steps of a listing's provenance projection that need the resolution:
// loading the listing's context with its source evidence, and resolving its
// fields (through the resolution cache) into the provenance entries.

#include <cstdint>

#include "core/json.hpp"
#include "resolution/provenance/command_projection.hpp"
#include "resolution/provenance/projections.hpp"
#include "resolution/runs/context_load.hpp"
#include "resolution/runs/resolution_cache.hpp"

namespace kerbonix::resolution::runs {

// The listing's stored source results as evidence.
SourceEvidenceLoader stored_source_evidence_loader();

// The evidence as the provenance context loader takes it.
resolution::provenance::ContextEvidence context_evidence_of(resolution::provenance::ListingSourceEvidence evidence);

// The resolution inputs carried by a provenance context.
ResolutionContext resolution_context_from(const resolution::provenance::FieldProvenanceContext& context,
                                          const sources::pipeline::SourceAutoUseThresholds& thresholds);

// The provenance entries of a resolution, one per resolved field.
Json resolution_field_provenance(const ResolvedListingFields& resolution, const ResolutionListingRow& listing);

// Context loading and cached resolution for the foreground projection.
resolution::provenance::ProjectionSteps listing_provenance_steps(ResolutionCache& cache);

// The review rules the full projection resolves with and keeps the Auto Fill
// plan snapshot under.
inline constexpr double kPlanSnapshotReviewThreshold = 80.0;
inline constexpr std::uint64_t kPlanSnapshotMinSources = 2;

// The background projections' resolution: through the cache, and a cache-only
// look-up for the light projection. The full projection's resolution also
// rebuilds the plan snapshot's fields and keeps its timings in the cache.
// Start-up makes it the one the refresh task's projections use.
resolution::provenance::ProjectionResolution cached_projection_resolution(ResolutionCache& cache);

}  // namespace kerbonix::resolution::runs
