#pragma once
// The foreground provenance projection: a command waits for the listing's
// provenance to be recomputed and stored. Up to three attempts, each restarted
// when the listing's resolution inputs moved underneath it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "db/write_retry.hpp"
#include "field_provenance/projection_writer.hpp"
#include "resolution_inputs/input_signatures.hpp"

namespace kerbonix::field_provenance {

inline constexpr std::string_view kInputsKeptChangingMessage =
    "Resolution inputs kept changing; provenance refresh did not commit a stale generation.";

// "Listing <id> has no template for resolution generation."
std::string no_template_message(std::string_view listing_id);

// Success with the written text, or the failure message.
using ProvenanceProjectionOutcome = Result<std::string>;

// The steps the projection cannot take itself because they live in higher
// layers: loading the context (with the listing's evidence) and resolving the
// fields into the provenance entries. Both are given the signatures the attempt
// started from.
struct ProjectionSteps {
  std::function<Result<FieldProvenanceContext>(db::Pool&, std::string_view listing_id)> load_context;
  std::function<Result<Json>(db::Pool&, const FieldProvenanceContext&,
                             const resolution_inputs::ResolutionInputSignatures&)>
      resolve_entries;
  // Optional upkeep after a resolution (the Auto Fill plan snapshot); failures are its own concern.
  std::function<void(db::Pool&, const FieldProvenanceContext&, const resolution_inputs::ResolutionInputSignatures&)>
      after_resolution;
};

// Caller holds the listing's provenance lock.
ProvenanceProjectionOutcome project_listing_field_provenance(db::Pool& pool, std::string_view listing_id,
                                                             const ProjectionSteps& steps, bool write_updated_at);

// Takes the listing's provenance lock around the projection; writes updated_at.
ProvenanceProjectionOutcome refresh_listing_field_provenance_locked(db::Pool& pool, db::ListingProvenanceLocks& locks,
                                                                    std::string_view listing_id,
                                                                    const ProjectionSteps& steps);

}  // namespace kerbonix::field_provenance
