#pragma once
// A finished resolution as callers show it: per field the listing's current
// value, the ranked candidates, the value the resolution would choose and
// whether a person must look at it; and one suggestion per field whose chosen
// value differs from the current one.

#include <optional>
#include <string>
#include <vector>

#include "auto_fill/model/plan_snapshot_records.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "records/fields.hpp"
#include "resolution/runs/request.hpp"
#include "resolution/runs/resolved_fields.hpp"
#include "resolution/inputs/resolved_field_entry.hpp"

namespace kerbonix::resolution::runs {

using resolution::inputs::ResolvedFieldEntry;
using resolution::inputs::ResolvedFieldSuggestion;

// The answer of `resolve_fields`: every key written, absent values as null.
struct ResolveFieldsResult {
  std::string listing_id;
  std::vector<ResolvedFieldEntry> fields;
  std::vector<ResolvedFieldSuggestion> suggestions;
};

auto_fill::model::AutoFillPlanSnapshotCandidate snapshot_candidate_from(const RankedFieldCandidate& candidate, bool explain);

ResolveFieldsResult build_resolve_fields_result(const ResolvedListingFields& resolution,
                                                const ResolutionListingRow& listing,
                                                const ResolveFieldsOptions& options);

// The same fields in the records the plan snapshot stores.
std::vector<auto_fill::model::AutoFillPlanSnapshotField> build_plan_snapshot_fields(const ResolvedListingFields& resolution,
                                                                             const ResolutionListingRow& listing,
                                                                             const ResolveFieldsOptions& options);

// The command's reply text.
Result<std::string> encode_resolve_fields_result(ResolveFieldsResult result);

}  // namespace kerbonix::resolution::runs

namespace kerbonix::records {

template <>
inline constexpr auto kFields<resolution::runs::ResolveFieldsResult> =
    fields("ResolveFieldsResult", field("listing_id", &resolution::runs::ResolveFieldsResult::listing_id),
           field("fields", &resolution::runs::ResolveFieldsResult::fields),
           field("suggestions", &resolution::runs::ResolveFieldsResult::suggestions));

}  // namespace kerbonix::records
