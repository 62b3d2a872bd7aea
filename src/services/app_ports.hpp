#pragma once
// The calls a lower folder makes into a higher one, each filled in by start-up
// (startup/app_ports) once the engines exist. Every up-call of the program is
// one member here; an empty member means "none installed", and each caller
// says what it does then. Written only before the state is shared (start-up,
// or a test's set-up), read without a lock afterwards.

#include <functional>
#include <memory>
#include <string>

#include "core/listing_id.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace kerbonix {

struct AppState;

namespace resolution::provenance {
struct ProjectionResolution;
}

namespace services {

// Computes a listing's field-confidence table for the events' refresh task
// (resolution/runs). Without one, refreshes announce a null table.
using FieldConfidenceTableProvider = std::function<Result<Json>(AppState&, const ListingId& listing_id)>;

// Recomputes and stores a listing's field provenance (full with `force`, else
// the cached light form) and answers the stored projection text it wrote, for
// the source pipeline's refresh task (resolution/provenance). Without one a run
// succeeds and leaves the stored projection as it was.
using ProvenanceProjectionRunner =
    std::function<Result<std::string>(AppState& state, const ListingId& listing_id, bool force)>;

struct AppPorts {
  // What the provenance projections ask of the resolution (resolution/runs).
  // Without one they resolve from the listing's own scoring field set.
  std::shared_ptr<const resolution::provenance::ProjectionResolution> projection_resolution;
  ProvenanceProjectionRunner provenance_projection_runner;
  FieldConfidenceTableProvider field_confidence_table_provider;
};

}  // namespace services
}  // namespace kerbonix
