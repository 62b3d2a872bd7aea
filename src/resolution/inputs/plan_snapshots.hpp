#pragma once
// The Auto Fill plan snapshot of a listing: the last resolved fields, stored
// under the fingerprint of the inputs they came from, so a later plan or
// provenance refresh can reuse them while nothing changed. One row per listing
// in listing_auto_fill_plan_snapshots; the save proves the fingerprint still
// holds inside its own write transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "auto_fill/model/plan_snapshot_records.hpp"
#include "auto_fill/model/plan_timings.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "resolution/inputs/input_signatures.hpp"

namespace kerbonix::resolution::inputs {

// Written into every row; a row with any other version is unreadable.
inline constexpr std::string_view kPlanSnapshotVersion = "v4";

// Stores `fields` under `expected` (the signatures they were computed from) and
// answers the row's generation: 1 for a new row, raised by one whenever the
// version, the fingerprint or the fields text changes, kept otherwise (and so is
// `updated_at`). Fails with "Auto Fill resolution inputs changed before
// snapshot save for listing <id>." when the signatures computed inside the
// transaction differ from `expected` in any field; the old row then stays.
Result<std::int64_t> save_auto_fill_plan_snapshot(SignatureHashMemo& memo, db::Pool& pool,
                                                  std::string_view listing_id,
                                                  const ResolutionInputSignatures& expected,
                                                  const std::vector<auto_fill::model::AutoFillPlanSnapshotField>& fields);

struct PlanSnapshotFresh {
  std::vector<auto_fill::model::AutoFillPlanSnapshotField> fields;  // stored order
  std::int64_t resolution_generation = 0;
  bool settings_only = false;  // the evidence holds, only the settings clock moved
};
struct PlanSnapshotStale {
  std::int64_t resolution_generation = 0;
};
struct PlanSnapshotMissing {};
struct PlanSnapshotUnreadable {};
using AutoFillPlanSnapshotLoad =
    std::variant<PlanSnapshotFresh, PlanSnapshotStale, PlanSnapshotMissing, PlanSnapshotUnreadable>;

// Reads the row and judges it against `current`. An unknown version or an
// unreadable fields text is an outcome, not an error.
Result<AutoFillPlanSnapshotLoad> load_auto_fill_plan_snapshot(db::Pool& pool, std::string_view listing_id,
                                                              const ResolutionInputSignatures& current);

// Stored fields a plan may use as they are, with the row's generation.
struct ReusablePlanSnapshot {
  std::vector<auto_fill::model::AutoFillPlanSnapshotField> fields;
  std::int64_t resolution_generation = 0;
};

// Notes in the plan's timings how its resolved fields were read
// ("snapshot_read", "snapshot_hit") and hands back the usable ones: the fields of
// a fresh snapshot, also when only its settings clock moved; none otherwise.
std::optional<ReusablePlanSnapshot> record_plan_snapshot_read(AutoFillPlanSnapshotLoad load,
                                                              auto_fill::model::AutoFillPlanTimings& timings);

struct AutoFillPlanSnapshotCheck {
  ResolutionInputSignatures signatures;  // the current ones
  std::string evidence_signature;
  std::optional<ReusablePlanSnapshot> reusable;
};

// The plan builders' snapshot check: the current signatures, the stored and
// expected fingerprint parts and which of them differs recorded in `timings`
// (with the time spent, under "snapshot_check"), then the snapshot loaded.
// The row is read twice, so the recorded component and the load may describe
// it at two moments when a save falls in between.
Result<AutoFillPlanSnapshotCheck> load_auto_fill_plan_snapshot_state(SignatureHashMemo& memo, db::Pool& pool,
                                                                     std::string_view listing_id,
                                                                     auto_fill::model::AutoFillPlanTimings& timings);

}  // namespace kerbonix::resolution::inputs
