#pragma once
// The words of a decision contract: the decision statuses, the evidence
// strength levels, the next action offered, and the texts stored with each
// contract of a field resolution run. Pure text rules; none fails.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/fields.hpp"

namespace kerbonix::decision_ledger {

// The whole message of a read or policy change that finds a run's contract
// incomplete: the front end matches on the code.
inline constexpr std::string_view kContractIncomplete = "FIELD_RESOLUTION_CONTRACT_INCOMPLETE";

inline constexpr std::string_view kStatusAutoApplied = "auto_applied";
inline constexpr std::string_view kStatusNeedsReview = "needs_review";
inline constexpr std::string_view kStatusBlocked = "blocked";

inline constexpr std::string_view kStrongEvidence = "strong_evidence";
inline constexpr std::string_view kSufficientEvidence = "sufficient_evidence";
inline constexpr std::string_view kLimitedEvidence = "limited_evidence";
inline constexpr std::string_view kNoEvidence = "no_evidence";

inline constexpr std::string_view kDecisionRuleCode = "auto_apply_if_score_gte_threshold";
inline constexpr std::string_view kDefaultActionUiPath = "Field Resolution > Diagnostics";

inline constexpr std::string_view kEmptySelectedValue = "[empty]";
inline constexpr std::string_view kUnknownFieldKey = "unknown_field";
inline constexpr std::string_view kDefaultBecauseSummary = "Selected value from decision pipeline.";

struct FieldResolutionNextBestAction {
  std::string action_code;
  std::string label;
  std::string ui_path;
};

// ---- reading stored contracts ----

// A known word for the status, else decided by the scores (no scores: review).
std::string normalize_decision_status(std::string_view status, std::optional<double> final_score,
                                      std::optional<double> threshold);
// A stored strength wins (normalised); else by the final score.
std::string derive_evidence_strength(const std::optional<std::string>& stored, std::optional<double> final_score);
// `status` is compared as given: pass a normalised one.
FieldResolutionNextBestAction derive_next_best_action(std::string_view status, std::string_view field_key,
                                                      const std::optional<std::string>& ui_path);

// ---- texts of a recorded contract ----

// Trimmed, or "[empty]".
std::string selected_value_or_placeholder(std::string_view value);
// The match form, or the trimmed text with A-Z lower-cased when that is empty.
std::string normalize_selected_value(std::string_view selected);
// The path without its "item_specifics." or "meta." prefix, else the trimmed
// path, else "unknown_field".
std::string contract_field_key(std::string_view field_path);
// The first three non-blank reasons joined with "; ", else a sentence naming
// the path and the source.
std::string build_contract_because_summary(std::string_view field_path, std::string_view source,
                                           const std::vector<std::string>& reasons);

}  // namespace kerbonix::decision_ledger

namespace kerbonix::records {

template <>
inline constexpr auto kFields<decision_ledger::FieldResolutionNextBestAction> = fields(
    "FieldResolutionNextBestAction",
    field("action_code", &decision_ledger::FieldResolutionNextBestAction::action_code),
    field("label", &decision_ledger::FieldResolutionNextBestAction::label),
    field("ui_path", &decision_ledger::FieldResolutionNextBestAction::ui_path));

}  // namespace kerbonix::records
