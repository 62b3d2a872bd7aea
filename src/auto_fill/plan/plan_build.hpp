#pragma once
// The Auto Fill plan of one listing: its rules, the resolved fields (from the
// stored plan snapshot when the inputs are unchanged, else resolved live), the
// gates every candidate value passes, and optionally the prepared projection
// bundle that lets the front end switch rules without planning again. Only
// reads, apart from the plan snapshot and the app's caches.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/listing_id.hpp"
#include "auto_fill/model/plan_snapshot_records.hpp"
#include "auto_fill/model/plan_timings.hpp"
#include "auto_fill/model/policy.hpp"
#include "core/clock.hpp"
#include "core/result.hpp"
#include "decision_ledger/field_change.hpp"
#include "resolution/provenance/source_evidence.hpp"
#include "item_specifics/category_aspect_index.hpp"
#include "listings/listing.hpp"
#include "listings/template_record.hpp"
#include "auto_fill/inputs/hidden_values.hpp"
#include "resolution/inputs/input_signatures.hpp"
#include "resolution/inputs/resolved_field_entry.hpp"
#include "resolution/inputs/source_normalization.hpp"
#include "resolution/runs/resolution_cache.hpp"

namespace kerbonix {
struct AppState;
}

namespace kerbonix::auto_fill::inputs {
struct ApplyAutoFillValuesOptions;
struct AutoFillPreparedProjectionBundle;
}  // namespace kerbonix::auto_fill::inputs

namespace kerbonix::auto_fill::plan {

struct AutoFillGatesPlan;

struct AutoFillPlanBuild {
  auto_fill::model::AutoFillPlanTimings timings;
  ListingId listing_id;
  std::string listing_updated_at;
  std::string operation_id;
  std::string source_snapshot_hash;  // the evidence signature the plan was built against
  std::string rule_fingerprint;
  std::string decisions_key;
  std::int64_t resolution_generation = 0;
  std::shared_ptr<const AutoFillGatesPlan> gates_plan;
  // Standing Auto Fill picks the plan proposes nothing for, shown as hidden.
  std::vector<auto_fill::inputs::AutoFillPreviewValue> preview_values;
  std::vector<decision_ledger::ApplyFieldChange> plan_rows;
  // The plan changes that replace a standing Auto Fill value, with what the
  // listing holds for those fields.
  std::vector<decision_ledger::ApplyFieldChange> capped_changes;
  std::vector<decision_ledger::FieldPathValue> capped_current_values;
  std::shared_ptr<const auto_fill::inputs::AutoFillPreparedProjectionBundle> prepared_projection_bundle;
  std::shared_ptr<const resolution::inputs::SourceNormalizationReport> source_evidence_diagnostics;
  // Proposed path only: what the plan was computed against.
  std::optional<resolution::inputs::ResolutionInputSignatures> signatures;
  std::optional<std::vector<resolution::inputs::ResolvedFieldEntry>> resolved_fields;
};

// Auto Fill is off for the listing and no plan was asked for anyway: only the
// timings of the rule reads.
struct AutoFillRulesOff {
  auto_fill::model::AutoFillPlanTimings timings;
};

using AutoFillPlanBuildResult = std::variant<AutoFillPlanBuild, AutoFillRulesOff>;

// Builds the plan of `listing_id` (already trimmed). With proposed results the
// plan is computed as if they were stored: the snapshot is neither read nor
// written. `register_prepared_bundle` enters a prepared bundle in the bundle
// cache where apply finds it. Failures carry the failing step's message.
Result<AutoFillPlanBuildResult> build_auto_fill_plan(AppState& state, const ListingId& listing_id,
                                                     std::span<const resolution::inputs::ProposedSourceResult> proposed,
                                                     const auto_fill::inputs::ApplyAutoFillValuesOptions& options,
                                                     bool register_prepared_bundle);

// What a plan takes from its options, with the defaults of a missing member
// (a missing switch is off here; the plan command fills its own defaults first).
struct AutoFillPlanRequest {
  std::optional<std::string> operation_id;
  std::optional<std::string> trigger_source;
  std::optional<std::string> plan_trace_id;
  std::optional<std::string> known_prepared_projection_core_id;
  bool dry_run = false;
  bool plan_when_disabled = false;
  bool persist_plan_snapshot = false;
  bool prepare_projection_bundle = false;
};
AutoFillPlanRequest plan_request_from_options(const auto_fill::inputs::ApplyAutoFillValuesOptions& options);

// Everything the gates start from: the rules, the listing and its template,
// the resolved fields with the signatures they belong to, and the category's
// aspects. Stages up to the foundation fill `timings` as they go.
struct AutoFillPlanInputs {
  auto_fill::model::AutoFillPolicy policy;
  std::string rule_fingerprint;
  bool rules_enabled = false;
  listings::Listing listing;
  listings::Template template_row;
  std::string operation_id;
  resolution::inputs::ResolutionInputSignatures signatures;
  std::string source_snapshot_hash;
  std::vector<resolution::inputs::ResolvedFieldEntry> resolved_fields;
  std::int64_t resolution_generation = 0;
  bool resolved_live = false;
  // The live resolution's evidence report, when any of its counts is not 0.
  std::optional<resolution::provenance::SourceNormalizationReport> evidence_report;
  item_specifics::CategoryAspectIndex aspect_index;
};
using AutoFillPlanInputsResult = std::variant<AutoFillPlanInputs, AutoFillRulesOff>;

// The stages of the plan build up to the category aspects: rules (rules off
// ends here), listing and template, the snapshot check or the proposed
// signatures, the resolution (under the listing's provenance lock when no
// stored plan is reusable) and the aspects. `started` is the build's start.
Result<AutoFillPlanInputsResult> load_auto_fill_plan_inputs(
    AppState& state, const ListingId& listing_id, std::span<const resolution::inputs::ProposedSourceResult> proposed,
    const AutoFillPlanRequest& request, SteadyTime started, auto_fill::model::AutoFillPlanTimings& timings);

// One live resolution's figures as the plan's timings count them.
struct PlanResolutionSample {
  std::uint64_t load_parts = 0;
  std::uint64_t provenance_build = 0;
  std::uint64_t fields = 0;
  std::uint64_t snapshot_save = 0;
  resolution::provenance::SourceNormalizationReport evidence;
  std::optional<auto_fill::model::ResolutionTimings> record;
};

// Counts one more live resolution, adds its durations and evidence counts
// (saturating), and keeps its own timing record under `resolution_generation`.
void merge_resolution_timings(auto_fill::model::AutoFillPlanTimings& timings, const PlanResolutionSample& sample);

// The resolution timings the resolution cache holds for the listing, when its
// entry was computed for this input signature.
std::optional<auto_fill::model::ResolutionTimings> cached_resolution_timings(
    const resolution::runs::ResolutionCache& cache, const ListingId& listing_id, std::string_view input_signature);

}  // namespace kerbonix::auto_fill::plan
