#include "auto_fill_plan/proposed_plan.hpp"

#include <utility>

#include "common/uuid.hpp"

namespace kerbonix::auto_fill_plan {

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

Result<ProposedAutoFillReadiness> readiness_from_plan(std::optional<ResolutionInputSignatures> signatures,
                                                      std::optional<std::vector<resolution_inputs::ResolvedFieldEntry>> resolved_fields,
                                                      std::string source_snapshot_hash) {
  if (!signatures) return fail(std::string(kProposedMissingSignature));
  if (!resolved_fields) return fail(std::string(kProposedMissingResolvedFields));
  return ProposedAutoFillReadiness{std::move(*signatures), std::move(*resolved_fields),
                                   std::move(source_snapshot_hash)};
}

}  // namespace kerbonix::auto_fill_plan
