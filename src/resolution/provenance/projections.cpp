/*
 * Rebuilds a listing's field provenance from its current inputs and stores the resulting text.
 * Each attempt loads the input signatures first, then the thresholds, evidence and context, turns
 * these into an entries builder, runs the builder and writes the result. Between these steps the
 * signatures are loaded again and compared with the first ones, and a mismatch starts the next
 * attempt. The full run resolves under the listing's provenance lock, while the cached run takes
 * that lock only when the look-up yields no builder. In both runs the entries are built and
 * written after the lock is released.
 */
#include "resolution/provenance/projections.hpp"

#include <chrono>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "core/clock.hpp"
#include "resolution/provenance/evidence_loading.hpp"
#include "auto_fill/inputs/policy_loads.hpp"
#include "resolution/inputs/inputs_state.hpp"
#include "services/app_state.hpp"
#include "settings/source_auto_use.hpp"
#include "sources/pipeline/provenance_refresh.hpp"

namespace kerbonix::resolution::provenance {
namespace {

using resolution::inputs::ResolutionInputSignatures;
using resolution::inputs::SignatureHashMemo;
using resolution::inputs::load_resolution_input_signatures;
using resolution::inputs::resolution_input_signatures_equal;

// Bounds both retry loops: when inputs move during each of the three attempts, the run fails with
// kInputsKeptChangingMessage instead of looping on a busy listing.
constexpr int kAttempts = 3;

using auto_fill::model::ResolutionTimings;

// Caps at the largest value instead of wrapping round. The test subtracts so that it can't
// overflow itself: 5 and 3 give 8, while the maximum and 1 give the maximum, since max > max - 1.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// What one attempt works from. `first` has to be loaded before the other two members, so that a
// change arriving while they load shows up as a mismatch in the next check.
struct AttemptInputs {
  ResolutionInputSignatures first;
  sources::pipeline::SourceAutoUseThresholds thresholds;
  FieldProvenanceContext context;
};

// Steps 3 to 5 of an attempt: the first signatures, the thresholds, the
// evidence and the context; timed into `timings` when given.
Result<AttemptInputs> load_attempt_inputs(SignatureHashMemo& memo, db::Pool& pool, const ListingId& listing_id,
                                          std::optional<bool>* require_identifier, ResolutionTimings* timings,
                                          std::string* timing_key) {
  AttemptInputs inputs;
  auto started = now_steady();
  inputs.first = TRY(load_resolution_input_signatures(memo, pool, listing_id.view()));
  // Taken from the same signatures the attempt is tied to, so a timing record is filed under the
  // inputs it measured.
  if (timing_key) *timing_key = resolution::inputs::plan_snapshot_signature_text(inputs.first);
  if (timings) timings->signature_load = elapsed_ms(started);

  started = now_steady();
  inputs.thresholds = TRY(settings::load_source_auto_use_thresholds(pool, listing_id.view()));
  // The policy is read only for a caller that asks for the rule; the cached run passes null and so
  // can't fail on this load.
  if (require_identifier) {
    const auto policy = TRY(auto_fill::inputs::load_listing_auto_fill_policy(pool, listing_id));
    *require_identifier = policy.require_identifier;
  }
  // Uses the thresholds just loaded, so evidence and resolution in one attempt work from the same
  // settings.
  const ListingSourceEvidence evidence = TRY(load_listing_source_evidence(pool, listing_id.view(), {}, inputs.thresholds));
  if (timings) timings->settings_evidence_load = elapsed_ms(started);

  started = now_steady();
  inputs.context = TRY(load_field_provenance_context(pool, listing_id.view(), context_evidence(evidence)));
  if (timings) timings->input_load = elapsed_ms(started);
  return inputs;
}

// Whether the signatures still match; a failed load fails.
Result<bool> still(SignatureHashMemo& memo, db::Pool& pool, const ListingId& listing_id, const ResolutionInputSignatures& first) {
  // Compares with the attempt's first signatures, not with those of the previous check, so the
  // whole span since the attempt began is covered.
  const auto now = TRY(load_resolution_input_signatures(memo, pool, listing_id.view()));
  return resolution_input_signatures_equal(first, now);
}

// The write and the check after it (steps 16 and 17): the text on success,
// none to restart; the text stays stored either way.
Result<std::optional<std::string>> write_and_check(SignatureHashMemo& memo, db::Pool& pool, const ListingId& listing_id,
                                                   Json entries,
                                                   const AttemptInputs& inputs,
                                                   ProjectionWriteTimings* timings = nullptr) {
  // The request borrows the context and the timings by pointer, so both must outlive the write
  // call below; the entries are moved in.
  ProjectionWriteRequest request{.listing_id = listing_id.view(),
                                 .provenance = std::move(entries),
                                 .context = &inputs.context,
                                 .expected_signatures = inputs.first,
                                 .timings = timings};
  const std::optional<std::string> written = TRY(write_field_provenance_projection(memo, pool, request));
  // No text from the writer is not an error: it passes on as a restart, while a failed write has
  // already returned through TRY.
  if (!written) return std::optional<std::string>{};
  // Catches a change that landed while the write was running; without it the caller would report
  // text built from outdated inputs as current.
  if (!TRY(still(memo, pool, listing_id, inputs.first))) return std::optional<std::string>{};
  return written;
}

}  // namespace

// Fills in `resolve` alone. `cached` and `record_timings` stay empty, so callers must test them
// before calling; with this resolution the cached run goes straight to its locked path.
ProjectionResolution base_projection_resolution() {
  ProjectionResolution resolution;
  resolution.resolve = [](db::Pool&, const FieldProvenanceContext& context,
                          const sources::pipeline::SourceAutoUseThresholds&, const ResolutionInputSignatures&,
                          std::optional<bool>) -> Result<ProjectionResolved> {
    ProjectionResolved resolved;
    // Captures the context by value because the builder runs after `resolve` has returned and must
    // not depend on the reference passed in.
    resolved.entries = [context] {
      return build_base_field_provenance(context.listing, context.tuning, context.comparison);
    };
    return resolved;
  };
  return resolution;
}

ProjectionResolution current_projection_resolution(const AppState& state) {
  // Returns a copy, so a run keeps the resolution it started with.
  if (const auto& installed = state.ports->projection_resolution) return *installed;
  return base_projection_resolution();
}

ProvenanceProjectionOutcome run_provenance_projection_task(resolution::inputs::SignatureHashMemo& memo, db::Pool& pool,
                                                           db::ListingProvenanceLocks& locks,
                                                           const ListingId& listing_id,
                                                           const ProjectionResolution& resolution) {
  // Only the lock object is fetched here. The mutex is taken anew in each attempt, so a restart
  // lets other holders in between.
  const auto provenance_lock = db::listing_provenance_lock(locks, listing_id);
  const auto record = [&](std::string_view key, const ResolutionTimings& timings) {
    if (resolution.record_timings) resolution.record_timings(listing_id, key, timings);
  };
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    const auto attempt_started = now_steady();
    // Fresh for each attempt: time spent in abandoned attempts is not added up, and only
    // attempt_count shows that there were any.
    ResolutionTimings timings;
    timings.attempt_count = static_cast<std::uint64_t>(attempt);
    timings.shared_with_provenance = true;
    std::string timing_key;
    ProvenanceEntriesBuilder build;
    AttemptInputs inputs;
    {
      const auto waited = now_steady();
      // Held to the end of this block, which covers loading, resolving and the plan snapshot. A
      // `continue` or a failing TRY inside the block releases it too.
      std::unique_lock held(*provenance_lock);
      timings.lock_wait = elapsed_ms(waited);
      std::optional<bool> require_identifier;
      inputs = TRY(load_attempt_inputs(memo, pool, listing_id, &require_identifier, &timings, &timing_key));
      // Confirms that signatures, thresholds and context belong together before anything is
      // resolved from them.
      if (!TRY(still(memo, pool, listing_id, inputs.first))) continue;
      // Comes after the check, so a missing template is judged on settled inputs; it fails at
      // once, as another attempt would not help.
      if (!inputs.context.template_id) return fail(no_template_message(listing_id.view()));
      ProjectionResolved resolved =
          TRY(resolution.resolve(pool, inputs.context, inputs.thresholds, inputs.first, require_identifier));
      timings.field_inventory = resolved.timings.field_inventory;
      timings.candidate_build = resolved.timings.candidate_build;
      timings.candidate_assessment = resolved.timings.candidate_assessment;
      timings.field_count = resolved.timings.field_count;
      timings.candidate_count = resolved.timings.candidate_count;
      // The snapshot is kept while the lock is still held, and only if the resolution supplied a
      // way to make its fields.
      if (resolved.plan_snapshot_fields) {
        const bool identifier_rule = require_identifier.value_or(false);
        TRY_VOID(keep_plan_snapshot(
            memo, pool, listing_id, inputs.first, [&] { return resolved.plan_snapshot_fields(identifier_rule); }, &timings));
      }
      build = std::move(resolved.entries);
      if (!TRY(still(memo, pool, listing_id, inputs.first))) continue;
      timings.total = elapsed_ms(attempt_started);
      // A first record with the resolution timings, made before the projection is built; the
      // second one below adds the build and write figures under the same key.
      record(timing_key, timings);
    }
    // Waiting work of the listing runs before the projection is built.
    std::this_thread::yield();
    // The lock is no longer held, so inputs may have moved during the yield; this avoids building
    // entries that would be thrown away.
    if (!TRY(still(memo, pool, listing_id, inputs.first))) continue;
    const auto building = now_steady();
    Json entries = build();
    ProjectionWriteTimings write_timings;
    // Set before the record is handed to the writer, so the build time is part of the figures
    // added up below.
    write_timings.provenance_projection = elapsed_ms(building);
    const auto written = TRY(write_and_check(memo, pool, listing_id, std::move(entries), inputs, &write_timings));
    if (!written) continue;
    timings.provenance_projection = add_saturating(timings.provenance_projection, write_timings.provenance_projection);
    timings.decision_overlay = add_saturating(timings.decision_overlay, write_timings.decision_overlay);
    timings.provenance_save = add_saturating(timings.provenance_save, write_timings.provenance_save);
    timings.provenance_completed = true;
    timings.total = elapsed_ms(attempt_started);
    record(timing_key, timings);
    return *written;
  }
  return fail(std::string(kInputsKeptChangingMessage));
}

ProvenanceProjectionOutcome run_cached_provenance_projection(resolution::inputs::SignatureHashMemo& memo, db::Pool& pool,
                                                             db::ListingProvenanceLocks& locks,
                                                             const ListingId& listing_id,
                                                             const ProjectionResolution& resolution) {
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    AttemptInputs inputs = TRY(load_attempt_inputs(memo, pool, listing_id, nullptr, nullptr, nullptr));
    // No lock is held here, so this comparison alone shows that the loaded inputs fit together.
    if (!TRY(still(memo, pool, listing_id, inputs.first))) continue;
    if (!inputs.context.template_id) return fail(no_template_message(listing_id.view()));

    std::optional<ProvenanceEntriesBuilder> build;
    // Calling an empty std::function would throw, hence the test; an absent look-up counts as a
    // miss.
    if (resolution.cached) build = resolution.cached(inputs.context, inputs.thresholds, inputs.first);
    if (!build) {
      std::this_thread::yield();
      const auto provenance_lock = db::listing_provenance_lock(locks, listing_id);
      std::unique_lock held(*provenance_lock);
      // Waiting for the lock can take long enough for the inputs to change, so they are checked
      // before the costly resolve.
      if (!TRY(still(memo, pool, listing_id, inputs.first))) continue;
      // Only the builder is kept: this run passes no identifier rule, keeps no plan snapshot and
      // records no timings.
      build = TRY(resolution.resolve(pool, inputs.context, inputs.thresholds, inputs.first, std::nullopt)).entries;
    }
    // After a cache hit this is the first check since the look-up; after a miss it covers the time
    // spent resolving.
    if (!TRY(still(memo, pool, listing_id, inputs.first))) continue;
    const auto written = TRY(write_and_check(memo, pool, listing_id, (*build)(), inputs));
    if (written) return *written;
  }
  return fail(std::string(kInputsKeptChangingMessage));
}

services::ProvenanceProjectionRunner provenance_projection_runner() {
  return [](AppState& state, const ListingId& listing_id, bool force) -> Result<std::string> {
    // Looked up on each call, so a resolution installed after the runner was created is still
    // picked up.
    const ProjectionResolution resolution = current_projection_resolution(state);
    SignatureHashMemo& memo = resolution::inputs::signature_hash_memo(state);
    if (force) {
      return run_provenance_projection_task(memo, *state.db, *state.listing_provenance_locks, listing_id, resolution);
    }
    return run_cached_provenance_projection(memo, *state.db, *state.listing_provenance_locks, listing_id, resolution);
  };
}

}  // namespace kerbonix::resolution::provenance
