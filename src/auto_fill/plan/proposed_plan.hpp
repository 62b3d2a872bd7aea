#pragma once
// The Auto Fill plan of source results that are about to be stored: the source
// pipeline asks for it while its batch commits, so that the plan snapshot can be
// stored right after the commit and the listing's next plan need not resolve
// its fields again. The plan is built as a dry run with the proposals standing
// in for the stored results; of it only what a snapshot needs is kept (the input
// fingerprints it was computed from and the resolved fields). Nothing is
// written here.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "auto_fill/inputs/options.hpp"
#include "resolution/inputs/input_signatures.hpp"
#include "resolution/inputs/resolved_field_entry.hpp"

namespace kerbonix {
struct AppState;
}

namespace kerbonix::auto_fill::plan {

using resolution::inputs::ProposedSourceResult;
using resolution::inputs::ResolutionInputSignatures;

// What a proposed plan hands to the snapshot save.
struct ProposedAutoFillReadiness {
  ResolutionInputSignatures signatures;  // computed with the proposals
  std::vector<resolution::inputs::ResolvedFieldEntry> resolved_fields;  // the plan's order
  std::string source_snapshot_hash;  // the plan's: `signatures.evidence_signature`
};

// Marks the plans a preparation asks for in their timings.
inline constexpr std::string_view kProposedReadinessTraceMarker = ":proposed-auto-use-readiness:";

// "<listing id as given>:proposed-auto-use-readiness:<new v4 uuid>".
std::string proposed_readiness_trace_id(std::string_view listing_id);

inline constexpr std::string_view kProposedMissingSignature =
    "Proposed Auto Fill preparation did not retain its input signature.";
inline constexpr std::string_view kProposedMissingResolvedFields =
    "Proposed Auto Fill preparation did not retain resolved fields.";
inline constexpr std::string_view kProposedRulesUnavailable =
    "Proposed Auto Fill preparation could not load the configured rules.";

// The request a preparation makes: a dry run triggered automatically, planned
// even with Auto Fill off, with the prepared bundle built and no snapshot saved;
// `plan_trace_id` marks it; nothing else is set.
auto_fill::inputs::ApplyAutoFillValuesOptions proposed_readiness_options(std::string_view listing_id);

// The readiness of a finished proposed plan: a plan built on the stored results
// keeps neither its signatures nor its resolved fields, and is refused.
Result<ProposedAutoFillReadiness> readiness_from_plan(
    std::optional<ResolutionInputSignatures> signatures,
    std::optional<std::vector<resolution::inputs::ResolvedFieldEntry>> resolved_fields,
    std::string source_snapshot_hash);

// Builds the dry-run plan of the listing with `proposals` in place of the
// stored results of their sources (trigger "auto", planned even with Auto Fill
// off, bundle prepared but not registered, no snapshot saved) and keeps its
// readiness. The listing id is used exactly as given.
Result<ProposedAutoFillReadiness> prepare_proposed_auto_fill_readiness(AppState& state, const std::string& listing_id,
                                                                       std::vector<ProposedSourceResult> proposals);

// The planner a preparation calls; tests hand in their own.
using ProposedPlanner = std::function<Result<ProposedAutoFillReadiness>(
    AppState& state, const std::string& listing_id, std::vector<ProposedSourceResult> proposals)>;

// The planner above.
ProposedPlanner default_proposed_planner();

}  // namespace kerbonix::auto_fill::plan
