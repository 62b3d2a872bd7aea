/*
 * Records what one batch of applied decisions amounted to: a run row, then for each decision a
 * contract with its score components and its source, and finally a delta against the listing's
 * previous run if there is one. Scores are worked out for the whole batch first, because the run
 * row already states how many fell below the review threshold. The contracts then reuse those
 * scores, and a short memory of each one feeds the three JSON summaries of the delta. Everything
 * is written on the caller's connection, and an error stops the work at that point without undoing
 * earlier rows.
 */
#include "decision_ledger/run_artifacts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/uuid.hpp"
#include "core/json_text.hpp"
#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "decision_ledger/contract_vocabulary.hpp"
#include "decision_ledger/prepared_insert.hpp"
#include "decision_ledger/run_reads.hpp"
#include "records/encode.hpp"

namespace kerbonix::decision_ledger {

namespace {

// summary_status and final_decision_state receive the same status, and run_timestamp_utc and
// created_at the same timestamp.
constexpr std::string_view kInsertRun =
    "INSERT INTO field_resolution_runs (id, listing_id, operation_id, run_timestamp_utc, summary_status,\n"
    "    summary_because, final_decision_state, created_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

// Bound by position from the run_prepared call in record_field_resolution_run; columns, numbers
// and arguments must stay in step.
constexpr std::string_view kInsertContract =
    "INSERT INTO field_resolution_decision_contracts (id, run_id, field_decision_id, field_key, selected_value,\n"
    "    selected_value_normalized, evidence_strength, because_summary, base_score, boost_total, penalty_total,\n"
    "    final_score, threshold_value, delta_to_threshold, decision_status, next_action_code, next_action_label,\n"
    "    next_action_ui_path, uncertainty_note, created_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20)";

// sort_index puts the score component at 0 and the stale penalty, if there is one, at 1.
constexpr std::string_view kInsertComponent =
    "INSERT INTO field_resolution_decision_components (id, contract_id, component_type, component_code, points,\n"
    "    because, sort_index)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";

constexpr std::string_view kInsertSource =
    "INSERT INTO field_resolution_decision_sources (id, contract_id, source, raw_value, normalized_value,\n"
    "    match_class, freshness_hours, trust_tier, quality)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

constexpr std::string_view kInsertDelta =
    "INSERT INTO field_resolution_run_deltas (id, current_run_id, previous_run_id, fields_changed_json,\n"
    "    confidence_delta_json, setting_influence_json, created_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";

// Enters both the final score and the boost_total column, so the stored figures agree as long as
// both keep using this constant.
constexpr double kBoostTotal = 0.0;
constexpr double kFreshnessHours = 0.0;

// NaN becomes 0 because it would otherwise spread through the final score into the averages, and
// each comparison with the threshold would be false.
double clamp_points(double value) {
  if (std::isnan(value)) return 0.0;
  return std::clamp(value, 0.0, 100.0);
}

// A text that is present and not blank, as given.
std::optional<std::string> non_blank(const std::optional<std::string>& text) {
  // Trimming decides only whether there is text; the result keeps its surrounding whitespace.
  if (!text || trim_unicode_whitespace(*text).empty()) return std::nullopt;
  return text;
}

// Both members can be none for a field that did appear in the previous run. Being absent from the
// map is what marks a field as new.
struct PreviousContract {
  std::optional<std::string> selected_value;
  std::optional<double> final_score;
};

// The newest contract of each field key of the previous run.
db::DbResult<std::map<std::string, PreviousContract>> previous_contracts(db::Connection& conn,
                                                                        const std::string& run_id) {
  std::map<std::string, PreviousContract> out;
  TRY(conn.for_each_row(
      "SELECT field_key, selected_value, final_score FROM field_resolution_decision_contracts\n"
      " WHERE run_id = ?1 ORDER BY created_at DESC, id DESC",
      [&](const db::Row& row) {
        // A damaged contract of an earlier run must not stop today's save: the
        // delta simply treats its field as new.
        auto decoded = decode_decision_contract_value_row(row);
        // Returning from the callback skips just this row; the remaining contracts are still read.
        if (!decoded) {
          log_warn("Skipped an unreadable decision contract of run {}: {}", run_id, decoded.error().message);
          return;
        }
        const std::string key(trim_unicode_whitespace(decoded->field_key));
        if (key.empty()) return;
        // Rows arrive newest first and try_emplace leaves an existing key alone, so the newest
        // contract wins. Of two contracts for one key from 10:00 and 09:00, the one from 10:00 is
        // kept. Changing the sort order or using insert_or_assign would turn this round.
        out.try_emplace(key, PreviousContract{std::move(decoded->selected_value), decoded->final_score});
      },
      run_id));
  return out;
}

// What the delta compares of each decision of this run.
struct RememberedContract {
  // The same key, value text and score that went into the contract row, so the next run compares
  // like with like when it reads them back.
  std::string field_key;
  std::string display_value;
  double final_score = 0.0;
};

// What the run remembers of itself: the fields whose value moved, the change in
// average confidence, and how many fields cleared the review threshold.
struct ChangedField {
  std::string current_value;
  std::string field_key;
  std::optional<std::string> previous_value;
};

// The two optional averages stay none when no field has a score in both runs; compared_fields is 0
// then.
struct ConfidenceDelta {
  double average_current_score = 0.0;
  std::optional<double> average_delta;
  std::optional<double> average_previous_score;
  std::int64_t compared_fields = 0;
};

// A score exactly on the threshold counts as above it.
struct SettingInfluence {
  std::int64_t above_threshold = 0;
  std::int64_t below_threshold = 0;
  double review_threshold = 0.0;
};

}  // namespace
}  // namespace kerbonix::decision_ledger

namespace kerbonix::records {
// These field lists have to come before the functions below that encode the types, since a
// specialization must be declared before its first use.
template <>
inline constexpr auto kFields<decision_ledger::ChangedField> =
    fields("ChangedField", field("current_value", &decision_ledger::ChangedField::current_value),
           field("field_key", &decision_ledger::ChangedField::field_key),
           field("previous_value", &decision_ledger::ChangedField::previous_value));
template <>
inline constexpr auto kFields<decision_ledger::ConfidenceDelta> =
    fields("ConfidenceDelta", field("average_current_score", &decision_ledger::ConfidenceDelta::average_current_score),
           field("average_delta", &decision_ledger::ConfidenceDelta::average_delta),
           field("average_previous_score", &decision_ledger::ConfidenceDelta::average_previous_score),
           field("compared_fields", &decision_ledger::ConfidenceDelta::compared_fields));
template <>
inline constexpr auto kFields<decision_ledger::SettingInfluence> =
    fields("SettingInfluence", field("above_threshold", &decision_ledger::SettingInfluence::above_threshold),
           field("below_threshold", &decision_ledger::SettingInfluence::below_threshold),
           field("review_threshold", &decision_ledger::SettingInfluence::review_threshold));
}  // namespace kerbonix::records

namespace kerbonix::decision_ledger {
namespace {

// Lists fields that are new or whose value differs from the previous run, in the order of
// `sorted`. A field that was in the previous run but is not in this one is not listed, because the
// loop goes over the current decisions.
std::string fields_changed_json(const std::vector<RememberedContract>& sorted,
                                const std::map<std::string, PreviousContract>& previous) {
  std::vector<ChangedField> changed;
  for (const auto& entry : sorted) {
    auto it = previous.find(entry.field_key);
    // A stored NULL is compared as empty text. The view points into the map, which stays untouched
    // while it is in use.
    const std::string_view before =
        it != previous.end() && it->second.selected_value ? trim_unicode_whitespace(*it->second.selected_value)
                                                          : std::string_view{};
    // Surrounding whitespace does not count as a change, so "Blue " and "Blue" are equal, though a
    // changed entry reports both texts untrimmed. A new field passes this test even when its value
    // is empty, as the lookup is checked first.
    if (it != previous.end() && before == trim_unicode_whitespace(entry.display_value)) continue;
    changed.push_back(ChangedField{.current_value = entry.display_value,
                                   .field_key = entry.field_key,
                                   .previous_value = it != previous.end() ? it->second.selected_value : std::nullopt});
  }
  return records::encode_text(changed);
}

// Averages cover only fields scored in both runs, so that a newly added field does not look like a
// shift in confidence. With previous scores 80 and 60, current scores 90 and 60 and a new field at
// 30, the result is current 75, previous 70, delta 5, with 2 compared fields.
std::string confidence_delta_json(const std::vector<RememberedContract>& sorted,
                                  const std::map<std::string, PreviousContract>& previous) {
  std::int64_t compared = 0;
  double previous_sum = 0.0;
  double current_sum = 0.0;
  double all_sum = 0.0;
  for (const auto& entry : sorted) {
    all_sum += entry.final_score;
    auto it = previous.find(entry.field_key);
    if (it == previous.end() || !it->second.final_score) continue;
    ++compared;
    previous_sum += *it->second.final_score;
    current_sum += entry.final_score;
  }
  ConfidenceDelta delta{.compared_fields = compared};
  if (compared > 0) {
    const double n = static_cast<double>(compared);
    delta.average_current_score = current_sum / n;
    delta.average_delta = (current_sum - previous_sum) / n;
    delta.average_previous_score = previous_sum / n;
  } else {
    // With nothing to compare, the current average is taken over all fields instead. The division
    // relies on a non-empty list, which record_field_resolution_run ensures by returning early
    // when there are no decisions.
    delta.average_current_score = all_sum / static_cast<double>(sorted.size());
  }
  return records::encode_text(delta);
}

std::string setting_influence_json(const std::vector<RememberedContract>& contracts) {
  std::int64_t above = 0;
  for (const auto& entry : contracts) {
    if (entry.final_score >= kRunReviewThreshold) ++above;
  }
  // The lower count is what remains of the total, so the two counts add up to the number of
  // decisions.
  return records::encode_text(SettingInfluence{.above_threshold = above,
                                               .below_threshold = static_cast<std::int64_t>(contracts.size()) - above,
                                               .review_threshold = kRunReviewThreshold});
}

}  // namespace

// Falls back to the trace completeness score when the change has no score of its own. The base is
// clamped before the penalty comes off: a score of 130 counts as 100, and the penalty is taken
// from 100. The second clamp keeps the final score at 0 when the penalty exceeds the base.
ContractScores contract_scores(const AppliedFieldChange& change) {
  ContractScores scores;
  scores.base = clamp_points(change.score ? *change.score : change.trace_completeness_score);
  scores.penalty = change.stale ? kStaleTracePenalty : 0.0;
  scores.final_score = clamp_points(scores.base + kBoostTotal - scores.penalty);
  return scores;
}

// Staleness takes precedence: a stale change gets the stale note and its gap codes are not
// mentioned. Otherwise codes A and B give "Trace gaps: A, B", and no codes give no note.
std::optional<std::string> contract_uncertainty_note(const AppliedFieldChange& change) {
  if (change.stale) return std::string(kStaleTraceNote);
  if (change.trace_gap_codes.empty()) return std::nullopt;
  std::string note = "Trace gaps: ";
  for (std::size_t i = 0; i < change.trace_gap_codes.size(); ++i) {
    if (i > 0) note += ", ";
    note += change.trace_gap_codes[i];
  }
  return note;
}

// The threshold is printed with one decimal. Five decisions with two below it give a text that
// starts "5 field decisions captured (2 below threshold".
std::string run_summary_because(std::size_t decisions, std::size_t below_threshold) {
  char threshold[32];
  std::snprintf(threshold, sizeof threshold, "%.1f", kRunReviewThreshold);
  return std::to_string(decisions) + " field decisions captured (" + std::to_string(below_threshold) +
         " below threshold " + threshold + ").";
}

// Each entry must already have its field_decision_id, since the contract row stores it. No
// transaction is opened here, so the caller has to provide one if the run is to be saved whole or
// not at all.
db::DbResult<void> record_field_resolution_run(db::Connection& conn, std::string_view listing_id,
                                               std::string_view operation_id, std::string_view timestamp,
                                               std::span<const RunDecision> decisions) {
  // An empty batch leaves no run behind, so the listing's latest run stays the one that later
  // deltas compare with.
  if (decisions.empty()) return {};

  // The previous run is looked up before this one exists.
  auto previous_row = TRY(conn.query_one(
      "SELECT id FROM field_resolution_runs WHERE listing_id = ?1\n"
      " ORDER BY run_timestamp_utc DESC, created_at DESC LIMIT 1",
      listing_id));
  // Also serves as the flag at the end: a delta is written exactly when this is set.
  std::optional<std::string> previous_run_id;
  std::map<std::string, PreviousContract> previous;
  if (previous_row) {
    previous_run_id = previous_row->get_text("id");
    previous = TRY(previous_contracts(conn, *previous_run_id));
  }

  // Filled in the order of `decisions`; the loop below relies on scores[i] belonging to
  // decisions[i].
  std::vector<ContractScores> scores;
  scores.reserve(decisions.size());
  std::size_t below = 0;
  for (const auto& decision : decisions) {
    scores.push_back(contract_scores(decision.change.get()));
    if (scores.back().below_threshold()) ++below;
  }
  const std::string run_id = common::new_uuid_v4();
  // One decision below the threshold is enough to mark the whole run for review.
  const std::string_view status = below > 0 ? kStatusNeedsReview : kStatusAutoApplied;
  TRY(conn.execute(kInsertRun, run_id, listing_id, operation_id, timestamp, status,
                   run_summary_because(decisions.size(), below), status, timestamp));

  auto contract = TRY(conn.prepare(kInsertContract));
  auto component = TRY(conn.prepare(kInsertComponent));
  auto source_row = TRY(conn.prepare(kInsertSource));
  // Built once and kept outside the loop, because the contract insert is given a view of it.
  const std::string review_path = "/listings/" + std::string(listing_id) + "/decisions";
  std::vector<RememberedContract> remembered;
  remembered.reserve(decisions.size());

  for (std::size_t i = 0; i < decisions.size(); ++i) {
    const AppliedFieldChange& change = decisions[i].change.get();
    const ContractScores& score = scores[i];
    const std::string contract_id = common::new_uuid_v4();
    const std::string field_key = contract_field_key(change.field_path);
    // An empty value may be shown as a placeholder, and the normalized form is derived from that
    // displayed text, not from the raw value.
    const std::string display = selected_value_or_placeholder(change.value);
    const std::string normalized = normalize_selected_value(display);
    const std::string because = build_contract_because_summary(change.field_path, change.source, change.reasons);
    const bool review = score.below_threshold();
    const std::optional<std::string> kind = non_blank(change.decision_kind);

    // The three next-action columns are filled only for a decision that needs review.
    // delta_to_threshold is the final score minus the threshold, so it is negative for a score
    // below it.
    TRY(run_prepared(contract, contract_id, run_id, decisions[i].field_decision_id, field_key, display,
                         normalized, change.evidence_strength, because, score.base, kBoostTotal, score.penalty,
                         score.final_score, kRunReviewThreshold, score.final_score - kRunReviewThreshold,
                         review ? kStatusNeedsReview : kStatusAutoApplied,
                         review ? std::optional<std::string_view>("review_field") : std::nullopt,
                         review ? std::optional<std::string_view>(kReviewFieldDecisionLabel) : std::nullopt,
                         review ? std::optional<std::string_view>(review_path) : std::nullopt,
                         contract_uncertainty_note(change), timestamp));
    // The points are the final score, with any penalty already taken off. With a base of 80 and a
    // penalty of 10 the two component rows would hold 70 and -10, so the penalty row explains the
    // 70 and must not be subtracted from it again.
    TRY(run_prepared(component, common::new_uuid_v4(), contract_id, std::string_view("score"),
                         kind ? std::string_view(*kind) : std::string_view("applied_field_decision"),
                         score.final_score, because, std::int64_t{0}));
    if (score.penalty > 0.0) {
      TRY(run_prepared(component, common::new_uuid_v4(), contract_id, std::string_view("penalty"),
                           std::string_view("stale_trace"), -score.penalty, kStalePenaltyBecause, std::int64_t{1}));
    }
    const std::string_view source = trim_unicode_whitespace(change.source);
    const std::string_view raw = trim_unicode_whitespace(change.value);
    // A blank value is stored here as none, while the contract row keeps the displayed text. The
    // normalized value comes from the displayed text as well, so it can be present when the raw
    // one is not. The quality column receives the final score.
    TRY(run_prepared(source_row, common::new_uuid_v4(), contract_id,
                         source.empty() ? std::string_view("unknown") : source,
                         raw.empty() ? std::nullopt : std::optional<std::string_view>(raw),
                         trim_unicode_whitespace(normalized).empty() ? std::nullopt
                                                                     : std::optional<std::string_view>(normalized),
                         kind ? std::string_view(*kind) : std::string_view("selected"), kFreshnessHours,
                         change.evidence_strength, score.final_score));
    remembered.push_back(RememberedContract{field_key, display, score.final_score});
  }

  // The first run of a listing has nothing to be compared with and ends here, with its contracts
  // written.
  if (!previous_run_id) return {};
  std::vector<RememberedContract> sorted = remembered;
  // Sorting by key makes the list of changed fields independent of the order in which decisions
  // arrived; being stable, it keeps repeated keys in their given order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const RememberedContract& a, const RememberedContract& b) { return a.field_key < b.field_key; });
  // The setting influence only counts scores, so it can take the unsorted list.
  TRY(conn.execute(kInsertDelta, common::new_uuid_v4(), run_id, *previous_run_id, fields_changed_json(sorted, previous),
                   confidence_delta_json(sorted, previous), setting_influence_json(remembered), timestamp));
  return {};
}

}  // namespace kerbonix::decision_ledger
