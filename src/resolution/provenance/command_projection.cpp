/*
 * Recomputes a listing's field provenance, stores it and keeps the Auto Fill plan snapshot in step
 * with the same resolution. An attempt reads the input signatures, loads the context, reads the
 * signatures again, resolves the fields, settles the snapshot, writes the provenance and reads the
 * signatures a last time; a difference at either comparison starts it over. The first signatures
 * go along with both the snapshot and the write, which ties them to the inputs the resolution came
 * from. A snapshot failure is logged and passed over, while a failed load, resolution or write
 * ends the projection.
 */
#include "resolution/provenance/command_projection.hpp"

#include <chrono>
#include <mutex>
#include <utility>
#include <variant>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "auto_fill/inputs/policy_loads.hpp"
#include "resolution/inputs/plan_snapshots.hpp"

namespace kerbonix::resolution::provenance {

namespace {

// A snapshot that cannot be kept is deleted rather than left behind stale;
// the projection goes on without it.
void drop_plan_snapshot(db::Pool& pool, const ListingId& listing_id, std::string_view failure) {
  // The delete is best effort: its result is discarded and a missing connection skips it, but the
  // failure is logged in both cases.
  if (auto conn = pool.acquire()) {
    (void)(*conn)->execute("DELETE FROM listing_auto_fill_plan_snapshots WHERE listing_id = ?1", listing_id);
  }
  log_error("listing auto-fill plan snapshot rebuild failed for {}: {}", listing_id.str(), failure);
}

// The policy is read first because the snapshot's fields depend on its identifier rule. Nothing is
// returned, so trouble with the snapshot cannot stop the projection.
void keep_or_drop_plan_snapshot(resolution::inputs::SignatureHashMemo& memo, db::Pool& pool,
                                const ListingId& listing_id,
                                const resolution::inputs::ResolutionInputSignatures& signatures,
                                const PlanSnapshotFieldsBuilder& fields) {
  const auto policy = auto_fill::inputs::load_listing_auto_fill_policy(pool, listing_id);
  if (!policy) return drop_plan_snapshot(pool, listing_id, policy.error().message);
  const bool identifier_rule = policy->require_identifier;
  // The lambda runs only when the stored snapshot cannot be reused, which spares building the
  // fields on a cache hit.
  auto kept = keep_plan_snapshot(memo, pool, listing_id, signatures, [&] { return fields(identifier_rule); }, nullptr);
  if (!kept) drop_plan_snapshot(pool, listing_id, kept.error().message);
}

}  // namespace

Result<void> keep_plan_snapshot(resolution::inputs::SignatureHashMemo& memo, db::Pool& pool,
                                const ListingId& listing_id,
                                const resolution::inputs::ResolutionInputSignatures& signatures,
                                const std::function<std::vector<auto_fill::model::AutoFillPlanSnapshotField>()>& rebuild,
                                auto_fill::model::ResolutionTimings* timings) {
  auto started = now_steady();
  auto loaded = resolution::inputs::load_auto_fill_plan_snapshot(pool, listing_id.view(), signatures);
  if (!loaded) return fail(std::move(loaded).error());
  if (timings) timings->snapshot_check = elapsed_ms(started);

  // Points into `loaded`, which must stay alive while it is used; null for every other outcome,
  // and that leads to the rebuild below.
  auto* fresh = std::get_if<resolution::inputs::PlanSnapshotFresh>(&*loaded);
  if (fresh && !fresh->settings_only) {
    if (timings) timings->snapshot_cache_hit = true;
    return {};
  }
  std::vector<auto_fill::model::AutoFillPlanSnapshotField> fields;
  if (fresh) {
    // Only the settings clock moved: the same fields under the current fingerprint.
    fields = std::move(fresh->fields);
    if (timings) timings->snapshot_cache_hit = true;
  } else {
    // The clock restarts here so that the rebuild time leaves out the snapshot check.
    started = now_steady();
    fields = rebuild();
    if (timings) timings->resolve_projection = elapsed_ms(started);
  }
  started = now_steady();
  TRY(resolution::inputs::save_auto_fill_plan_snapshot(memo, pool, listing_id.view(), signatures, fields));
  if (timings) timings->snapshot_save = elapsed_ms(started);
  return {};
}

std::string no_template_message(std::string_view listing_id) {
  return "Listing " + std::string(listing_id) + " has no template for resolution generation.";
}

ProvenanceProjectionOutcome project_listing_field_provenance(resolution::inputs::SignatureHashMemo& memo,
                                                             db::Pool& pool, const ListingId& listing_id,
                                                             const ProjectionSteps& steps, bool write_updated_at) {
  constexpr int kAttempts = 3;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    // Read before the context, so that a change during the load shows up as a difference from the
    // second reading.
    const auto first = TRY(resolution::inputs::load_resolution_input_signatures(memo, pool, listing_id.view()));
    FieldProvenanceContext context = TRY(steps.load_context(pool, listing_id.view()));
    const auto second = TRY(resolution::inputs::load_resolution_input_signatures(memo, pool, listing_id.view()));
    if (!resolution::inputs::resolution_input_signatures_equal(first, second)) continue;
    // Tested only once the two readings agree. A missing template then ends the projection at once
    // instead of using up attempts.
    if (!context.template_id) return fail(no_template_message(listing_id.view()));

    ProjectionResolved resolved = TRY(steps.resolve_entries(pool, context, first));
    // Settled before the provenance write, so a snapshot can be saved even when the attempt is
    // then started over. It is stored under this attempt's signatures, against which the next
    // attempt's are checked.
    if (resolved.plan_snapshot_fields) {
      keep_or_drop_plan_snapshot(memo, pool, listing_id, first, resolved.plan_snapshot_fields);
    }
    Json entries = resolved.entries();

    // The request holds a pointer to `context`, which has to stay alive until the write returns.
    ProjectionWriteRequest request{.listing_id = listing_id.view(),
                                   .provenance = std::move(entries),
                                   .context = &context,
                                   .expected_signatures = first,
                                   .timings = nullptr,
                                   .write_updated_at = write_updated_at};
    const std::optional<std::string> written = TRY(write_field_provenance_projection(memo, pool, request));
    // An empty answer is not a failure; it costs one attempt, just as moved signatures do.
    if (!written) continue;

    const auto third = TRY(resolution::inputs::load_resolution_input_signatures(memo, pool, listing_id.view()));
    // The text written stays stored either way; a later refresh replaces it.
    if (!resolution::inputs::resolution_input_signatures_equal(first, third)) continue;
    return *written;
  }
  // Reached when all three attempts were started over; there is no pause between them.
  return fail(std::string(kInputsKeptChangingMessage));
}

ProvenanceProjectionOutcome refresh_listing_field_provenance_locked(resolution::inputs::SignatureHashMemo& memo,
                                                                    db::Pool& pool, db::ListingProvenanceLocks& locks,
                                                                    const ListingId& listing_id,
                                                                    const ProjectionSteps& steps) {
  // Declared before the guard, so it is destroyed after the guard has unlocked the mutex.
  const auto lock = db::listing_provenance_lock(locks, listing_id);
  std::lock_guard guard(*lock);
  return project_listing_field_provenance(memo, pool, listing_id, steps, true);
}

}  // namespace kerbonix::resolution::provenance
