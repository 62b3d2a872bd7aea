/*
 * Gathers what an Auto Fill plan is computed from: the policy, the listing with its template, the
 * input signatures, the resolved fields and the category's aspect index. The resolved fields come
 * from a stored plan snapshot when one can be reused, and otherwise from a live resolution run
 * under the listing's provenance lock. Proposed sources always take the live path, and their
 * result is never stored as a snapshot. Each stage records its duration in the timings object that
 * the caller hands in.
 */
#include "auto_fill_plan/plan_build.hpp"

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>

#include "common/uuid.hpp"
#include "core/utf8_text.hpp"
#include "db/write_retry.hpp"
#include "records/text_helpers.hpp"
#include "resolution/context_load.hpp"
#include "resolution/generation.hpp"
#include "resolution/provenance_steps.hpp"
#include "resolution/resolution_cache.hpp"
#include "resolution/resolve_fields_result.hpp"
#include "resolution_inputs/auto_fill_policy_loads.hpp"
#include "resolution_inputs/plan_snapshots.hpp"
#include "resolver/panel_comparison.hpp"
#include "services/app_state.hpp"

namespace kerbonix::auto_fill_plan {

namespace {

std::uint64_t elapsed_ms(SteadyTime since) { return resolution::whole_millis(now_steady() - since); }

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) { return resolution::saturating_add(a, b); }

// A report with all six counts at zero is treated as no report, and the plan inputs then carry
// none.
bool any_evidence_count(const field_provenance::SourceNormalizationReport& report) {
  return report.source_evidence_count != 0 || report.input_field_count != 0 || report.output_field_count != 0 ||
         report.renamed_field_count != 0 || report.collapsed_field_count != 0 || report.dropped_field_count != 0;
}

// Converts the proposals one by one in their given order. Note the change of name:
// base_material_revision becomes material_revision, while based_on_material_revision is a separate
// member and keeps its name.
std::vector<field_provenance::ProposedSourceResult> evidence_proposals(
    std::span<const resolution_inputs::ProposedSourceResult> proposed) {
  std::vector<field_provenance::ProposedSourceResult> out;
  out.reserve(proposed.size());
  for (const auto& p : proposed) {
    out.push_back({.source_id = p.source_id,
                   .snapshot = p.snapshot,
                   .updated_at = p.updated_at,
                   .material_revision = p.base_material_revision,
                   .authority_revision = p.authority_revision,
                   .based_on_material_revision = p.based_on_material_revision});
  }
  return out;
}

// The listing as the gates read it and as the resolution reads it, from one
// row, and its template both ways.
struct LoadedRows {
  listings::Listing listing;
  resolution::LoadedResolutionListing resolution_listing;
  listings::Template template_row;
};

// Both reads use one connection. A missing listing and a missing template give the same no-rows
// message, so the error does not tell which of the two was absent.
Result<LoadedRows> load_listing_and_template(db::Pool& pool, std::string_view listing_id) {
  auto conn = TRY(pool.acquire());
  const auto listing_row = TRY(conn->query_one("SELECT * FROM listings WHERE id = ?1", listing_id));
  if (!listing_row) return std::unexpected(std::string(db::kNoRowsMessage));
  LoadedRows rows;
  rows.listing = TRY(listings::decode_listing_row(*listing_row));
  rows.resolution_listing = TRY(resolution::decode_resolution_listing(*listing_row));
  // The template is found through the decoded listing, so the listing has to be decoded first.
  const auto template_row =
      TRY(conn->query_one("SELECT * FROM templates WHERE id = ?1", rows.listing.template_id));
  if (!template_row) return std::unexpected(std::string(db::kNoRowsMessage));
  rows.template_row = TRY(listings::decode_template_row(*template_row));
  return rows;
}

// The fields of one live run, with the durations and evidence counts that merge_resolution_timings
// later adds to the plan's timings.
struct LiveResolution {
  std::vector<resolution_inputs::ResolvedFieldEntry> fields;
  PlanResolutionSample sample;
};

// Resolves the listing's fields in four timed steps: load the context with the proposals laid in,
// prepare the comparison, resolve through the shared cache, and build the field entries. It saves
// nothing as a plan snapshot; the caller does that and fills in the snapshot_save duration.
Result<LiveResolution> resolve_live(db::Pool& pool, const LoadedRows& rows,
                                    std::span<const resolution_inputs::ProposedSourceResult> proposed,
                                    const resolution_inputs::ResolutionInputSignatures& signatures,
                                    const resolution_inputs::ResolveFieldsOptions& options) {
  LiveResolution out;
  const resolution::ResolutionListingRow& listing = rows.resolution_listing.row;
  const resolution::ResolutionTemplate tmpl{rows.template_row.id, rows.template_row.fields_json};

  SteadyTime step = now_steady();
  const auto proposals = evidence_proposals(proposed);
  const resolution::ResolutionContext context =
      TRY(resolution::load_resolution_context(pool, listing.id, rows.resolution_listing.category, proposals,
                                              resolution::stored_source_evidence_loader()));
  out.sample.load_parts = elapsed_ms(step);

  step = now_steady();
  resolver::SourcePanelComparison comparison = resolution::prepare_resolution_request(context, listing);
  // The field keys of the template are put on the comparison before the run, so the template
  // decides which fields are asked for.
  comparison =
      resolver::with_requested_field_keys(std::move(comparison), records::parse_field_keys_json(tmpl.fields_json));
  out.sample.provenance_build = elapsed_ms(step);

  step = now_steady();
  // The signatures go to the shared cache along with the inputs, so they have to belong to the
  // same listing state and proposals as the context.
  const resolution::ResolutionRun run = TRY(resolution::resolve_listing_fields_cached(
      resolution::ResolutionCache::shared(), options, listing, tmpl, context, comparison, signatures));
  out.sample.fields = elapsed_ms(step);

  step = now_steady();
  out.fields = resolution::build_resolve_fields_result(*run.resolution, listing, options).fields;
  // This duration covers two separate stretches. With 12 ms spent on preparing the comparison and
  // 5 ms here, provenance_build ends up as 17.
  out.sample.provenance_build = add_saturating(out.sample.provenance_build, elapsed_ms(step));
  out.sample.evidence = context.evidence_diagnostics;
  out.sample.record = run.timings;
  return out;
}

}  // namespace

// Adds one live run to the totals, so a timings object can take in several runs; each call raises
// resolve_live_count by one. The resolution_generation record is the exception: it is replaced,
// not summed, and a sample without a record leaves the earlier one in place.
void merge_resolution_timings(auto_fill::AutoFillPlanTimings& timings, const PlanResolutionSample& sample) {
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
  if (sample.record) timings.resolution_generation = sample.record;
}

// The signature is trimmed before the lookup, so " abc " finds what is kept under "abc". A blank
// signature gives nothing without asking the cache.
std::optional<auto_fill::ResolutionTimings> cached_resolution_timings(std::string_view listing_id,
                                                                      std::string_view input_signature) {
  const std::string_view key = trim_unicode_whitespace(input_signature);
  if (key.empty()) return std::nullopt;
  return resolution::ResolutionCache::shared().timings_for(listing_id, key);
}

// Answers with the plan inputs, or with AutoFillRulesOff when the rules are off and the request
// does not ask to plan anyway. In the rules-off case the timings are moved into the answer, so the
// caller must read them there and not from its own object. The total and the rules_load duration
// count from `started`, which the caller takes before the call.
Result<AutoFillPlanInputsResult> load_auto_fill_plan_inputs(
    AppState& state, std::string_view listing_id, std::span<const resolution_inputs::ProposedSourceResult> proposed,
    const AutoFillPlanRequest& request, SteadyTime started, auto_fill::AutoFillPlanTimings& timings) {
  db::Pool& pool = *state.db;
  const SteadyTime rules_started = started;
  // The request's choice counts only in a dry run. A real write always wants the snapshot kept,
  // even if the request says otherwise.
  const bool persist_snapshot = request.dry_run ? request.persist_plan_snapshot : true;
  // Likewise, planning with the rules off is possible only in a dry run; a real write with
  // disabled rules ends in the rules-off answer.
  const bool plan_when_disabled = request.dry_run && request.plan_when_disabled;
  const bool is_proposed = !proposed.empty();

  // rule_settings_load
  const SteadyTime settings_started = now_steady();
  AutoFillPlanInputs inputs;
  inputs.rule_fingerprint = TRY(resolution_inputs::load_listing_auto_fill_policy_fingerprint(pool, listing_id));
  auto enabled = TRY(resolution_inputs::load_listing_auto_fill_policy_if_enabled(pool, listing_id));
  if (enabled) {
    inputs.policy = std::move(*enabled);
    inputs.rules_enabled = true;
  } else if (plan_when_disabled) {
    // The policy is loaded although it is switched off. rules_enabled is set only in the branch
    // above, which is how the two cases stay distinguishable.
    inputs.policy = TRY(resolution_inputs::load_listing_auto_fill_policy(pool, listing_id));
  } else {
    // No later stage runs on this path, so the durations have to be closed here before the timings
    // are moved away.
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
  resolution_inputs::ResolveFieldsOptions resolve_options;
  // The threshold and the source minimum are the fixed plan snapshot constants, not the policy's
  // own numbers. Only require_identifier follows the listing's policy.
  resolve_options.review_threshold = resolution::kPlanSnapshotReviewThreshold;
  resolve_options.min_sources = resolution::kPlanSnapshotMinSources;
  resolve_options.require_identifier = inputs.policy.require_identifier;
  resolve_options.include_explanation_payloads = false;
  inputs.operation_id = request.operation_id ? *request.operation_id : common::new_uuid_v4();

  // Stays empty for proposals, which is what sends them to the live resolution below.
  std::optional<resolution_inputs::ReusablePlanSnapshot> reusable;
  if (is_proposed) {
    // proposed_input_signature: the plan is computed as if the proposals were stored.
    const SteadyTime signature_started = now_steady();
    {
      auto conn = TRY(pool.acquire());
      inputs.signatures = TRY(resolution_inputs::compute_resolution_input_signatures(*conn, listing_id, proposed));
    }
    timings.proposed_input_signature = elapsed_ms(signature_started);
    timings.snapshot_read = "proposed_selection";
    // With proposals there is no stored snapshot to name, so the signature of the evidence
    // including them serves as the hash.
    inputs.source_snapshot_hash = inputs.signatures.evidence_signature;
  } else {
    // snapshot_check
    auto check = TRY(resolution_inputs::load_auto_fill_plan_snapshot_state(pool, listing_id, timings));
    inputs.signatures = std::move(check.signatures);
    inputs.source_snapshot_hash = std::move(check.evidence_signature);
    reusable = std::move(check.reusable);
  }

  // Without a reusable snapshot the listing's resolutions run one at a time,
  // so a second plan finds what the first one stored.
  std::shared_ptr<FairMutex> provenance_lock;
  // Declared after the shared pointer so that it is destroyed first: on an early error return the
  // mutex is released while the pointer still keeps it alive.
  std::unique_lock<FairMutex> provenance_held;
  if (!reusable) {
    const SteadyTime wait_started = now_steady();
    provenance_lock = db::listing_provenance_lock(*state.listing_provenance_locks, listing_id);
    provenance_held = std::unique_lock(*provenance_lock);
    timings.snapshot_rebuild_lock_wait = elapsed_ms(wait_started);
    // The state is read again because another plan may have saved a snapshot during the wait. If A
    // saves while B waits, B finds it here and skips the live run. The signatures are replaced
    // too, so a snapshot saved below goes with the state seen under the lock.
    if (!is_proposed) {
      auto check = TRY(resolution_inputs::load_auto_fill_plan_snapshot_state(pool, listing_id, timings));
      inputs.signatures = std::move(check.signatures);
      inputs.source_snapshot_hash = std::move(check.evidence_signature);
      reusable = std::move(check.reusable);
    }
  }

  // resolve
  const SteadyTime resolve_started = now_steady();
  // This may be a snapshot from the first check or one that appeared during the lock wait. Either
  // way resolved_live is not set and no resolution timings are merged.
  if (reusable) {
    inputs.resolved_fields = resolution_inputs::entries_from_snapshot_fields(reusable->fields);
    inputs.resolution_generation = reusable->resolution_generation;
  } else {
    LiveResolution live = TRY(resolve_live(pool, rows, proposed, inputs.signatures, resolve_options));
    inputs.resolved_live = true;
    // A result based on proposals must not be stored, since the snapshot would then describe
    // sources that the listing does not have.
    if (persist_snapshot && !is_proposed) {
      const SteadyTime save_started = now_steady();
      auto saved =
          resolution_inputs::save_auto_fill_plan_snapshot(pool, listing_id, inputs.signatures,
                                                         resolution_inputs::snapshot_fields_from_entries(live.fields));
      // The duration is set whether or not the save succeeded, and before the merge below, which
      // would otherwise miss it.
      live.sample.snapshot_save = elapsed_ms(save_started);
      // A plan whose snapshot could not be kept is still a plan.
      if (saved) inputs.resolution_generation = *saved;
    }
    merge_resolution_timings(timings, live.sample);
    if (any_evidence_count(live.sample.evidence)) inputs.evidence_report = live.sample.evidence;
    // The fields are moved out last because the snapshot save above still reads them.
    inputs.resolved_fields = std::move(live.fields);
  }
  // Released only after the save, so the next plan in line can find the snapshot, and before the
  // metadata load, which does not need the lock. A snapshot found at the first check means no lock
  // was taken, and unlocking a unique_lock that owns nothing throws.
  if (provenance_held.owns_lock()) provenance_held.unlock();
  // Covers the snapshot save as well, but not the wait for the lock, which has its own duration.
  timings.resolve = elapsed_ms(resolve_started);

  // gates_category_metadata_load
  const SteadyTime metadata_started = now_steady();
  inputs.aspect_index =
      TRY(item_specifics::load_cached_category_aspect_index(pool, rows.resolution_listing.category));
  timings.gates_category_metadata_load = elapsed_ms(metadata_started);

  // The rows are moved only now because the live resolution and the category lookup read from
  // them.
  inputs.listing = std::move(rows.listing);
  inputs.template_row = std::move(rows.template_row);
  return inputs;
}

}  // namespace kerbonix::auto_fill_plan
