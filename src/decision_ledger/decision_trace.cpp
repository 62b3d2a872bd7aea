/*
 * Judges a field change by settling four things in turn: the artifact kind, the confidence
 * formula, the conflict summary, then the gap codes and score that build on them. For each, what
 * the change states is preferred and the rest is derived from its other members. The formula and
 * the conflict summary must be settled before the gap codes, which report a missing formula and a
 * detected conflict. No state is kept between calls.
 */
#include "decision_ledger/decision_trace.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::decision_ledger {

namespace {

// How the candidate values of a change disagree: each distinct value once, with
// how many candidates gave it.
struct ConflictContender {
  // The order of count and value matters: contenders are built by position.
  std::int64_t count = 0;
  std::string value;
};

// Encoded to JSON before it leaves this unit, so callers see only the field names listed in its
// kFields table.
struct ConflictSummary {
  bool conflicting = false;
  std::vector<ConflictContender> contenders;
  std::int64_t unique_values = 0;
  std::string winner_value;
};

}  // namespace
}  // namespace kerbonix::decision_ledger

namespace kerbonix::records {
// The namespaces are closed and reopened around these tables because a specialisation has to sit
// in a namespace enclosing its template, and it must be declared before records::encode first
// needs it below.
template <>
inline constexpr auto kFields<decision_ledger::ConflictContender> =
    fields("ConflictContender", field("count", &decision_ledger::ConflictContender::count),
           field("value", &decision_ledger::ConflictContender::value));
template <>
inline constexpr auto kFields<decision_ledger::ConflictSummary> =
    fields("ConflictSummary", field("conflicting", &decision_ledger::ConflictSummary::conflicting),
           field("contenders", &decision_ledger::ConflictSummary::contenders),
           field("unique_values", &decision_ledger::ConflictSummary::unique_values),
           field("winner_value", &decision_ledger::ConflictSummary::winner_value));
}  // namespace kerbonix::records

namespace kerbonix::decision_ledger {

namespace {


// An absent list and an empty one count the same.
template <class T>
bool has_items(const std::optional<std::vector<T>>& list) {
  return list && !list->empty();
}

// Any one kind of evidence is enough, and candidates count as evidence. So a change reported with
// missing_evidence always gets missing_candidates too.
bool has_evidence(const ApplyFieldChange& change) {
  const bool ref = change.evidence_ref && !is_unicode_blank(*change.evidence_ref);
  return ref || has_items(change.evidence_anchors) || has_items(change.candidates);
}

// The explain text is tried only when no formula is stated at all; a stated JSON null is still
// returned as the formula.
std::optional<Json> confidence_formula(const ApplyFieldChange& change) {
  if (change.confidence_formula_json) return change.confidence_formula_json;
  return records::parse_optional_json_value(change.explain_json);
}

// Candidates grouped by their value with white space collapsed and letters
// lower-cased; each group shows the first spelling met.
std::optional<Json> conflict_summary_from_candidates(const ApplyFieldChange& change) {
  if (!change.candidates) return std::nullopt;
  struct Group {
    std::string display;
    std::int64_t count = 0;
  };
  // The map's order also fixes the order of the contenders, so the same candidates give the same
  // summary in whatever order they come, apart from the spelling shown. "Red", "red" and "Blue"
  // give blue with count 1, then red with count 2 shown as "Red": two unique values, conflicting.
  std::map<std::string, Group> groups;  // by normalised value: byte order
  for (const auto& candidate : *change.candidates) {
    std::string display = records::collapse_whitespace(candidate.value);
    std::string normalized = unicode_lowercase(display);
    // Blank candidates take no side, so they neither form a group nor cause a conflict.
    if (normalized.empty()) continue;
    auto [it, fresh] = groups.try_emplace(std::move(normalized));
    if (fresh) it->second.display = std::move(display);
    ++it->second.count;
  }
  // With only blank candidates there is nothing to compare. Going on would report a conflict,
  // since 0 groups is also not 1.
  if (groups.empty()) return std::nullopt;
  // The winner is the change's value as given, not normalised, so it may differ in spelling from
  // every contender.
  ConflictSummary summary{.conflicting = groups.size() != 1,
                          .unique_values = static_cast<std::int64_t>(groups.size()),
                          .winner_value = change.value};
  for (const auto& [normalized, group] : groups) summary.contenders.push_back({group.count, group.display});
  return records::encode(summary);
}

std::vector<std::string> gap_codes(const ApplyFieldChange& change, const std::optional<Json>& formula,
                                   const std::optional<Json>& conflict) {
  std::vector<std::string> codes;
  // A stated list replaces all the checks below, even when it is empty.
  if (change.trace_gap_codes) {
    codes = *change.trace_gap_codes;
  } else {
    if (is_unicode_blank(change.source)) codes.emplace_back("missing_source");
    if (is_unicode_blank(change.value)) codes.emplace_back("missing_value");
    if (change.reasons.empty()) codes.emplace_back("missing_reasons");
    if (!has_evidence(change)) codes.emplace_back("missing_evidence");
    if (!has_items(change.candidates)) codes.emplace_back("missing_candidates");
    if (!has_items(change.decision_chain)) codes.emplace_back("missing_decision_chain");
    if (!formula) codes.emplace_back("missing_confidence_formula");
    // The summary may come from the caller in any shape, so each step is checked first: get<bool>
    // on a value that is not a boolean would throw.
    if (conflict && conflict->is_object()) {
      auto it = conflict->find("conflicting");
      if (it != conflict->end() && it->is_boolean() && it->get<bool>()) codes.emplace_back("source_conflict_detected");
    }
  }
  // std::unique drops only neighbouring repeats, so the sort must come first. Stated codes pass
  // through here as well.
  std::stable_sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
}

// Four equal parts of 25 points each. A chain or a formula earns the last part, though gap_codes
// reports each on its own: value, source, reason, evidence_ref and formula score 100 and still
// give missing_candidates and missing_decision_chain.
double completeness_points(const ApplyFieldChange& change, const std::optional<Json>& formula) {
  int points = 0;
  if (!is_unicode_blank(change.value)) ++points;
  if (has_evidence(change) && !is_unicode_blank(change.source)) ++points;
  if (!change.reasons.empty()) ++points;
  if (has_items(change.decision_chain) || formula) ++points;
  return points * 0.25 * 100.0;
}

}  // namespace

DecisionTraceAssessment assess_decision_trace_completeness(const ApplyFieldChange& change) {
  DecisionTraceAssessment out;
  const std::string_view kind =
      change.trace_artifact_kind ? trim_unicode_whitespace(*change.trace_artifact_kind) : std::string_view{};
  out.trace_artifact_kind = kind.empty() ? std::string(kDefaultTraceArtifactKind) : std::string(kind);
  out.confidence_formula_json = confidence_formula(change);
  // A JSON null counts as not stated, so the candidates are still examined.
  if (change.conflict_summary_json && !change.conflict_summary_json->is_null()) {
    out.conflict_summary_json = change.conflict_summary_json;
  } else {
    out.conflict_summary_json = conflict_summary_from_candidates(change);
  }
  out.trace_gap_codes = gap_codes(change, out.confidence_formula_json, out.conflict_summary_json);
  double score = change.trace_completeness_score ? *change.trace_completeness_score
                                                 : completeness_points(change, out.confidence_formula_json);
  // NaN needs its own test because it compares false with everything and std::min would let it
  // through. A stated -5 becomes 0 and 140 becomes 100.
  if (std::isnan(score) || score < 0.0) score = 0.0;
  out.trace_completeness_score = std::min(score, 100.0);
  return out;
}

}  // namespace kerbonix::decision_ledger
