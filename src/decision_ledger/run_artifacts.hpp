#pragma once
// A field resolution run: every write that records field decisions also
// records one run, one contract per decision explaining its score (score and
// penalty components, the source behind the value) and, from the listing's
// second run on, a delta against the run before. Written on the caller's
// connection inside the caller's transaction, after the decisions.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"
#include "decision_ledger/field_change.hpp"

namespace kerbonix::decision_ledger {

inline constexpr double kRunReviewThreshold = 80.0;
inline constexpr double kStaleTracePenalty = 5.0;

inline constexpr std::string_view kStaleTraceNote = "Trace is stale; confidence penalty applied.";
inline constexpr std::string_view kStalePenaltyBecause = "Stale decision trace reduced final confidence.";
inline constexpr std::string_view kReviewFieldDecisionLabel = "Review field decision";

// One decision the write recorded and the `field_decisions` id it got.
struct RunDecision {
  std::reference_wrapper<const AppliedFieldChange> change;
  std::string field_decision_id;
};

// The scores of one contract.
struct ContractScores {
  double base = 0.0;     // the change's score, else its trace completeness, clamped
  double penalty = 0.0;  // for a stale trace
  double final_score = 0.0;
  bool below_threshold() const { return final_score < kRunReviewThreshold; }
};

ContractScores contract_scores(const AppliedFieldChange& change);
// A stale trace says so; else the gap codes; else none.
std::optional<std::string> contract_uncertainty_note(const AppliedFieldChange& change);
// "2 field decisions captured (1 below threshold 80.0)."
std::string run_summary_because(std::size_t decisions, std::size_t below_threshold);

// Writes the run, its contracts with their components and sources, and the
// delta when the listing had a run before. Nothing for an empty list. A
// failed statement ends the call with SQLite's error.
db::DbResult<void> record_field_resolution_run(db::Connection& conn, std::string_view listing_id,
                                               std::string_view operation_id, std::string_view timestamp,
                                               std::span<const RunDecision> decisions);

}  // namespace kerbonix::decision_ledger
