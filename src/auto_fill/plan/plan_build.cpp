/*
 * Builds the Auto Fill plan of one listing: the rows to change, the capped and preview values and,
 * for a dry run that asks for it, a prepared projection bundle. The inputs are loaded first, which
 * either ends the call because the rules are off or yields policy, listing, template, signatures
 * and resolved fields. Those fields come from a reusable snapshot or from a live resolution under
 * the listing's lock. The foundation is then fetched by a key made from these inputs, and the
 * gates run on it, with the core prepared alongside when a bundle is wanted. One timings object is
 * filled along the way and moved into the result.
 */
#include "auto_fill/plan/plan_build.hpp"

#include <algorithm>
#include <future>
#include <limits>
#include <mutex>
#include <set>
#include <utility>

#include "auto_fill/plan/bundle.hpp"
#include "auto_fill/plan/core_builds.hpp"
#include "auto_fill/plan/foundation.hpp"
#include "auto_fill/plan/foundation_key.hpp"
#include "auto_fill/plan/gates.hpp"
#include "auto_fill/plan/plan_state.hpp"
#include "common/uuid.hpp"
#include "core/utf8_text.hpp"
#include "db/write_retry.hpp"
#include "records/text_helpers.hpp"
#include "resolution/runs/context_load.hpp"
#include "resolution/runs/generation.hpp"
#include "resolution/runs/provenance_steps.hpp"
#include "resolution/runs/resolution_cache.hpp"
#include "resolution/runs/resolve_fields_result.hpp"
#include "resolution/runs/runs_state.hpp"
#include "platform/runtime.hpp"
#include "auto_fill/inputs/decision_reads.hpp"
#include "auto_fill/inputs/options.hpp"
#include "auto_fill/inputs/policy_loads.hpp"
#include "auto_fill/inputs/records.hpp"
#include "auto_fill/inputs/inputs_state.hpp"
#include "auto_fill/inputs/user_blocks.hpp"
#include "resolution/inputs/inputs_state.hpp"
#include "resolution/inputs/plan_snapshots.hpp"
#include "resolution/scoring/panel_comparison.hpp"
#include "services/app_state.hpp"
#include "services/not_found.hpp"

namespace kerbonix::auto_fill::plan {

namespace {

std::uint64_t elapsed_ms(SteadyTime since) { return resolution::runs::whole_millis(now_steady() - since); }

// A sum too large for the type stays at its maximum, so a timing or count cannot wrap round to a
// small number.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) { return resolution::runs::saturating_add(a, b); }

// Tells a report with something in it from one that is all zeros. The loader keeps only the former
// as the plan's evidence report.
bool any_evidence_count(const resolution::provenance::SourceNormalizationReport& report) {
  return report.source_evidence_count != 0 || report.input_field_count != 0 || report.output_field_count != 0 ||
         report.renamed_field_count != 0 || report.collapsed_field_count != 0 || report.dropped_field_count != 0;
}

// The listing as the gates read it and as the resolution reads it, from one
// row, and its template both ways.
struct LoadedRows {
  listings::Listing listing;
  resolution::runs::LoadedResolutionListing resolution_listing;
  listings::Template template_row;
};

// Reads both rows over one connection. A missing listing and a missing template end with different
// messages, so the caller can tell them apart.
Result<LoadedRows> load_listing_and_template(db::Pool& pool, const ListingId& listing_id) {
  auto conn = TRY(pool.acquire());
  const auto listing_row = TRY(conn->query_one("SELECT * FROM listings WHERE id = ?1", listing_id));
  if (!listing_row) return fail(std::string(services::kListingNotFound));
  LoadedRows rows;
  rows.listing = TRY(listings::decode_listing_row(*listing_row));
  // Decoded from the row already in hand. A second query could see a later edit, and the gates and
  // the resolution would then work from different states of the listing.
  rows.resolution_listing = TRY(resolution::runs::decode_resolution_listing(*listing_row));
  // The template id is taken from the decoded listing, so this query has to come second.
  const auto template_row =
      TRY(conn->query_one("SELECT * FROM templates WHERE id = ?1", rows.listing.template_id));
  if (!template_row) return fail(std::string(services::kListingTemplateNotFound));
  rows.template_row = TRY(listings::decode_template_row(*template_row));
  return rows;
}

// What one live resolution yields: the fields for the plan, and the durations and counts that
// merge_resolution_timings adds to the plan's timings.
struct LiveResolution {
  std::vector<resolution::inputs::ResolvedFieldEntry> fields;
  PlanResolutionSample sample;
};

// Loads the context with the proposals in it, prepares the comparison, resolves through the cache
// and turns the run into field entries. It does not save the plan snapshot; the caller does that
// and fills in snapshot_save on the sample. An error in loading or resolving ends the call, and
// the sample is lost with it.
Result<LiveResolution> resolve_live(db::Pool& pool, resolution::runs::ResolutionCache& cache, const LoadedRows& rows,
                                    std::span<const resolution::inputs::ProposedSourceResult> proposed,
                                    const resolution::inputs::ResolutionInputSignatures& signatures,
                                    const resolution::inputs::ResolveFieldsOptions& options) {
  LiveResolution out;
  const resolution::runs::ResolutionListingRow& listing = rows.resolution_listing.row;
  const resolution::runs::ResolutionTemplate tmpl{rows.template_row.id, rows.template_row.fields_json};

  SteadyTime step = now_steady();
  const resolution::runs::ResolutionContext context =
      TRY(resolution::runs::load_resolution_context(pool, listing.id, rows.resolution_listing.category, proposed,
                                              resolution::runs::stored_source_evidence_loader()));
  out.sample.load_parts = elapsed_ms(step);

  step = now_steady();
  resolution::scoring::SourcePanelComparison comparison = resolution::runs::prepare_resolution_request(context, listing);
  // The field keys of the template join the comparison here, before the resolution below is given
  // it.
  comparison =
      resolution::scoring::with_requested_field_keys(std::move(comparison), records::parse_field_keys_json(tmpl.fields_json));
  out.sample.provenance_build = elapsed_ms(step);

  step = now_steady();
  const resolution::runs::ResolutionRun run = TRY(resolution::runs::resolve_listing_fields_cached(
      cache, options, listing, tmpl, context, comparison, signatures));
  out.sample.fields = elapsed_ms(step);

  step = now_steady();
  out.fields = resolution::runs::build_resolve_fields_result(*run.resolution, listing, options).fields;
  // This duration has two parts, the preparation before the resolution and the building of the
  // result after it. With 4 ms before and 3 ms after, the sample holds 7.
  out.sample.provenance_build = add_saturating(out.sample.provenance_build, elapsed_ms(step));
  out.sample.evidence = context.evidence_diagnostics;
  out.sample.record = run.timings;
  return out;
}

}  // namespace

// Adds one live run to the totals, so calling it twice with the same sample would count that run
// twice. The run counter goes up by one even when the durations are all zero.
void merge_resolution_timings(auto_fill::model::AutoFillPlanTimings& timings, const PlanResolutionSample& sample) {
  timings.resolve_live_count = add_saturating(timings.resolve_live_count, 1);
  timings.resolve_load_parts = add_saturating(timings.resolve_load_parts, sample.load_parts);
  timings.resolve_provenance_build = add_saturating(timings.resolve_provenance_build, sample.provenance_build);
  timings.resolve_fields = add_saturating(timings.resolve_fields, sample.fields);
  timings.resolve_snapshot_save = add_saturating(timings.resolve_snapshot_save, sample.snapshot_save);
  const auto& e = sample.evidence;
  timings.resolve_source_evidence_count = add_saturating(timings.resolve_source_evidence_count, e.source_evidence_count);
  timings.resolve_input_field_count = add_saturating(timings.resolve_input_field_count, e.input_field_count);
  timings.resolve_output_field_count = add_saturating(timings.resolve_output_field_count, e.output_field_count);
  timings.resolve_renamed_field_count = add_saturating(timings.resolve_renamed_field_count, e.renamed_field_count);
  timings.resolve_collapsed_field_count =
      add_saturating(timings.resolve_collapsed_field_count, e.collapsed_field_count);
  timings.resolve_dropped_field_count = add_saturating(timings.resolve_dropped_field_count, e.dropped_field_count);
  // Replaced and not added up, since it describes a single run. A sample without a record leaves
  // an earlier one in place.
  if (sample.record) timings.resolution_generation = sample.record;
}

// Looks up the timings that an earlier resolution left in the cache. The signature is trimmed
// first, and a blank one gives no result without asking the cache.
std::optional<auto_fill::model::ResolutionTimings> cached_resolution_timings(
    const resolution::runs::ResolutionCache& cache, const ListingId& listing_id, std::string_view input_signature) {
  const std::string_view key = trim_unicode_whitespace(input_signature);
  if (key.empty()) return std::nullopt;
  return cache.timings_for(listing_id, key);
}

// Yields either the inputs or the rules-off answer. In the rules-off case the timings are moved
// into that answer, so the caller must not read its own object afterwards. The start time comes
// from the caller, so that the total also covers what it did before this call.
Result<AutoFillPlanInputsResult> load_auto_fill_plan_inputs(
    AppState& state, const ListingId& listing_id, std::span<const resolution::inputs::ProposedSourceResult> proposed,
    const AutoFillPlanRequest& request, SteadyTime started, auto_fill::model::AutoFillPlanTimings& timings) {
  db::Pool& pool = *state.db;
  resolution::inputs::SignatureHashMemo& memo = resolution::inputs::signature_hash_memo(state);
  const SteadyTime rules_started = started;
  // A real run always keeps its snapshot. A dry run does so only on request, and only a dry run
  // may plan while the rules are off.
  const bool persist_snapshot = request.dry_run ? request.persist_plan_snapshot : true;
  const bool plan_when_disabled = request.dry_run && request.plan_when_disabled;
  const bool is_proposed = !proposed.empty();

  // rule_settings_load
  const SteadyTime settings_started = now_steady();
  AutoFillPlanInputs inputs;
  inputs.rule_fingerprint = TRY(auto_fill::inputs::load_listing_auto_fill_policy_fingerprint(pool, listing_id));
  // An empty result means the rules are off, which is not an error. A failed load leaves through
  // TRY.
  auto enabled = TRY(auto_fill::inputs::load_listing_auto_fill_policy_if_enabled(pool, listing_id));
  if (enabled) {
    inputs.policy = std::move(*enabled);
    inputs.rules_enabled = true;
  } else if (plan_when_disabled) {
    // The policy is loaded although it is switched off. rules_enabled is set only in the branch
    // above, so the bundle can later tell the two cases apart.
    inputs.policy = TRY(auto_fill::inputs::load_listing_auto_fill_policy(pool, listing_id));
  } else {
    // The lines that normally close these timers are further down and are not reached from here.
    timings.rule_settings_load = elapsed_ms(settings_started);
    timings.rules_load = elapsed_ms(rules_started);
    timings.snapshot_read = "rules_off";
    timings.backend_total = elapsed_ms(started);
    return AutoFillRulesOff{std::move(timings)};
  }
  timings.rule_settings_load = elapsed_ms(settings_started);
  timings.rules_max_values_per_field = inputs.policy.max_values_per_field;

  // listing_template_load
  const SteadyTime load_started = now_steady();
  LoadedRows rows = TRY(load_listing_and_template(pool, listing_id));
  timings.listing_template_load = elapsed_ms(load_started);
  timings.rules_load = elapsed_ms(rules_started);
  resolution::inputs::ResolveFieldsOptions resolve_options;
  // The threshold and the source minimum are fixed for plan snapshots, and only the identifier
  // rule comes from the policy. No option of the request gets in, so the saved fields do not
  // depend on who asked for the plan.
  resolve_options.review_threshold = resolution::runs::kPlanSnapshotReviewThreshold;
  resolve_options.min_sources = resolution::runs::kPlanSnapshotMinSources;
  resolve_options.require_identifier = inputs.policy.require_identifier;
  resolve_options.include_explanation_payloads = false;
  // The caller's id is kept so that it can recognise its operation in the plan; otherwise a new
  // one is made.
  inputs.operation_id = request.operation_id ? *request.operation_id : common::new_uuid_v4();

  // Stays empty for proposals, and that is what sends them to the live resolution below.
  std::optional<resolution::inputs::ReusablePlanSnapshot> reusable;
  if (is_proposed) {
    // proposed_input_signature: the plan is computed as if the proposals were stored.
    const SteadyTime signature_started = now_steady();
    {
      // The inner block ends the connection's life early. It is not held while this call waits for
      // the listing's lock or while the resolution uses the same pool.
      auto conn = TRY(pool.acquire());
      inputs.signatures = TRY(resolution::inputs::compute_resolution_input_signatures(memo, *conn, listing_id.view(), proposed));
    }
    timings.proposed_input_signature = elapsed_ms(signature_started);
    timings.snapshot_read = "proposed_selection";
    // No stored snapshot is read for proposals, so the signature of the evidence with the
    // proposals in it serves as the hash.
    inputs.source_snapshot_hash = inputs.signatures.evidence_signature;
  } else {
    // snapshot_check
    auto check = TRY(resolution::inputs::load_auto_fill_plan_snapshot_state(memo, pool, listing_id.view(), timings));
    inputs.signatures = std::move(check.signatures);
    inputs.source_snapshot_hash = std::move(check.evidence_signature);
    reusable = std::move(check.reusable);
  }

  // Without a reusable snapshot the listing's resolutions run one at a time,
  // so a second plan finds what the first one stored.
  std::shared_ptr<FairMutex> provenance_lock;
  // Declared after the shared pointer and so destroyed before it: on an early error return the
  // lock is released while the mutex still exists.
  std::unique_lock<FairMutex> provenance_held;
  if (!reusable) {
    const SteadyTime wait_started = now_steady();
    provenance_lock = db::listing_provenance_lock(*state.listing_provenance_locks, listing_id);
    provenance_held = std::unique_lock(*provenance_lock);
    timings.snapshot_rebuild_lock_wait = elapsed_ms(wait_started);
    // Checks again now that the lock is held. Say two plans both found no snapshot: the first
    // resolves and saves, the second waits here, then finds the saved one and skips its own
    // resolution. Proposals have no stored snapshot to look for.
    if (!is_proposed) {
      auto check = TRY(resolution::inputs::load_auto_fill_plan_snapshot_state(memo, pool, listing_id.view(), timings));
      // The signatures are replaced along with the snapshot, because the evidence may have changed
      // during the wait. Keeping the old ones would pair them with fields they do not describe.
      inputs.signatures = std::move(check.signatures);
      inputs.source_snapshot_hash = std::move(check.evidence_signature);
      reusable = std::move(check.reusable);
    }
  }

  // resolve
  const SteadyTime resolve_started = now_steady();
  if (reusable) {
    inputs.resolved_fields = resolution::inputs::entries_from_snapshot_fields(reusable->fields);
    inputs.resolution_generation = reusable->resolution_generation;
  } else {
    // Runs with the listing's lock still held, and so does the save below. Releasing it earlier
    // would let a waiting plan check before there is anything to find.
    LiveResolution live = TRY(resolve_live(pool, resolution::runs::resolution_runs_state(state).resolution_cache, rows,
                                           proposed, inputs.signatures, resolve_options));
    inputs.resolved_live = true;
    // Fields resolved with proposals are never saved. Those sources are not stored, and a later
    // plan would take the result for the listing's own.
    if (persist_snapshot && !is_proposed) {
      const SteadyTime save_started = now_steady();
      auto saved =
          resolution::inputs::save_auto_fill_plan_snapshot(memo, pool, listing_id.view(), inputs.signatures,
                                                         resolution::inputs::snapshot_fields_from_entries(live.fields));
      live.sample.snapshot_save = elapsed_ms(save_started);
      // A plan whose snapshot could not be kept is still a plan.
      if (saved) inputs.resolution_generation = *saved;
    }
    // Comes after the save so that the sample includes the time it took. The fields are moved out
    // only after the snapshot has been made from them.
    merge_resolution_timings(timings, live.sample);
    if (any_evidence_count(live.sample.evidence)) inputs.evidence_report = live.sample.evidence;
    inputs.resolved_fields = std::move(live.fields);
  }
  // Released before the category data is loaded, which needs no protection from other plans. The
  // test matters because the lock is not taken when the first check finds a snapshot, and
  // unlocking a unique_lock that owns nothing throws.
  if (provenance_held.owns_lock()) provenance_held.unlock();
  timings.resolve = elapsed_ms(resolve_started);

  // gates_category_metadata_load
  const SteadyTime metadata_started = now_steady();
  inputs.aspect_index =
      TRY(item_specifics::load_cached_category_aspect_index(pool, rows.resolution_listing.category));
  timings.gates_category_metadata_load = elapsed_ms(metadata_started);

  // Moved only now, since the resolution and the category lookup above still read the rows.
  inputs.listing = std::move(rows.listing);
  inputs.template_row = std::move(rows.template_row);
  return inputs;
}

namespace {

// Reading the decisions key is timed by the caller and added to the load here: a load of 12 ms and
// a key read of 3 ms are reported as 15. The other figures are copied as they are.
void record_user_blocks_timings(auto_fill::model::AutoFillPlanTimings& timings,
                                const auto_fill::inputs::AutoFillUserBlocksLoad& load, std::uint64_t key_ms) {
  timings.gates_user_blocks_load = add_saturating(load.load_ms, key_ms);
  timings.gates_user_blocks_cache_hit = load.cache_hit;
  timings.gates_user_blocks_signature_load = load.signature_load_ms;
  timings.gates_user_blocks_signature_decision_head_load = load.signature_decision_head_load_ms;
  timings.gates_user_blocks_signature_setting_load = load.signature_setting_load_ms;
  timings.gates_user_blocks_cache_lookup = load.cache_lookup_ms;
  timings.gates_user_blocks_reenabled_setting_load = load.reenabled_setting_load_ms;
  timings.gates_user_blocks_decision_rows_load = load.decision_rows_load_ms;
  timings.gates_user_blocks_fold = load.fold_ms;
  timings.gates_user_blocks_cache_write = load.cache_write_ms;
  timings.gates_user_blocks_decision_row_count = load.decision_row_count;
  timings.gates_user_blocks_block_count = load.block_count;
}

// The delivery and build figures are recorded in any case. Without a bundle the function stops
// after them and leaves the counts as they were.
void record_bundle_timings(auto_fill::model::AutoFillPlanTimings& timings, const ProjectionCoreBuilds& builds,
                           const ProjectionCoreDelivery& delivery,
                           const PreparedBundleBuild& build) {
  timings.projection_bundle_cache_hit = delivery.cache_hit;
  timings.projection_bundle_plan_build_count = delivery.plan_build_count;
  timings.projection_core_outcome = delivery.outcome;
  timings.projection_core_build_ms = delivery.core_build_ms;
  timings.projection_core_wait_ms = delivery.wait_ms;
  timings.projection_overlay_build_ms = build.overlay_build_ms;
  timings.projection_core_delivered = build.core_delivered;
  if (!build.bundle) return;
  const auto& bundle = *build.bundle;
  // A bundle may come without its core. The counts are then looked up among the core builds, and
  // if they are not found there they stay unset.
  if (bundle.core) {
    timings.projection_bundle_variant_count = bundle.core->variants.size();
    timings.projection_core_row_count = bundle.core->rows.size();
    timings.projection_core_row_set_count = bundle.core->row_sets.size();
  } else if (const auto counts = find_cached_lookup_fields(builds, bundle)) {
    timings.projection_bundle_variant_count = counts->variants;
    timings.projection_core_row_count = counts->rows;
    timings.projection_core_row_set_count = counts->row_sets;
  }
  const auto& overlay = bundle.overlay;
  timings.projection_overlay_patch_count = overlay.row_patches.size();
  timings.projection_overlay_hidden_value_count = overlay.hidden_values.size();
  timings.projection_overlay_variant_count = overlay.variants.size();
  // The sets count an id once however often it occurs, while the sums count each mention. A row
  // suppressed in three variants adds 1 to the first and 3 to the second.
  std::set<std::uint32_t> suppressed;
  std::set<std::uint32_t> hidden;
  std::uint64_t suppressed_refs = 0;
  std::uint64_t hidden_refs = 0;
  for (const auto& variant : overlay.variants) {
    suppressed_refs = add_saturating(suppressed_refs, variant.suppressed_row_ids.size());
    suppressed.insert(variant.suppressed_row_ids.begin(), variant.suppressed_row_ids.end());
    for (const auto& by_row_set : variant.hidden_values_by_row_set) {
      hidden_refs = add_saturating(hidden_refs, by_row_set.hidden_value_ids.size());
      hidden.insert(by_row_set.hidden_value_ids.begin(), by_row_set.hidden_value_ids.end());
    }
  }
  // Distinct rows and hidden values any variant names, and all the references.
  timings.projection_overlay_suppressed_count = suppressed.size();
  timings.projection_overlay_hidden_ref_count = hidden.size();
  timings.projection_overlay_variant_suppressed_ref_count = suppressed_refs;
  timings.projection_overlay_variant_hidden_ref_count = hidden_refs;
}

}  // namespace

// A flag that was not given counts as false. Without dry_run the request is therefore a real run,
// which also keeps its snapshot.
AutoFillPlanRequest plan_request_from_options(const auto_fill::inputs::ApplyAutoFillValuesOptions& options) {
  return {.operation_id = options.operation_id,
          .trigger_source = options.trigger_source,
          .plan_trace_id = options.plan_trace_id,
          .known_prepared_projection_core_id = options.known_prepared_projection_core_id,
          .dry_run = options.dry_run.value_or(false),
          .plan_when_disabled = options.plan_when_disabled.value_or(false),
          .persist_plan_snapshot = options.persist_plan_snapshot.value_or(false),
          .prepare_projection_bundle = options.prepare_projection_bundle.value_or(false)};
}

// Returns either the rules-off answer or a full plan. Of the options, only those copied into the
// request have an effect here, and register_prepared_bundle is merely passed on to the bundle
// build.
Result<AutoFillPlanBuildResult> build_auto_fill_plan(AppState& state, const ListingId& listing_id,
                                                     std::span<const resolution::inputs::ProposedSourceResult> proposed,
                                                     const auto_fill::inputs::ApplyAutoFillValuesOptions& options,
                                                     bool register_prepared_bundle) {
  const SteadyTime started = now_steady();
  const AutoFillPlanRequest request = plan_request_from_options(options);
  auto_fill::model::AutoFillPlanTimings timings;
  timings.plan_trace_id = request.plan_trace_id;
  const auto_fill::inputs::AutoFillDecisionActor actor = auto_fill_actor_for_trigger(request.trigger_source);

  auto loaded = TRY(load_auto_fill_plan_inputs(state, listing_id, proposed, request, started, timings));
  // Nothing has been started yet at this point, so the call can end without waiting for anything.
  if (auto* off = std::get_if<AutoFillRulesOff>(&loaded)) return AutoFillPlanBuildResult{std::move(*off)};
  AutoFillPlanInputs inputs = std::move(std::get<AutoFillPlanInputs>(loaded));
  const SteadyTime gates_started = now_steady();

  // plan_foundation_build
  const SteadyTime foundation_started = now_steady();
  // Covers the listing, the signatures, the policy fingerprint and the resolved fields. The same
  // key finds the foundation, names the core build and goes into the bundle, so the three belong
  // to the same inputs.
  const std::string foundation_key = auto_fill_plan_foundation_key(
      listing_id.view(), inputs.signatures, inputs.rule_fingerprint,
      std::span<const resolution::inputs::ResolvedFieldEntry>(inputs.resolved_fields));
  // Fields from a snapshot and fields resolved live both pass through this conversion, so the
  // foundation gets them in one form.
  const auto snapshot_fields = resolution::inputs::snapshot_fields_from_entries(inputs.resolved_fields);
  AutoFillPlanState& plan_state = auto_fill_plan_state(state);
  const PlanFoundationLoad foundation = get_auto_fill_plan_foundation(
      foundation_key, PlanFoundationInputs{.resolved_fields = snapshot_fields,
                                           .template_row = inputs.template_row,
                                           .aspects = inputs.aspect_index,
                                           .seller_listing_details =
                                               auto_fill::model::read_seller_listing_details_flag(inputs.rule_fingerprint),
                                           .authorities_current = inputs.signatures.authorities_current},
      plan_state.foundations, plan_state.build_locks);
  timings.plan_foundation_build = elapsed_ms(foundation_started);
  timings.plan_foundation_cache_hit = foundation.cache_hit;

  // gates_and_apply: with a bundle the core is admitted beside the gates.
  const bool with_bundle = request.dry_run && request.prepare_projection_bundle;
  // Started before the core task and read after the bundle is built, so projection_bundle_build
  // also contains the time the gates take.
  const SteadyTime bundle_started = now_steady();
  std::future<Result<ProjectionCoreDelivery>> core_delivery;
  if (with_bundle) {
    // The task shares ownership of its inputs, so they live as long as it does, and copying the
    // closure copies only a pointer.
    auto core_inputs = std::make_shared<ProjectionCoreBuildInputs>(ProjectionCoreBuildInputs{
        .foundation = foundation.foundation,
        .policy = inputs.policy,
        .listing = inputs.listing,
        .template_row = inputs.template_row,
        .aspect_index = inputs.aspect_index});
    // A packaged_task can be moved but not copied, and the shared pointer makes the closure given
    // to the runtime copyable. The future hands over the result and also rethrows an exception
    // from the task.
    auto task = std::make_shared<std::packaged_task<Result<ProjectionCoreDelivery>()>>(
        [builds = &plan_state.core_builds, key = foundation_key, core_inputs] {
          // The builds are reached through a plain pointer into the plan state, which has to exist
          // until the task is done.
          return builds->prepare_projection_core(key, *core_inputs);
        });
    core_delivery = task->get_future();
    platform::Runtime::global().spawn([task] { (*task)(); });
  }
  // Whatever the gates do, the admission is waited for: it is never abandoned.
  auto gates_part = [&]() -> Result<std::tuple<std::string, auto_fill::inputs::AutoFillUserBlocksLoad,
                                               AutoFillGatesPlan, std::vector<auto_fill::inputs::LatestFieldDecisionRow>>> {
    // The steps sit in a lambda so that a failing TRY leaves only the lambda. In the function
    // itself it would return at once and skip the wait for the core task. One connection serves
    // all the reads in here.
    auto conn = TRY(state.db->acquire());
    const SteadyTime blocks_started = now_steady();
    const auto decisions_key = TRY(auto_fill::inputs::load_auto_fill_decisions_key(*conn, listing_id));
    const std::uint64_t key_ms = elapsed_ms(blocks_started);
    auto blocks = TRY(auto_fill::inputs::load_auto_fill_user_blocks(
        *conn, listing_id, inputs.operation_id, auto_fill::inputs::auto_fill_inputs_state(state).user_blocks));
    record_user_blocks_timings(timings, blocks, key_ms);

    const SteadyTime gates_plan_started = now_steady();
    // Takes no connection: it works from the foundation, the policy and the blocks just loaded.
    AutoFillGatesPlan gates = build_auto_fill_gates_plan(
        *foundation.foundation, inputs.policy,
        AutoFillPlanContext{.listing = inputs.listing, .template_row = inputs.template_row, .aspects = inputs.aspect_index},
        actor, blocks.blocks);
    timings.gates_plan_build = elapsed_ms(gates_plan_started);

    const SteadyTime decisions_started = now_steady();
    // Loaded once for three uses further down: the bundle, the cap adjustments and the preview
    // values.
    auto latest = TRY(auto_fill::inputs::load_latest_field_decisions(*conn, listing_id));
    timings.gates_latest_decisions_load = elapsed_ms(decisions_started);
    return std::tuple{decisions_key.key, std::move(blocks), std::move(gates), std::move(latest)};
  };
  auto gated = gates_part();
  std::optional<Result<ProjectionCoreDelivery>> delivered;
  // Blocks until the task has finished. It must stay ahead of the error check below, which may
  // leave the function.
  if (with_bundle) delivered = core_delivery.get();
  // Checked before the delivery, so when both sides failed the caller sees the error of the gates.
  if (!gated) return std::unexpected(gated.error());
  // These names refer to the parts inside gated and are not copies. The end of the function moves
  // the key and the gates out of it, so nothing may read them after that.
  auto& [decisions_key, blocks, gates, latest] = *gated;

  AutoFillPlanBuild plan;
  // The bundle, the cap adjustments and the preview all get this one object, so they agree on what
  // is hidden.
  const auto_fill::inputs::AutoFillHideFlags hide_flags{gates.flags.has_known_source_values,
                                                        gates.flags.authorities_current};
  if (delivered) {
    // A core that could not be built fails the whole plan, even though the gates succeeded.
    const ProjectionCoreDelivery delivery = TRY(std::move(*delivered));
    PreparedBundleInputs bundle_inputs;
    // The core and its row index must come from the same delivery, because the overlay uses
    // positions from the index to read rows of the core.
    bundle_inputs.core = delivery.core->core;
    bundle_inputs.core_index = delivery.core->row_index;
    bundle_inputs.hide_flags = hide_flags;
    bundle_inputs.policy = inputs.policy;
    bundle_inputs.listing = inputs.listing;
    // Made as separate copies because the inputs are local to this call, while the bundle inputs
    // share ownership of what they point to.
    bundle_inputs.template_row = std::make_shared<const listings::Template>(inputs.template_row);
    bundle_inputs.aspect_index = std::make_shared<const item_specifics::CategoryAspectIndex>(inputs.aspect_index);
    bundle_inputs.user_blocks = blocks.blocks;
    bundle_inputs.latest_decisions = latest;
    bundle_inputs.decisions_key = decisions_key;
    bundle_inputs.source_snapshot_hash = inputs.source_snapshot_hash;
    bundle_inputs.rule_fingerprint = inputs.rule_fingerprint;
    bundle_inputs.foundation_key = foundation_key;
    // Lets the bundle know when the plan was made for a policy that is switched off.
    bundle_inputs.rules_enabled = inputs.rules_enabled;
    bundle_inputs.known_core_id = records::trim_optional_text(request.known_prepared_projection_core_id);
    bundle_inputs.foundation = foundation.foundation;
    bundle_inputs.resolved_fields =
        std::make_shared<const std::vector<resolution::inputs::ResolvedFieldEntry>>(inputs.resolved_fields);
    const PreparedBundleBuild build =
        build_prepared_projection_bundle(plan_state.bundles, bundle_inputs, register_prepared_bundle);
    record_bundle_timings(timings, plan_state.core_builds, delivery, build);
    plan.prepared_projection_bundle = build.bundle;
    timings.projection_bundle_build = elapsed_ms(bundle_started);
  }

  // response_assembly
  const SteadyTime assembly_started = now_steady();
  const auto latest_records = auto_fill::inputs::as_decision_records(latest);
  // Copied and not moved, since the steps below still read the changes and the gates plan itself
  // becomes part of the result.
  plan.plan_rows = gates.changes;
  // Works from the listing, the changes and their ranked values, and yields the capped changes
  // together with the current value of each path.
  auto cap = auto_fill::inputs::collect_cap_adjustments(inputs.listing, gates.changes, gates.ranked_values,
                                                        hide_flags, latest_records);
  plan.capped_changes = std::move(cap.changes);
  for (auto& [path, value] : cap.current_values) plan.capped_current_values.push_back({path, value});
  std::vector<auto_fill::inputs::AutoFillProposedValue> proposed_values;
  proposed_values.reserve(gates.changes.size());
  for (const auto& change : gates.changes) proposed_values.push_back({change.field_path, change.value});
  // Still needs the operation id and the snapshot hash, which is why both are moved into the plan
  // only later.
  plan.preview_values = auto_fill::inputs::build_auto_fill_preview_values(
      hide_flags, inputs.listing, proposed_values, latest_records, inputs.operation_id, inputs.source_snapshot_hash);
  // A live run may already have set this through merge_resolution_timings. Otherwise, as with a
  // plan from a snapshot, the cache is asked for an earlier run with the same signature; if it has
  // none, the field stays empty.
  if (!timings.resolution_generation) {
    timings.resolution_generation =
        cached_resolution_timings(resolution::runs::resolution_runs_state(state).resolution_cache, listing_id,
                                  resolution::inputs::plan_snapshot_signature_text(inputs.signatures));
  }
  record_plan_rules_timings(timings, inputs.policy, gates);
  timings.response_assembly = elapsed_ms(assembly_started);
  // The timers overlap. This one began before the foundation was fetched and so contains the
  // foundation, bundle and assembly times, and adding those to it would count them twice.
  timings.gates_and_apply = elapsed_ms(gates_started);
  timings.backend_total = elapsed_ms(started);

  plan.listing_id = listing_id;
  plan.listing_updated_at = inputs.listing.updated_at;
  // From here on the inputs are taken apart by moves, so code that reads the id, the hash or the
  // fingerprint belongs above this line.
  plan.operation_id = std::move(inputs.operation_id);
  plan.source_snapshot_hash = std::move(inputs.source_snapshot_hash);
  plan.rule_fingerprint = std::move(inputs.rule_fingerprint);
  plan.decisions_key = std::move(decisions_key);
  plan.resolution_generation = inputs.resolution_generation;
  // The last use of the gates: their contents now belong to the plan, behind a pointer to const
  // that can be shared without copying.
  plan.gates_plan = std::make_shared<const AutoFillGatesPlan>(std::move(gates));
  // Present only after a live resolution that counted something, so a plan made from a snapshot
  // carries no diagnostics.
  if (inputs.evidence_report) {
    plan.source_evidence_diagnostics =
        std::make_shared<const resolution::inputs::SourceNormalizationReport>(*inputs.evidence_report);
  }
  // Fields resolved with proposals were not saved, so the plan itself has to carry them and their
  // signatures. For a plan without proposals both are left unset.
  if (!proposed.empty()) {
    plan.signatures = inputs.signatures;
    plan.resolved_fields = resolution::inputs::clone_resolved_field_entries(inputs.resolved_fields);
  }
  // Moved last, after the totals above have been written.
  plan.timings = std::move(timings);
  return AutoFillPlanBuildResult{std::move(plan)};
}

}  // namespace kerbonix::auto_fill::plan
