/*
 * Recomputes and stores field provenance by two routes that share one scheme: signatures are read
 * first and compared again between the steps, and a difference restarts the attempt. The forced
 * route resolves under the listing's provenance lock; the other asks for a cached builder first
 * and takes the lock only when there is none. Both build the entries and write them after the lock
 * is released, relying on the signatures to notice a change. The resolution functions are
 * process-wide, replaceable and copied out for each run.
 */
#include "field_provenance/projections.hpp"

#include <mutex>
#include <thread>
#include <utility>

#include "field_provenance/evidence_loading.hpp"
#include "resolution_inputs/auto_fill_policy_loads.hpp"
#include "services/app_state.hpp"
#include "settings/source_auto_use.hpp"
#include "source_pipeline/provenance_refresh.hpp"

namespace kerbonix::field_provenance {
namespace {

using resolution_inputs::ResolutionInputSignatures;
using resolution_inputs::load_resolution_input_signatures;
using resolution_inputs::resolution_input_signatures_equal;

// Bounds both loops. A restart uses up an attempt, so inputs that move during all three end in
// kInputsKeptChangingMessage, while a failing step ends the run at once.
constexpr int kAttempts = 3;

std::mutex g_resolution_mutex;
// Hold g_resolution_mutex while using the returned reference, since it points at the shared
// object. The object is never deleted, so it stays usable while other statics are destroyed at
// exit.
ProjectionResolution& installed_resolution() {
  static auto* resolution = new ProjectionResolution(base_projection_resolution());
  return *resolution;
}

// What one attempt read; `first` is the reference that its later checks and the write compare
// against.
struct AttemptInputs {
  ResolutionInputSignatures first;
  source_pipeline::SourceAutoUseThresholds thresholds;
  FieldProvenanceContext context;
};

// Steps 3 to 5 of an attempt: the first signatures, the thresholds, the evidence and the context.
Result<AttemptInputs> load_attempt_inputs(db::Pool& pool, std::string_view listing_id,
                                          std::optional<bool>* require_identifier) {
  AttemptInputs inputs;
  // Must stay the first read. A change during the loads below then shows up as a difference later;
  // read last, the signatures could match data that was already out of date.
  inputs.first = TRY(load_resolution_input_signatures(pool, listing_id));
  inputs.thresholds = TRY(settings::load_source_auto_use_thresholds(pool, listing_id));
  // The cached route passes null and skips this load; it later hands the resolver nullopt in place
  // of the flag.
  if (require_identifier) {
    const auto policy = TRY(resolution_inputs::load_listing_auto_fill_policy(pool, listing_id));
    *require_identifier = policy.require_identifier;
  }
  const ListingSourceEvidence evidence = TRY(load_listing_source_evidence(pool, listing_id, {}, inputs.thresholds));
  inputs.context = TRY(load_field_provenance_context(pool, listing_id, context_evidence(evidence)));
  return inputs;
}

// Whether the signatures still match; a failed load fails.
Result<bool> still(db::Pool& pool, std::string_view listing_id, const ResolutionInputSignatures& first) {
  const auto now = TRY(load_resolution_input_signatures(pool, listing_id));
  return resolution_input_signatures_equal(first, now);
}

// The write and the check after it (steps 16 and 17): the text on success,
// none to restart; the text stays stored either way.
Result<std::optional<std::string>> write_and_check(db::Pool& pool, std::string_view listing_id, Json entries,
                                                   const AttemptInputs& inputs) {
  ProjectionWriteRequest request{.listing_id = listing_id,
                                 .provenance = std::move(entries),
                                 .context = &inputs.context,
                                 .expected_signatures = inputs.first};
  const std::optional<std::string> written = TRY(write_field_provenance_projection(pool, request));
  // Both a write without text and a change noticed after the write become an empty optional, which
  // the runners treat as a restart.
  if (!written) return std::optional<std::string>{};
  if (!TRY(still(pool, listing_id, inputs.first))) return std::optional<std::string>{};
  return written;
}

}  // namespace

// Sets only `resolve`; the runners test `cached` and `keep_plan_snapshot` before calling them.
ProjectionResolution base_projection_resolution() {
  ProjectionResolution resolution;
  resolution.resolve = [](db::Pool&, const FieldProvenanceContext& context,
                          const source_pipeline::SourceAutoUseThresholds&, const ResolutionInputSignatures&,
                          std::optional<bool>) -> Result<ProvenanceEntriesBuilder> {
    // The context is captured by copy because the builder runs after `resolve` has returned and
    // must not depend on the caller's reference.
    return ProvenanceEntriesBuilder([context] {
      return build_base_field_provenance(context.listing, context.tuning, context.comparison);
    });
  };
  return resolution;
}

void set_projection_resolution(ProjectionResolution resolution) {
  std::lock_guard lock(g_resolution_mutex);
  installed_resolution() = std::move(resolution);
}

// Answers a copy, so a run calls the functions without holding the mutex and keeps the same set
// even if another is installed meanwhile.
ProjectionResolution current_projection_resolution() {
  std::lock_guard lock(g_resolution_mutex);
  return installed_resolution();
}

// Loads and resolves under the lock, then builds and writes without it. A `continue` inside the
// inner block also releases the lock, so the next attempt has to acquire it again.
ProvenanceProjectionOutcome run_provenance_projection_task(db::Pool& pool, db::ListingProvenanceLocks& locks,
                                                           std::string_view listing_id,
                                                           const ProjectionResolution& resolution) {
  const auto provenance_lock = db::listing_provenance_lock(locks, listing_id);
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    ProvenanceEntriesBuilder build;
    AttemptInputs inputs;
    {
      std::unique_lock held(*provenance_lock);
      std::optional<bool> require_identifier;
      inputs = TRY(load_attempt_inputs(pool, listing_id, &require_identifier));
      // Checked before the template test, so that the missing-template failure rests on a
      // consistent context.
      if (!TRY(still(pool, listing_id, inputs.first))) continue;
      if (!inputs.context.template_id) return std::unexpected(no_template_message(listing_id));
      build = TRY(resolution.resolve(pool, inputs.context, inputs.thresholds, inputs.first, require_identifier));
      // Runs only after a successful resolution; unlike the optional step of the foreground
      // projection, its failure ends the run.
      if (resolution.keep_plan_snapshot) {
        TRY_VOID(resolution.keep_plan_snapshot(pool, inputs.context, inputs.first, require_identifier.value_or(false)));
      }
      if (!TRY(still(pool, listing_id, inputs.first))) continue;
    }
    // Waiting work of the listing runs before the projection is built.
    std::this_thread::yield();
    // The lock is free by now and other work may have changed the inputs, so this check avoids
    // building entries that would be discarded.
    if (!TRY(still(pool, listing_id, inputs.first))) continue;
    const auto written = TRY(write_and_check(pool, listing_id, build(), inputs));
    if (written) return *written;
  }
  return std::unexpected(std::string(kInputsKeptChangingMessage));
}

// Loads without the lock and needs it only when the resolution has no cached builder for these
// inputs.
ProvenanceProjectionOutcome run_cached_provenance_projection(db::Pool& pool, db::ListingProvenanceLocks& locks,
                                                             std::string_view listing_id,
                                                             const ProjectionResolution& resolution) {
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    AttemptInputs inputs = TRY(load_attempt_inputs(pool, listing_id, nullptr));
    if (!TRY(still(pool, listing_id, inputs.first))) continue;
    if (!inputs.context.template_id) return std::unexpected(no_template_message(listing_id));

    std::optional<ProvenanceEntriesBuilder> build;
    if (resolution.cached) build = resolution.cached(inputs.context, inputs.thresholds, inputs.first);
    if (!build) {
      std::this_thread::yield();
      const auto provenance_lock = db::listing_provenance_lock(locks, listing_id);
      std::unique_lock held(*provenance_lock);
      // Waiting for the lock can take a while, and its previous holder may have changed the
      // inputs, so they are compared again before the costlier resolve.
      if (!TRY(still(pool, listing_id, inputs.first))) continue;
      build = TRY(resolution.resolve(pool, inputs.context, inputs.thresholds, inputs.first, std::nullopt));
    }
    // Covers both ways of getting a builder; the lock, if it was taken, was released at the end of
    // the block above.
    if (!TRY(still(pool, listing_id, inputs.first))) continue;
    const auto written = TRY(write_and_check(pool, listing_id, (*build)(), inputs));
    if (written) return *written;
  }
  return std::unexpected(std::string(kInputsKeptChangingMessage));
}

void install_provenance_projection_runner() {
  source_pipeline::set_provenance_projection_runner(
      [](AppState& state, const std::string& listing_id, bool force) -> Result<std::string> {
        // Fetched at each call, so a resolution installed later applies from the next run without
        // installing the runner again.
        const ProjectionResolution resolution = current_projection_resolution();
        if (force) {
          return run_provenance_projection_task(*state.db, *state.listing_provenance_locks, listing_id, resolution);
        }
        return run_cached_provenance_projection(*state.db, *state.listing_provenance_locks, listing_id, resolution);
      });
}

}  // namespace kerbonix::field_provenance
