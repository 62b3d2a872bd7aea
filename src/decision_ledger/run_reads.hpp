/*
 * Declares two layers of types and the functions that lead from one to the other. The `Row`,
 * component and source structs mirror what the queries select, with optionals where a column may
 * be absent; the contract, ledger, rule and run structs are the completed form handed out. The
 * loaders read the first kind, pass each contract through assemble_decision_contract and
 * is_decision_contract_complete, and return the second. The field tables at the end tie member
 * names to column or output names, so a new member needs an entry there and, for a stored one, a
 * place in the select as well.
 */
#pragma once
// Reading field resolution runs back: a listing's latest run with its decision
// contracts, each completed so that it explains itself (a score ledger that
// adds up, the decision rule, a status, an evidence strength and a next
// action), and the latest run's delta against the run before it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/listing_id.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "decision_ledger/contract_vocabulary.hpp"
#include "records/fields.hpp"

namespace kerbonix::decision_ledger {

// Returned by both loaders for an empty id, before any query is run.
inline constexpr std::string_view kListingIdRequired = "Listing ID is required.";

// The selected value and score a contract recorded for its field; the run
// recorder compares the previous run's values with the new ones.
struct DecisionContractValueRow {
  // Taken as stored, without the trimming that assemble_decision_contract applies to the same
  // column.
  std::string field_key;
  std::string selected_value;
  // Absent is different from 0.0: a stored zero is a score, a NULL means none was recorded.
  std::optional<double> final_score;
};
// Reads `field_key`, `selected_value` and `final_score` by name; a NULL score
// stays absent, a NULL key or value or a missing column fails.
db::DbResult<DecisionContractValueRow> decode_decision_contract_value_row(const db::Row& row);

// One run as stored. Its statuses are still raw text here; the loader normalises them when it
// fills FieldResolutionRun.
struct FieldResolutionRunRow {
  std::string id;
  std::string listing_id;
  // Passed through to the result unchanged, absent or not.
  std::optional<std::string> operation_id;
  // First sort key when the latest run is picked, and copied onto each contract of the run.
  std::string run_timestamp_utc;
  std::string summary_status;
  std::string summary_because;
  std::string final_decision_state;
  // Second sort key, which decides between runs that share a timestamp.
  std::string created_at;
};

// One contract as stored, before missing parts are filled in. The optional scores keep "not
// recorded" apart from zero, which matters because the status and the evidence strength are
// decided from the stored values.
struct FieldResolutionDecisionContractRow {
  std::string id;
  std::string run_id;
  // Absent when the contract is not tied to a recorded decision; a contract is complete without
  // it.
  std::optional<std::string> field_decision_id;
  std::string field_key;
  std::string selected_value;
  std::string selected_value_normalized;
  // A stored strength is handed to derive_evidence_strength together with the stored final score,
  // so it is an input and not yet the final word.
  std::optional<std::string> evidence_strength;
  std::string because_summary;
  // Absent base, boost and penalty each count as 0 when the contract is assembled.
  std::optional<double> base_score;
  std::optional<double> boost_total;
  // Held as a positive amount to take away: a penalty of 5 lowers a base of 90 to 85.
  std::optional<double> penalty_total;
  // When absent, worked out as base plus boost minus penalty.
  std::optional<double> final_score;
  std::optional<double> threshold_value;
  // When absent, worked out as final score minus threshold, so 85 against 80 gives 5.
  std::optional<double> delta_to_threshold;
  std::string decision_status;
  // Code, label and path count as one set: unless all three are there, the action is derived
  // again.
  std::optional<std::string> next_action_code;
  std::optional<std::string> next_action_label;
  std::optional<std::string> next_action_ui_path;
  std::optional<std::string> uncertainty_note;
  std::string created_at;
};

// One scored part of a contract, read as stored. It is used twice: trimmed into a ledger entry,
// and passed on unchanged in the contract's `components`.
struct FieldResolutionDecisionComponent {
  std::string id;
  std::string contract_id;
  std::string component_type;
  std::string component_code;
  // Copied into the ledger as it is. The totals come from the contract row and are not summed from
  // these points.
  double points = 0.0;
  std::string because;
  // Position within the contract, used by the query's ordering; it is not carried into the ledger
  // entry.
  std::int64_t sort_index = 0;
};

// One source behind a contract's value. A contract needs at least one of these to be complete, but
// their contents are not checked, so the optional parts may all be absent.
struct FieldResolutionDecisionSource {
  std::string id;
  std::string contract_id;
  std::string source;
  std::optional<std::string> raw_value;
  std::optional<std::string> normalized_value;
  std::optional<std::string> match_class;
  // Absent means no freshness was recorded, which is not the same as zero hours.
  std::optional<double> freshness_hours;
  std::optional<std::string> trust_tier;
  std::optional<double> quality;
};

// A component cut down to what the ledger shows, without ids or sort index. It is built by
// position, so the order of the members matters: type, code, points, because.
struct FieldResolutionLedgerComponent {
  std::string type;
  std::string code;
  double points = 0.0;
  std::string because;
};

// How a contract's score came about. It is filled by position with four doubles in a row, so
// swapping two members would still compile and silently exchange their values.
struct FieldResolutionScoreLedger {
  double base = 0.0;
  double boost_total = 0.0;
  double penalty_total = 0.0;
  // The stored final score if there is one, else the worked-out sum.
  double final_score = 0.0;
  // Not empty after assembly: a contract without components gets one entry carrying the final
  // score.
  std::vector<FieldResolutionLedgerComponent> components;
};

// The comparison behind a decision. Also filled by position, in the order code, threshold, score,
// delta; keep that order, as the three numbers have the same type.
struct FieldResolutionDecisionRule {
  std::string rule_code;
  double threshold_value = 0.0;
  // The same number as the ledger's `final_score`.
  double score = 0.0;
  // Zero or more means the threshold was reached, as long as the delta was worked out from the two
  // numbers above; a stored delta is taken over as it is.
  double delta_to_threshold = 0.0;
};

// One contract completed for the front end.
struct FieldResolutionDecisionContract {
  std::string id;
  std::string run_id;
  // Taken from the run row, as is `listing_id`, because the contract row has neither.
  std::string run_timestamp_utc;
  std::string listing_id;
  std::optional<std::string> field_decision_id;
  // Trimmed, like the selected values and the summary, so it can differ from the stored text in
  // outer whitespace.
  std::string field_key;
  std::string selected_value;
  std::string selected_value_normalized;
  std::string evidence_strength;
  std::string because_summary;
  FieldResolutionScoreLedger score_ledger;
  FieldResolutionDecisionRule decision_rule;
  // The flat scores from here to `delta_to_threshold` repeat those in the ledger and the rule. All
  // are set from the same locals, so code that changes one has to change its twin.
  double base_score = 0.0;
  double boost_total = 0.0;
  double penalty_total = 0.0;
  double final_score = 0.0;
  double threshold_value = 0.0;
  double delta_to_threshold = 0.0;
  // The normalised status; the next action is derived from it when the stored one is not complete.
  std::string decision_status;
  // The action as one object. The three flat fields after it are copies of its parts.
  FieldResolutionNextBestAction next_best_action;
  std::string next_action_code;
  std::string next_action_label;
  std::string next_action_ui_path;
  // May be absent in a complete contract.
  std::optional<std::string> uncertainty_note;
  std::string created_at;
  // The rows as read, so this list is empty for a contract without components even though its
  // ledger has an entry.
  std::vector<FieldResolutionDecisionComponent> components;
  std::vector<FieldResolutionDecisionSource> sources;
};

// The finished result of load_field_resolution_run. It is returned only once every contract has
// passed the completeness check, so its lists hold at least one contract.
struct FieldResolutionRun {
  std::string id;
  // The same value as `id`, given under a second name.
  std::string run_id;
  std::string listing_id;
  std::optional<std::string> operation_id;
  std::string run_timestamp_utc;
  // Normalised from the stored text without any score, as is `final_decision_state`.
  std::string summary_status;
  std::string summary_because;
  std::string final_decision_state;
  std::string created_at;
  // The same list three times: the front end reads it under each name.
  std::vector<FieldResolutionDecisionContract> contracts;
  std::vector<FieldResolutionDecisionContract> decisions;
  std::vector<FieldResolutionDecisionContract> decision_contracts;
};

// What changed between two runs. The three JSON members are stored as text and parsed on reading;
// malformed text becomes the empty array or object and does not fail the load.
struct FieldResolutionRunDelta {
  std::string id;
  // The key of the lookup: it equals the id of the listing's latest run.
  std::string current_run_id;
  // Absent when the stored column is NULL.
  std::optional<std::string> previous_run_id;
  Json fields_changed_json;     // an array unless the stored text says otherwise
  Json confidence_delta_json;   // an object likewise
  Json setting_influence_json;  // an object likewise
  std::string created_at;
};

// Completes one stored contract of `run`: missing scores are worked out, the
// status normalised, the evidence strength and the next action derived.
FieldResolutionDecisionContract assemble_decision_contract(const FieldResolutionRunRow& run,
                                                           FieldResolutionDecisionContractRow row,
                                                           std::vector<FieldResolutionDecisionComponent> components,
                                                           std::vector<FieldResolutionDecisionSource> sources);
// Every part the front end explains is there and every number finite.
bool is_decision_contract_complete(const FieldResolutionDecisionContract& contract);

// The listing's latest run (the id is trimmed; blank fails with "Listing ID is
// required."); none when it has none. A run whose contracts are missing or
// incomplete fails with "FIELD_RESOLUTION_CONTRACT_INCOMPLETE".
Result<std::optional<FieldResolutionRun>> load_field_resolution_run(db::Pool& pool, const ListingId& listing_id);
// The newest delta of the listing's latest run; none when either is missing.
Result<std::optional<FieldResolutionRunDelta>> load_field_resolution_delta(db::Pool& pool,
                                                                           const ListingId& listing_id);

}  // namespace kerbonix::decision_ledger

namespace kerbonix::records {

// Names match the columns of kSelectLatestRun. As an explicit specialisation this must be seen
// before any code uses `kFields` for the type, so the tables belong in this header beside the
// structs.
template <>
inline constexpr auto kFields<decision_ledger::FieldResolutionRunRow> =
    fields("FieldResolutionRunRow", field("id", &decision_ledger::FieldResolutionRunRow::id),
           field("listing_id", &decision_ledger::FieldResolutionRunRow::listing_id),
           field("operation_id", &decision_ledger::FieldResolutionRunRow::operation_id),
           field("run_timestamp_utc", &decision_ledger::FieldResolutionRunRow::run_timestamp_utc),
           field("summary_status", &decision_ledger::FieldResolutionRunRow::summary_status),
           field("summary_because", &decision_ledger::FieldResolutionRunRow::summary_because),
           field("final_decision_state", &decision_ledger::FieldResolutionRunRow::final_decision_state),
           field("created_at", &decision_ledger::FieldResolutionRunRow::created_at));

// Names match the columns of kSelectContracts. A name that differs from its column would leave the
// member without a source, so change the select and this table together.
template <>
inline constexpr auto kFields<decision_ledger::FieldResolutionDecisionContractRow> = fields(
    "FieldResolutionDecisionContractRow", field("id", &decision_ledger::FieldResolutionDecisionContractRow::id),
    field("run_id", &decision_ledger::FieldResolutionDecisionContractRow::run_id),
    field("field_decision_id", &decision_ledger::FieldResolutionDecisionContractRow::field_decision_id),
    field("field_key", &decision_ledger::FieldResolutionDecisionContractRow::field_key),
    field("selected_value", &decision_ledger::FieldResolutionDecisionContractRow::selected_value),
    field("selected_value_normalized", &decision_ledger::FieldResolutionDecisionContractRow::selected_value_normalized),
    field("evidence_strength", &decision_ledger::FieldResolutionDecisionContractRow::evidence_strength),
    field("because_summary", &decision_ledger::FieldResolutionDecisionContractRow::because_summary),
    field("base_score", &decision_ledger::FieldResolutionDecisionContractRow::base_score),
    field("boost_total", &decision_ledger::FieldResolutionDecisionContractRow::boost_total),
    field("penalty_total", &decision_ledger::FieldResolutionDecisionContractRow::penalty_total),
    field("final_score", &decision_ledger::FieldResolutionDecisionContractRow::final_score),
    field("threshold_value", &decision_ledger::FieldResolutionDecisionContractRow::threshold_value),
    field("delta_to_threshold", &decision_ledger::FieldResolutionDecisionContractRow::delta_to_threshold),
    field("decision_status", &decision_ledger::FieldResolutionDecisionContractRow::decision_status),
    field("next_action_code", &decision_ledger::FieldResolutionDecisionContractRow::next_action_code),
    field("next_action_label", &decision_ledger::FieldResolutionDecisionContractRow::next_action_label),
    field("next_action_ui_path", &decision_ledger::FieldResolutionDecisionContractRow::next_action_ui_path),
    field("uncertainty_note", &decision_ledger::FieldResolutionDecisionContractRow::uncertainty_note),
    field("created_at", &decision_ledger::FieldResolutionDecisionContractRow::created_at));

// Names match kSelectComponents without the table prefix: `c.points` there is `points` here.
template <>
inline constexpr auto kFields<decision_ledger::FieldResolutionDecisionComponent> = fields(
    "FieldResolutionDecisionComponent", field("id", &decision_ledger::FieldResolutionDecisionComponent::id),
    field("contract_id", &decision_ledger::FieldResolutionDecisionComponent::contract_id),
    field("component_type", &decision_ledger::FieldResolutionDecisionComponent::component_type),
    field("component_code", &decision_ledger::FieldResolutionDecisionComponent::component_code),
    field("points", &decision_ledger::FieldResolutionDecisionComponent::points),
    field("because", &decision_ledger::FieldResolutionDecisionComponent::because),
    field("sort_index", &decision_ledger::FieldResolutionDecisionComponent::sort_index));

// Names match kSelectSources, again without the table prefix.
template <>
inline constexpr auto kFields<decision_ledger::FieldResolutionDecisionSource> = fields(
    "FieldResolutionDecisionSource", field("id", &decision_ledger::FieldResolutionDecisionSource::id),
    field("contract_id", &decision_ledger::FieldResolutionDecisionSource::contract_id),
    field("source", &decision_ledger::FieldResolutionDecisionSource::source),
    field("raw_value", &decision_ledger::FieldResolutionDecisionSource::raw_value),
    field("normalized_value", &decision_ledger::FieldResolutionDecisionSource::normalized_value),
    field("match_class", &decision_ledger::FieldResolutionDecisionSource::match_class),
    field("freshness_hours", &decision_ledger::FieldResolutionDecisionSource::freshness_hours),
    field("trust_tier", &decision_ledger::FieldResolutionDecisionSource::trust_tier),
    field("quality", &decision_ledger::FieldResolutionDecisionSource::quality));

// The names are shorter than those of the stored component: `component_type` there is `type` here,
// and `component_code` is `code`.
template <>
inline constexpr auto kFields<decision_ledger::FieldResolutionLedgerComponent> =
    fields("FieldResolutionLedgerComponent", field("type", &decision_ledger::FieldResolutionLedgerComponent::type),
           field("code", &decision_ledger::FieldResolutionLedgerComponent::code),
           field("points", &decision_ledger::FieldResolutionLedgerComponent::points),
           field("because", &decision_ledger::FieldResolutionLedgerComponent::because));

// The member `final_score` goes by the name `final` here, because `final` has a special meaning in
// C++ and the flat contract field already uses the longer name.
template <>
inline constexpr auto kFields<decision_ledger::FieldResolutionScoreLedger> =
    fields("FieldResolutionScoreLedger", field("base", &decision_ledger::FieldResolutionScoreLedger::base),
           field("boost_total", &decision_ledger::FieldResolutionScoreLedger::boost_total),
           field("penalty_total", &decision_ledger::FieldResolutionScoreLedger::penalty_total),
           field("final", &decision_ledger::FieldResolutionScoreLedger::final_score),
           field("components", &decision_ledger::FieldResolutionScoreLedger::components));

// `score` is the contract's final score under the rule's own name.
template <>
inline constexpr auto kFields<decision_ledger::FieldResolutionDecisionRule> =
    fields("FieldResolutionDecisionRule", field("rule_code", &decision_ledger::FieldResolutionDecisionRule::rule_code),
           field("threshold_value", &decision_ledger::FieldResolutionDecisionRule::threshold_value),
           field("score", &decision_ledger::FieldResolutionDecisionRule::score),
           field("delta_to_threshold", &decision_ledger::FieldResolutionDecisionRule::delta_to_threshold));

// Holds the nested ledger, rule and action next to their flat copies, so both forms are listed
// under separate names.
template <>
inline constexpr auto kFields<decision_ledger::FieldResolutionDecisionContract> = fields(
    "FieldResolutionDecisionContract", field("id", &decision_ledger::FieldResolutionDecisionContract::id),
    field("run_id", &decision_ledger::FieldResolutionDecisionContract::run_id),
    field("run_timestamp_utc", &decision_ledger::FieldResolutionDecisionContract::run_timestamp_utc),
    field("listing_id", &decision_ledger::FieldResolutionDecisionContract::listing_id),
    field("field_decision_id", &decision_ledger::FieldResolutionDecisionContract::field_decision_id),
    field("field_key", &decision_ledger::FieldResolutionDecisionContract::field_key),
    field("selected_value", &decision_ledger::FieldResolutionDecisionContract::selected_value),
    field("selected_value_normalized", &decision_ledger::FieldResolutionDecisionContract::selected_value_normalized),
    field("evidence_strength", &decision_ledger::FieldResolutionDecisionContract::evidence_strength),
    field("because_summary", &decision_ledger::FieldResolutionDecisionContract::because_summary),
    field("score_ledger", &decision_ledger::FieldResolutionDecisionContract::score_ledger),
    field("decision_rule", &decision_ledger::FieldResolutionDecisionContract::decision_rule),
    field("base_score", &decision_ledger::FieldResolutionDecisionContract::base_score),
    field("boost_total", &decision_ledger::FieldResolutionDecisionContract::boost_total),
    field("penalty_total", &decision_ledger::FieldResolutionDecisionContract::penalty_total),
    field("final_score", &decision_ledger::FieldResolutionDecisionContract::final_score),
    field("threshold_value", &decision_ledger::FieldResolutionDecisionContract::threshold_value),
    field("delta_to_threshold", &decision_ledger::FieldResolutionDecisionContract::delta_to_threshold),
    field("decision_status", &decision_ledger::FieldResolutionDecisionContract::decision_status),
    field("next_best_action", &decision_ledger::FieldResolutionDecisionContract::next_best_action),
    field("next_action_code", &decision_ledger::FieldResolutionDecisionContract::next_action_code),
    field("next_action_label", &decision_ledger::FieldResolutionDecisionContract::next_action_label),
    field("next_action_ui_path", &decision_ledger::FieldResolutionDecisionContract::next_action_ui_path),
    field("uncertainty_note", &decision_ledger::FieldResolutionDecisionContract::uncertainty_note),
    field("created_at", &decision_ledger::FieldResolutionDecisionContract::created_at),
    field("components", &decision_ledger::FieldResolutionDecisionContract::components),
    field("sources", &decision_ledger::FieldResolutionDecisionContract::sources));

// The three lists of contracts have an entry each, and so do `id` and `run_id`; removing one takes
// away a name the reader may rely on.
template <>
inline constexpr auto kFields<decision_ledger::FieldResolutionRun> =
    fields("FieldResolutionRun", field("id", &decision_ledger::FieldResolutionRun::id),
           field("run_id", &decision_ledger::FieldResolutionRun::run_id),
           field("listing_id", &decision_ledger::FieldResolutionRun::listing_id),
           field("operation_id", &decision_ledger::FieldResolutionRun::operation_id),
           field("run_timestamp_utc", &decision_ledger::FieldResolutionRun::run_timestamp_utc),
           field("summary_status", &decision_ledger::FieldResolutionRun::summary_status),
           field("summary_because", &decision_ledger::FieldResolutionRun::summary_because),
           field("final_decision_state", &decision_ledger::FieldResolutionRun::final_decision_state),
           field("created_at", &decision_ledger::FieldResolutionRun::created_at),
           field("contracts", &decision_ledger::FieldResolutionRun::contracts),
           field("decisions", &decision_ledger::FieldResolutionRun::decisions),
           field("decision_contracts", &decision_ledger::FieldResolutionRun::decision_contracts));

// The JSON members keep the `_json` ending of their columns although they hold parsed values by
// now. The loader reads this row column by column, so a renamed column has to change there too.
template <>
inline constexpr auto kFields<decision_ledger::FieldResolutionRunDelta> =
    fields("FieldResolutionRunDelta", field("id", &decision_ledger::FieldResolutionRunDelta::id),
           field("current_run_id", &decision_ledger::FieldResolutionRunDelta::current_run_id),
           field("previous_run_id", &decision_ledger::FieldResolutionRunDelta::previous_run_id),
           field("fields_changed_json", &decision_ledger::FieldResolutionRunDelta::fields_changed_json),
           field("confidence_delta_json", &decision_ledger::FieldResolutionRunDelta::confidence_delta_json),
           field("setting_influence_json", &decision_ledger::FieldResolutionRunDelta::setting_influence_json),
           field("created_at", &decision_ledger::FieldResolutionRunDelta::created_at));

}  // namespace kerbonix::records
