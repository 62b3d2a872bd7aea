/*
 * Recomputes a listing's field provenance and stores it while the caller waits. An attempt takes
 * its first signature read as the reference and compares later reads with it, once around the
 * context load and once after the write. Loading and resolving come in through the given steps,
 * and the writer receives the same first signatures to check against.
 */
#include "field_provenance/command_projection.hpp"

#include <mutex>
#include <utility>

namespace kerbonix::field_provenance {

std::string no_template_message(std::string_view listing_id) {
  return "Listing " + std::string(listing_id) + " has no template for resolution generation.";
}

ProvenanceProjectionOutcome project_listing_field_provenance(db::Pool& pool, std::string_view listing_id,
                                                             const ProjectionSteps& steps, bool write_updated_at) {
  constexpr int kAttempts = 3;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    const auto first = TRY(resolution_inputs::load_resolution_input_signatures(pool, listing_id));
    FieldProvenanceContext context = TRY(steps.load_context(pool, listing_id));
    const auto second = TRY(resolution_inputs::load_resolution_input_signatures(pool, listing_id));
    // Equal signatures on both sides of the load show that the context belongs to one state of the
    // inputs. The template test follows this check, so a missing template is not reported from a
    // half-changed listing.
    if (!resolution_inputs::resolution_input_signatures_equal(first, second)) continue;
    if (!context.template_id) return std::unexpected(no_template_message(listing_id));

    Json entries = TRY(steps.resolve_entries(pool, context, first));
    if (steps.after_resolution) steps.after_resolution(pool, context, first);

    ProjectionWriteRequest request{.listing_id = listing_id,
                                   .provenance = std::move(entries),
                                   .context = &context,
                                   .expected_signatures = first,
                                   .timings = nullptr,
                                   .write_updated_at = write_updated_at};
    const std::optional<std::string> written = TRY(write_field_provenance_projection(pool, request));
    // No text is a reason to start over, not a failure: the next attempt reads fresh signatures.
    if (!written) continue;

    const auto third = TRY(resolution_inputs::load_resolution_input_signatures(pool, listing_id));
    // The text written stays stored either way; a later refresh replaces it.
    if (!resolution_inputs::resolution_input_signatures_equal(first, third)) continue;
    return *written;
  }
  return std::unexpected(std::string(kInputsKeptChangingMessage));
}

ProvenanceProjectionOutcome refresh_listing_field_provenance_locked(db::Pool& pool, db::ListingProvenanceLocks& locks,
                                                                    std::string_view listing_id,
                                                                    const ProjectionSteps& steps) {
  // The guard spans the whole retry loop, because the projection expects its caller to hold this
  // lock.
  const auto lock = db::listing_provenance_lock(locks, listing_id);
  std::lock_guard guard(*lock);
  return project_listing_field_provenance(pool, listing_id, steps, true);
}

}  // namespace kerbonix::field_provenance
