/*
 * Computes how ready a listing would be for Auto Fill if a set of proposed sources were stored. It
 * builds a dry-run request that plans even with Auto Fill off and keeps no snapshot, and loads the
 * plan inputs with it. The signatures, resolved fields and source hash are then taken from those
 * inputs. No gates are evaluated here and no fields are written.
 */
#include "auto_fill_plan/proposed_plan.hpp"

#include <utility>

#include "auto_fill_plan/plan_build.hpp"
#include "common/uuid.hpp"
#include "core/clock.hpp"

namespace kerbonix::auto_fill_plan {

// The new UUID makes the id differ on every call, even for the same listing.
std::string proposed_readiness_trace_id(std::string_view listing_id) {
  return std::string(listing_id) + std::string(kProposedReadinessTraceMarker) + common::new_uuid_v4();
}

resolution_inputs::ApplyAutoFillValuesOptions proposed_readiness_options(std::string_view listing_id) {
  resolution_inputs::ApplyAutoFillValuesOptions options;
  options.dry_run = true;
  options.only_empty = true;
  options.trigger_source = "auto";
  options.plan_trace_id = proposed_readiness_trace_id(listing_id);
  options.plan_when_disabled = true;
  options.persist_plan_snapshot = false;
  options.prepare_projection_bundle = true;
  return options;
}

// Both optionals are required. The signatures are checked first, so when both are missing the
// error speaks of the signature.
Result<ProposedAutoFillReadiness> readiness_from_plan(std::optional<ResolutionInputSignatures> signatures,
                                                      std::optional<std::vector<resolution_inputs::ResolvedFieldEntry>> resolved_fields,
                                                      std::string source_snapshot_hash) {
  if (!signatures) return fail(std::string(kProposedMissingSignature));
  if (!resolved_fields) return fail(std::string(kProposedMissingResolvedFields));
  return ProposedAutoFillReadiness{std::move(*signatures), std::move(*resolved_fields),
                                   std::move(source_snapshot_hash)};
}

// An empty list of proposals still loads the inputs, but then fails with the missing-signature
// message, because nothing is passed on as signatures or fields.
Result<ProposedAutoFillReadiness> prepare_proposed_auto_fill_readiness(AppState& state, const std::string& listing_id,
                                                                       std::vector<ProposedSourceResult> proposals) {
  const auto options = proposed_readiness_options(listing_id);
  AutoFillPlanRequest request;
  request.trigger_source = options.trigger_source;
  // Taken from the options instead of being made again: a second call would give another id, and
  // the request and the timings have to share one.
  request.plan_trace_id = options.plan_trace_id;
  request.dry_run = true;
  request.plan_when_disabled = true;
  request.persist_plan_snapshot = false;
  request.prepare_projection_bundle = true;
  auto_fill::AutoFillPlanTimings timings;
  timings.plan_trace_id = options.plan_trace_id;
  auto loaded = TRY(load_auto_fill_plan_inputs(state, listing_id, proposals, request, now_steady(), timings));
  // Planned even with Auto Fill off: a rules-off answer means the rules could not be read as such.
  auto* inputs = std::get_if<AutoFillPlanInputs>(&loaded);
  if (!inputs) return fail(std::string(kProposedRulesUnavailable));
  // Only a plan on proposals keeps what it was computed against.
  if (proposals.empty()) return readiness_from_plan(std::nullopt, std::nullopt, std::move(inputs->source_snapshot_hash));
  return readiness_from_plan(std::move(inputs->signatures), std::move(inputs->resolved_fields),
                             std::move(inputs->source_snapshot_hash));
}

// Hands out the function above as a value, so a caller can put another planner in its place.
ProposedPlanner default_proposed_planner() { return prepare_proposed_auto_fill_readiness; }

}  // namespace kerbonix::auto_fill_plan
