#pragma once
// The answer of every command that writes listing fields: what the write path
// did, and for the Auto Fill commands what Auto Fill made of it (outcome,
// eligibility, the prepared projection used and the one valid after the write,
// evidence counts, timings). `apply_field_values` answers with the Auto Fill
// members absent, so one encoder serves all three commands.

#include <optional>
#include <string>
#include <vector>

#include "auto_fill/model/plan_timings.hpp"
#include "auto_fill/model/projection_ids.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "decision_ledger/field_change.hpp"
#include "auto_fill/inputs/outcome.hpp"
#include "auto_fill/inputs/records.hpp"

namespace kerbonix::auto_fill::plan {

struct AutoFillWriteResult {
  // listing_id, updated_at, operation_id, applied and the skipped and
  // confirmed lists, as the write path filled them.
  decision_ledger::ApplyFieldValuesResult write;
  std::optional<auto_fill::inputs::AutoFillOutcomeSummary> auto_fill_outcome;
  std::vector<auto_fill::inputs::AutoFillPlanField> auto_fill_eligibility;
  std::optional<auto_fill::model::AutoFillPreparedProjectionReceipt> auto_fill_prepared_projection_receipt;
  std::optional<auto_fill::inputs::AutoFillPreparedProjectionBundle> auto_fill_prepared_projection_successor;
  // Why no successor was made (a change text of the capture, or "capture_failed").
  std::optional<std::string> auto_fill_prepared_projection_successor_declined;
  std::optional<auto_fill::inputs::AutoFillSourceEvidenceDiagnostics> auto_fill_source_evidence_diagnostics;
  std::optional<auto_fill::model::AutoFillPlanTimings> auto_fill_timings_ms;
};

// The result as one JSON object: listing_id, updated_at, operation_id and
// applied always; every other member only when present and not empty, in the
// order the front end reads them.
Json write_result_to_json(const AutoFillWriteResult& result);
Json write_result_to_json(const decision_ledger::ApplyFieldValuesResult& result);

// The same as compact text.
Result<std::string> serialize_apply_field_values_result(const AutoFillWriteResult& result);

}  // namespace kerbonix::auto_fill::plan
