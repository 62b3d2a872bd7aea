/*
 * Two requests on one listing meet here. The first loads the listing, a template and the
 * resolution context from the pool, narrows the comparison to the template's field keys and runs
 * the generation over it, handing back the result without storing it. The second rewrites the
 * stored provenance and splits on gate settings: without them it hands over to the shared locked
 * refresh, with them it weighs the evidence itself and lets input signatures guard the write. Each
 * step needs the one before, and the first failure ends the request.
 */
#include "resolution/runs/listing_field_requests.hpp"

#include <utility>

#include "records/text_helpers.hpp"
#include "resolution/inputs/inputs_state.hpp"
#include "resolution/provenance/command_projection.hpp"
#include "resolution/provenance/evidence_loading.hpp"
#include "resolution/runs/context_load.hpp"
#include "resolution/runs/generation.hpp"
#include "resolution/runs/provenance_steps.hpp"
#include "resolution/runs/runs_state.hpp"
#include "services/app_state.hpp"
#include "services/not_found.hpp"
#include "settings/source_auto_use.hpp"
#include "settings/source_automation_gates.hpp"

namespace kerbonix::resolution::runs {

namespace {

using services::kListingNotFound;
constexpr std::string_view kInputsChangedDuringRefresh = "Resolution inputs changed during provenance refresh.";
// The preview always reviews against this threshold, whatever the caller sent.
constexpr double kPreviewReviewThreshold = 80.0;

// Takes no listing lock. What protects the result instead is the order of steps: signatures first,
// then evidence and context, then a write that carries those signatures as its condition.
Result<std::string> refresh_gated(inputs::SignatureHashMemo& memo, db::Pool& pool, const ListingId& listing_id,
                                  const settings::AutomationSettingValues& gate_settings) {
  const auto availability = TRY(settings::load_listing_source_availability(pool, listing_id.view()));
  // A listing without an availability record is weighed with a default-constructed one, so the
  // gates still yield thresholds.
  const auto thresholds =
      settings::build_source_auto_use_thresholds(gate_settings, availability.value_or(settings::SourceAvailability{}));
  // Signed before anything is read, so a change while we work is caught by the write.
  const auto expected = TRY(inputs::load_resolution_input_signatures(memo, pool, listing_id.view()));
  provenance::ListingSourceEvidence evidence = TRY(stored_source_evidence_loader()(pool, listing_id.view(), {}, thresholds));
  // The evidence is moved into the context, so nothing after this line may read it.
  provenance::FieldProvenanceContext context =
      TRY(provenance::load_field_provenance_context(pool, listing_id.view(), context_evidence_of(std::move(evidence))));
  const provenance::ProjectionWriteRequest request{.listing_id = listing_id.view(),
                                                   .provenance = std::nullopt,
                                                   .context = &context,
                                                   .expected_signatures = expected,
                                                   .timings = nullptr,
                                                   .write_updated_at = false};
  // An empty optional is not a database error: it means the signatures no longer matched and no
  // projection was written.
  const std::optional<std::string> written = TRY(provenance::write_field_provenance_projection(memo, pool, request));
  if (!written) return fail(std::string(kInputsChangedDuringRefresh));
  return *written;
}

}  // namespace

Result<ResolveFieldsResult> resolve_listing_fields(db::Pool& pool, const ListingId& listing_id,
                                                   const std::optional<std::string>& template_id,
                                                   inputs::ResolveFieldsOptions options) {
  // The options are taken by value, so this override reaches the generation and the result below
  // but not the caller's copy.
  options.review_threshold = kPreviewReviewThreshold;

  const LoadedResolutionListing listing = TRY(load_resolution_listing(pool, listing_id.view()));
  // A template chosen here is one of the list; otherwise it is the listing's own.
  const ResolutionTemplate tmpl =
      TRY(template_id ? load_template_by_id(pool, *template_id, services::kTemplateNotFound)
                      : load_template_by_id(pool, listing.row.template_id.value_or(std::string())));
  const ResolutionContext context =
      TRY(load_resolution_context(pool, listing.row.id, listing.category, {}, stored_source_evidence_loader()));

  scoring::SourcePanelComparison comparison = prepare_resolution_request(context, listing.row);
  // Must come before the generation, which resolves the fields this comparison asks for.
  comparison =
      scoring::with_requested_field_keys(std::move(comparison), records::parse_field_keys_json(tmpl.fields_json));
  const ResolutionRun run = TRY(run_resolution_generation(options, listing.row, tmpl, context, comparison));
  // Gets the same options as the run, so both work with the fixed threshold.
  return build_resolve_fields_result(*run.resolution, listing.row, options);
}

Result<std::string> refresh_listing_field_provenance(
    AppState& state, const ListingId& listing_id,
    const std::optional<std::map<std::string, std::string>>& gate_settings) {
  if (listing_id.empty()) return fail(std::string(kListingNotFound));
  // An absent map and an empty one differ: an empty map still takes the gated path, with no values
  // set.
  if (!gate_settings) {
    return provenance::refresh_listing_field_provenance_locked(
        inputs::signature_hash_memo(state), *state.db, *state.listing_provenance_locks, listing_id,
        listing_provenance_steps(resolution_runs_state(state).resolution_cache));
  }
  const settings::AutomationSettingValues values(gate_settings->begin(), gate_settings->end());
  return refresh_gated(inputs::signature_hash_memo(state), *state.db, listing_id, values);
}

}  // namespace kerbonix::resolution::runs
