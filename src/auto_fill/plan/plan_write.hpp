#pragma once
// Writing one gated Auto Fill plan into a listing, inside the caller's
// transaction, through the one field write path. Up to three passes: values
// Auto Fill itself wrote earlier and the plan no longer backs (or backs with
// another value) are replaced or cleared first, then the plan's own changes are
// written, then values the main pass skipped as non-empty are overwritten when
// the field still holds Auto Fill's own earlier pick. Whether anything sticks is
// the caller's choice: apply commits, the plan and the write outcomes simulate
// and roll back.

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/listing_id.hpp"
#include "db/sqlite.hpp"
#include "decision_ledger/field_change.hpp"
#include "listings/listing.hpp"
#include "auto_fill/inputs/decision_reads.hpp"
#include "auto_fill/inputs/values.hpp"

namespace kerbonix::auto_fill::inputs {
struct ApplyAutoFillValuesOptions;
}  // namespace kerbonix::auto_fill::inputs
namespace kerbonix::resolution::runs {
struct ScoreRequestRegistry;
}

namespace kerbonix::auto_fill::plan {

struct AutoFillGatesPlan;

using decision_ledger::ApplyFieldChange;
using decision_ledger::ApplyFieldOptions;
using decision_ledger::ApplyFieldValuesResult;
using decision_ledger::FieldPathValue;
using auto_fill::inputs::AutoFillDecisionActor;
using auto_fill::inputs::LatestFieldDecisionRow;

// Every Auto Fill write records this owner with its decisions, so that Auto
// Fill can later tell its own values from everyone else's.
inline constexpr std::string_view kAutoFillWorkflowOwner = "auto_fill";

// The write options of an Auto Fill apply: `if_updated_at`, `operation_id`,
// `dry_run` and `force` as given; `only_empty` true unless the caller says
// otherwise, so Auto Fill fills only empty fields by default.
ApplyFieldOptions apply_field_options_from_auto_fill_options(
    const auto_fill::inputs::ApplyAutoFillValuesOptions& options);

// Writes the actor pair into every eligibility row and every field change of
// the plan.
void stamp_auto_fill_actor(AutoFillGatesPlan& plan, const AutoFillDecisionActor& actor);

// The unfill pass's changes and the field keys whose standing value the plan
// replaces with its own change.
struct UnfillChanges {
  std::vector<ApplyFieldChange> changes;
  std::set<std::string> replaced_keys;
};

// For each value Auto Fill wrote that still stands on the listing: the plan's
// change for that field when it proposes another value (its key goes into the
// replaced set), nothing when it proposes the same value again, else a clear
// with the reason "auto_unfilled_unsupported". Nothing at all unless the
// unfill is allowed and the plan's foundation flags let it run.
UnfillChanges build_unsupported_unfill_changes(const listings::Listing& listing,
                                               std::span<const LatestFieldDecisionRow> latest_decisions,
                                               const AutoFillGatesPlan& plan, bool unfill_allowed);

// The plan changes that may overwrite a value the main pass skipped as
// non-empty: Auto Fill's own system picks of another value, whose field holds
// a skipped value that is exactly Auto Fill's latest pick of that field.
std::vector<ApplyFieldChange> select_auto_fill_overwrites(std::span<const ApplyFieldChange> plan_changes,
                                                          std::span<const FieldPathValue> skipped_values,
                                                          std::span<const LatestFieldDecisionRow> latest_decisions);

// The three passes, on `conn`'s open transaction. Errors keep SQLite's result
// code so the caller can tell a locked database from a refusal. The unfill
// pass runs only while `score_requests` (the app's) has no scoring of the
// listing in flight.
db::DbResult<ApplyFieldValuesResult> write_auto_fill_plan_fields(db::Connection& conn, const ListingId& listing_id,
                                                                 const AutoFillGatesPlan& plan,
                                                                 const ApplyFieldOptions& options,
                                                                 resolution::runs::ScoreRequestRegistry& score_requests);

}  // namespace kerbonix::auto_fill::plan
