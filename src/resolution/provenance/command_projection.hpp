#pragma once
// The foreground provenance projection: a command waits for the listing's
// provenance to be recomputed and stored. Up to three attempts, each restarted
// when the listing's resolution inputs moved underneath it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/listing_id.hpp"
#include "auto_fill/model/plan_snapshot_records.hpp"
#include "auto_fill/model/plan_timings.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "db/write_retry.hpp"
#include "resolution/provenance/projection_writer.hpp"
#include "resolution/inputs/input_signatures.hpp"

namespace kerbonix::resolution::provenance {

inline constexpr std::string_view kInputsKeptChangingMessage =
    "Resolution inputs kept changing; provenance refresh did not commit a stale generation.";

// "Listing <id> has no template for resolution generation."
std::string no_template_message(std::string_view listing_id);

// Success with the written text, or the failure message.
using ProvenanceProjectionOutcome = Result<std::string>;

// Builds the provenance entries of a finished resolution; run after the
// provenance lock is released.
using ProvenanceEntriesBuilder = std::function<Json()>;

// The Auto Fill plan snapshot's fields, built from a finished resolution under
// Auto Fill's review rules and the policy's identifier rule.
using PlanSnapshotFieldsBuilder =
    std::function<std::vector<auto_fill::model::AutoFillPlanSnapshotField>(bool require_identifier)>;

// One finished resolution as a projection uses it.
struct ProjectionResolved {
  ProvenanceEntriesBuilder entries;
  // Set when the resolution can rebuild the plan snapshot; none keeps no snapshot.
  PlanSnapshotFieldsBuilder plan_snapshot_fields;
  // The resolution's own times and counts (inventory, candidates, fields).
  auto_fill::model::ResolutionTimings timings;
};

// Brings the listing's Auto Fill plan snapshot in line with the signatures the
// resolution was computed from: a fresh one is kept, one whose settings clock
// alone moved is saved again with its fields, anything else (stale, missing,
// unreadable) is rebuilt from `rebuild` and saved. A failed load or save is the
// answer. `timings`, when given, gets the snapshot's times and whether it was kept.
Result<void> keep_plan_snapshot(resolution::inputs::SignatureHashMemo& memo, db::Pool& pool,
                                const ListingId& listing_id,
                                const resolution::inputs::ResolutionInputSignatures& signatures,
                                const std::function<std::vector<auto_fill::model::AutoFillPlanSnapshotField>()>& rebuild,
                                auto_fill::model::ResolutionTimings* timings);

// The steps the projection cannot take itself because they live in higher
// layers: loading the context (with the listing's evidence) and resolving the
// fields. Both are given the signatures the attempt started from. A resolution
// that can rebuild the plan snapshot has it kept too; where that fails the
// snapshot is deleted and the projection goes on.
struct ProjectionSteps {
  std::function<Result<FieldProvenanceContext>(db::Pool&, std::string_view listing_id)> load_context;
  std::function<Result<ProjectionResolved>(db::Pool&, const FieldProvenanceContext&,
                                           const resolution::inputs::ResolutionInputSignatures&)>
      resolve_entries;
};

// Caller holds the listing's provenance lock.
ProvenanceProjectionOutcome project_listing_field_provenance(resolution::inputs::SignatureHashMemo& memo,
                                                             db::Pool& pool, const ListingId& listing_id,
                                                             const ProjectionSteps& steps, bool write_updated_at);

// Takes the listing's provenance lock around the projection; writes updated_at.
ProvenanceProjectionOutcome refresh_listing_field_provenance_locked(resolution::inputs::SignatureHashMemo& memo,
                                                                    db::Pool& pool, db::ListingProvenanceLocks& locks,
                                                                    const ListingId& listing_id,
                                                                    const ProjectionSteps& steps);

}  // namespace kerbonix::resolution::provenance
