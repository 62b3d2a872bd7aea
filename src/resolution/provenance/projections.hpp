#pragma once
// The background provenance projections the refresh task runs after a
// committed change: the full one (under the listing's provenance lock, with the
// Auto Fill plan snapshot kept) and the light one (a cached resolution reused
// without any lock). Both tie every value to the listing's resolution input
// signatures and restart, at most three attempts, when those move.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/listing_id.hpp"
#include "auto_fill/model/plan_timings.hpp"

#include "core/json.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "db/write_retry.hpp"
#include "resolution/provenance/command_projection.hpp"
#include "resolution/provenance/projection_writer.hpp"
#include "resolution/inputs/input_signatures.hpp"
#include "services/app_ports.hpp"
#include "sources/pipeline/selection_evaluation.hpp"

namespace kerbonix {
struct AppState;
}

namespace kerbonix::resolution::provenance {

// What a projection asks of the resolution, which lives above this layer.
struct ProjectionResolution {
  // Resolves the listing's fields through the resolution cache. `require_identifier`
  // is set for the full projection (the Auto Fill policy's rule) and none for the light one.
  std::function<Result<ProjectionResolved>(db::Pool&, const FieldProvenanceContext&,
                                           const sources::pipeline::SourceAutoUseThresholds&,
                                           const resolution::inputs::ResolutionInputSignatures&,
                                           std::optional<bool> require_identifier)>
      resolve;
  // The light projection's cache look-up: a builder when a resolution for these
  // signatures is cached, else none.
  std::function<std::optional<ProvenanceEntriesBuilder>(const FieldProvenanceContext&,
                                                        const sources::pipeline::SourceAutoUseThresholds&,
                                                        const resolution::inputs::ResolutionInputSignatures&)>
      cached;
  // Keeps the full projection's timing record beside the listing's cached resolution.
  std::function<void(const ListingId& listing_id, std::string_view timing_key, const auto_fill::model::ResolutionTimings&)>
      record_timings;
};


// Entries from the listing's own scoring field set, no cache and no snapshot:
// what the projections use until the resolution installs its own.
ProjectionResolution base_projection_resolution();

// The resolution the app's ports hold, else the base one.
ProjectionResolution current_projection_resolution(const AppState& state);

ProvenanceProjectionOutcome run_provenance_projection_task(resolution::inputs::SignatureHashMemo& memo, db::Pool& pool,
                                                           db::ListingProvenanceLocks& locks,
                                                           const ListingId& listing_id,
                                                           const ProjectionResolution& resolution);

ProvenanceProjectionOutcome run_cached_provenance_projection(resolution::inputs::SignatureHashMemo& memo, db::Pool& pool,
                                                             db::ListingProvenanceLocks& locks,
                                                             const ListingId& listing_id,
                                                             const ProjectionResolution& resolution);

// The two projections as the refresh task's runner: the full one for forced
// refreshes, else the light one; both resolve through the app's ports.
services::ProvenanceProjectionRunner provenance_projection_runner();

}  // namespace kerbonix::resolution::provenance
