/*
 * Turns source results that are still proposals into the readiness a later snapshot save needs.
 * The entry point makes the dry-run options, hands them to the plan builder with the proposals,
 * and passes the finished plan's signatures, resolved fields and source hash through one check.
 * Failure comes back as a Result error, and no state is kept here between calls.
 */
#include "auto_fill/plan/proposed_plan.hpp"

#include <utility>

#include "auto_fill/plan/plan_build.hpp"
#include "common/uuid.hpp"

namespace kerbonix::auto_fill::plan {

std::string proposed_readiness_trace_id(std::string_view listing_id) {
  // The new uuid makes every call return a different id, even for the same listing, so an id
  // needed twice must be kept rather than made again.
  return std::string(listing_id) + std::string(kProposedReadinessTraceMarker) + common::new_uuid_v4();
}

auto_fill::inputs::ApplyAutoFillValuesOptions proposed_readiness_options(std::string_view listing_id) {
  auto_fill::inputs::ApplyAutoFillValuesOptions options;
  options.dry_run = true;
  options.only_empty = true;
  options.trigger_source = "auto";
  options.plan_trace_id = proposed_readiness_trace_id(listing_id);
  options.plan_when_disabled = true;
  options.persist_plan_snapshot = false;
  options.prepare_projection_bundle = true;
  return options;
}

Result<ProposedAutoFillReadiness> readiness_from_plan(
    std::optional<ResolutionInputSignatures> signatures,
    std::optional<std::vector<resolution::inputs::ResolvedFieldEntry>> resolved_fields,
    std::string source_snapshot_hash) {
  // Tested first, so a plan lacking both parts reports the missing signature. Only an absent
  // optional is refused: a present but empty field list passes.
  if (!signatures) return fail(std::string(kProposedMissingSignature));
  if (!resolved_fields) return fail(std::string(kProposedMissingResolvedFields));
  return ProposedAutoFillReadiness{std::move(*signatures), std::move(*resolved_fields),
                                   std::move(source_snapshot_hash)};
}

Result<ProposedAutoFillReadiness> prepare_proposed_auto_fill_readiness(AppState& state, const std::string& listing_id,
                                                                       std::vector<ProposedSourceResult> proposals) {
  const auto options = proposed_readiness_options(listing_id);
  // The bundle is built but not registered: apply must not find a plan of
  // results that may never be stored.
  auto built = TRY(build_auto_fill_plan(state, ListingId::trusted(listing_id), proposals, options, false));
  // Planned even with Auto Fill off: a rules-off answer means the rules could not be taken as they are.
  auto* plan = std::get_if<AutoFillPlanBuild>(&built);
  if (!plan) return fail(std::string(kProposedRulesUnavailable));
  // `plan` points into `built`, which must stay alive until these moves are done; its members are
  // spent afterwards.
  return readiness_from_plan(std::move(plan->signatures), std::move(plan->resolved_fields),
                             std::move(plan->source_snapshot_hash));
}

ProposedPlanner default_proposed_planner() { return prepare_proposed_auto_fill_readiness; }

}  // namespace kerbonix::auto_fill::plan
