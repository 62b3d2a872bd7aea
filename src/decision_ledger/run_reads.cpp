/*
 * Loads a listing's newest run, then its contracts, components and sources in three further
 * queries keyed by the run id. Components and sources are grouped in memory by contract id and
 * handed to their contract while it is assembled, where missing scores and actions are filled in.
 * The assembled contract is then checked, and one incomplete contract fails the whole load instead
 * of being dropped. The delta reader picks the latest run by the same ordering and turns its
 * stored JSON text into values. No state is kept between calls, and a failed query or decode goes
 * back to the caller through TRY.
 */
#include "decision_ledger/run_reads.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/utf8_text.hpp"
#include "db/column_reader.hpp"
#include "db/pool_statements.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::decision_ledger {

namespace {

// Reason given to the ledger entry made up for a contract without components. It must not be
// blank, because the completeness check wants at least one entry with a reason.
constexpr std::string_view kLedgerFallbackBecause = "Score carried forward from decision pipeline.";

// `created_at` breaks a tie between runs with the same timestamp. Keep the ordering equal to the
// one in latest_run_id, or the run and the delta shown for a listing could belong to different
// runs.
constexpr std::string_view kSelectLatestRun =
    "SELECT id, listing_id, operation_id, run_timestamp_utc, summary_status, summary_because, final_decision_state, "
    "created_at FROM field_resolution_runs WHERE listing_id = ?1 "
    "ORDER BY run_timestamp_utc DESC, created_at DESC LIMIT 1";

// The row struct is filled from these columns by name, so a renamed column has to change in its
// field table too. This order is also the order of the contracts in the result.
constexpr std::string_view kSelectContracts =
    "SELECT id, run_id, field_decision_id, field_key, selected_value, selected_value_normalized, evidence_strength, "
    "because_summary, base_score, boost_total, penalty_total, final_score, threshold_value, delta_to_threshold, "
    "decision_status, next_action_code, next_action_label, next_action_ui_path, uncertainty_note, created_at "
    "FROM field_resolution_decision_contracts WHERE run_id = ?1 ORDER BY field_key ASC, created_at ASC";

// A component row names its contract but not its run, hence the join. Ordering by `sort_index`
// within a contract fixes the order of the ledger entries, since grouping keeps the read order.
constexpr std::string_view kSelectComponents =
    "SELECT c.id, c.contract_id, c.component_type, c.component_code, c.points, c.because, c.sort_index "
    "FROM field_resolution_decision_components c "
    "JOIN field_resolution_decision_contracts k ON c.contract_id = k.id WHERE k.run_id = ?1 "
    "ORDER BY c.contract_id ASC, c.sort_index ASC";

// The same join as for the components. Ordering by source name gives a contract's sources a
// repeatable order.
constexpr std::string_view kSelectSources =
    "SELECT s.id, s.contract_id, s.source, s.raw_value, s.normalized_value, s.match_class, s.freshness_hours, "
    "s.trust_tier, s.quality FROM field_resolution_decision_sources s "
    "JOIN field_resolution_decision_contracts k ON s.contract_id = k.id WHERE k.run_id = ?1 "
    "ORDER BY s.contract_id ASC, s.source ASC";

// Returns an owned copy, so the result does not depend on the lifetime of the text passed in.
std::string trimmed(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

bool has_text(std::string_view text) { return !trim_unicode_whitespace(text).empty(); }

// Runs one of the selects above with the run id as its single parameter and decodes the rows into
// T. The first row that does not decode fails the whole read, so a partial list is not returned.
template <class T>
Result<std::vector<T>> read_rows(db::Pool& pool, std::string_view sql, std::string_view run_id) {
  const std::vector<db::Row> rows = TRY(db::pool_query(pool, sql, run_id));
  std::vector<T> out;
  out.reserve(rows.size());
  // The column names are taken from the first row below, so an empty result has to leave before
  // that.
  if (rows.empty()) return out;
  // Built once for the result set and reused, as all its rows share the same columns.
  const db::ColumnReader<T> reader(rows.front().names());
  for (const db::Row& row : rows) out.push_back(TRY(reader.read(row)));
  return out;
}

// Rows grouped by the exact contract id, each group in read order.
template <class T>
std::map<std::string, std::vector<T>> group_by_contract(std::vector<T> rows) {
  std::map<std::string, std::vector<T>> groups;
  for (T& row : rows) {
    // The key is a copy, so the row moved into the group still carries its own contract id.
    std::string key = row.contract_id;
    groups[std::move(key)].push_back(std::move(row));
  }
  return groups;
}

// Moves a contract's group out of the map, so a second call with the same id gets an empty list. A
// contract without rows gets an empty list as well: without components it receives a made-up
// ledger entry, without sources it fails the completeness check.
template <class T>
std::vector<T> take_group(std::map<std::string, std::vector<T>>& groups, const std::string& contract_id) {
  auto it = groups.find(contract_id);
  if (it == groups.end()) return {};
  std::vector<T> out = std::move(it->second);
  groups.erase(it);
  return out;
}

// Stored JSON that does not parse reads as the empty value of its kind.
Json parse_or(std::string_view text, Json fallback) {
  // With exceptions off, malformed text comes back as a discarded value, which the next line
  // tests. Text that parses but is of another kind is kept: a stored `{}` stays an object even
  // where the fallback is an array.
  nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return fallback;
  return parsed;
}

// Finds the run id alone, for the delta reader, which has no use for the other run columns.
Result<std::optional<std::string>> latest_run_id(db::Pool& pool, const std::string& listing_id) {
  const auto row = TRY(db::pool_query_one(pool,
                                          "SELECT id FROM field_resolution_runs WHERE listing_id = ?1 "
                                          "ORDER BY run_timestamp_utc DESC, created_at DESC LIMIT 1",
                                          listing_id));
  if (!row) return std::optional<std::string>{};
  return std::optional<std::string>{TRY(row->text("id"))};
}

}  // namespace

db::DbResult<DecisionContractValueRow> decode_decision_contract_value_row(const db::Row& row) {
  DecisionContractValueRow out;
  out.field_key = TRY(row.text("field_key"));
  out.selected_value = TRY(row.text("selected_value"));
  // The score is looked up by index and not through a typed getter, because its value may be held
  // as a real, an integer or NULL, and all three are accepted.
  const int score = row.index_of("final_score");
  if (score < 0) return std::unexpected(db::layer_error("no column named final_score in the row"));
  const db::Value& value = row.at(static_cast<std::size_t>(score));
  if (std::holds_alternative<double>(value)) {
    out.final_score = std::get<double>(value);
  } else if (std::holds_alternative<std::int64_t>(value)) {
    // A whole-number score may arrive as an integer: 85 is read as 85.0.
    out.final_score = static_cast<double>(std::get<std::int64_t>(value));
  } else if (!std::holds_alternative<db::Null>(value)) {
    // Text or a blob is an error and not an absent score, so it is not mistaken for a contract
    // without one.
    return std::unexpected(db::layer_error("final_score: expected a number"));
  }
  return out;
}

// Takes the row and both lists by value so their strings can be moved into the result; `run` is
// shared by all contracts of the load and is copied from. The steps depend on each other: the
// scores come before the ledger and the rule, and the status and trimmed field key before the next
// action.
FieldResolutionDecisionContract assemble_decision_contract(const FieldResolutionRunRow& run,
                                                           FieldResolutionDecisionContractRow row,
                                                           std::vector<FieldResolutionDecisionComponent> components,
                                                           std::vector<FieldResolutionDecisionSource> sources) {
  FieldResolutionDecisionContract c;
  c.id = std::move(row.id);
  c.run_id = std::move(row.run_id);
  c.run_timestamp_utc = run.run_timestamp_utc;
  c.listing_id = run.listing_id;
  c.field_decision_id = std::move(row.field_decision_id);
  c.field_key = trimmed(row.field_key);
  c.selected_value = trimmed(row.selected_value);
  c.selected_value_normalized = trimmed(row.selected_value_normalized);
  c.because_summary = trimmed(row.because_summary);

  const double base = row.base_score.value_or(0.0);
  const double boost = row.boost_total.value_or(0.0);
  const double penalty = row.penalty_total.value_or(0.0);
  // A stored final score wins over the sum. With base 82, no boost, penalty 5 and no stored final
  // score this gives 82 + 0 - 5 = 77.
  const double final_score = row.final_score.value_or(base + boost - penalty);
  const double threshold = row.threshold_value.value_or(0.0);
  // Negative below the threshold: 77 against 80 gives -3. Without a stored threshold 0 is used, so
  // the delta then equals the final score.
  const double delta = row.delta_to_threshold.value_or(final_score - threshold);
  c.base_score = base;
  c.boost_total = boost;
  c.penalty_total = penalty;
  c.final_score = final_score;
  c.threshold_value = threshold;
  c.delta_to_threshold = delta;

  // The stored scores decide an unknown status, not the filled-in ones: a
  // contract that never had a score is left for review.
  c.decision_status = normalize_decision_status(row.decision_status, row.final_score, row.threshold_value);
  // This also takes the stored score, so an absent one is passed on as absent and not as the 0 or
  // the sum worked out above.
  c.evidence_strength = derive_evidence_strength(row.evidence_strength, row.final_score);

  // Starts with no entries; they are appended below from the component rows.
  c.score_ledger = FieldResolutionScoreLedger{base, boost, penalty, final_score, {}};
  for (const auto& component : components) {
    c.score_ledger.components.push_back(FieldResolutionLedgerComponent{
        trimmed(component.component_type), trimmed(component.component_code), component.points,
        trimmed(component.because)});
  }
  // Gives the ledger one entry holding the whole final score. It goes into the ledger alone, so
  // `components` on the contract stays empty.
  if (components.empty()) {
    c.score_ledger.components.push_back(
        FieldResolutionLedgerComponent{"score", "base_score", final_score, std::string(kLedgerFallbackBecause)});
  }
  c.decision_rule = FieldResolutionDecisionRule{std::string(kDecisionRuleCode), threshold, final_score, delta};

  const auto code = records::trim_optional_string(row.next_action_code);
  const auto label = records::trim_optional_string(row.next_action_label);
  const auto ui_path = records::trim_optional_string(row.next_action_ui_path);
  // The stored action is used only as a complete set of three. If one part is absent, the stored
  // code and label are dropped together and a new action is derived, with the stored path, if any,
  // passed along.
  if (code && label && ui_path) {
    c.next_best_action = FieldResolutionNextBestAction{*code, *label, *ui_path};
  } else {
    c.next_best_action = derive_next_best_action(c.decision_status, c.field_key, ui_path);
  }
  // The flat fields are copied from the chosen action and not from the row, so they agree with
  // `next_best_action` even when it was derived.
  c.next_action_code = c.next_best_action.action_code;
  c.next_action_label = c.next_best_action.label;
  c.next_action_ui_path = c.next_best_action.ui_path;
  c.uncertainty_note = records::trim_optional_string(row.uncertainty_note);
  c.created_at = std::move(row.created_at);
  // Moved last, since the ledger loop and the empty test above still read the list.
  c.components = std::move(components);
  c.sources = std::move(sources);
  return c;
}

// Blank text counts as missing. The normalized value, the uncertainty note and the decision id are
// not required, so a contract without them still passes.
bool is_decision_contract_complete(const FieldResolutionDecisionContract& c) {
  for (std::string_view text : {std::string_view(c.run_id), std::string_view(c.run_timestamp_utc),
                                std::string_view(c.listing_id), std::string_view(c.field_key),
                                std::string_view(c.selected_value), std::string_view(c.evidence_strength),
                                std::string_view(c.because_summary), std::string_view(c.decision_status),
                                std::string_view(c.next_best_action.action_code),
                                std::string_view(c.next_best_action.label),
                                std::string_view(c.next_best_action.ui_path)}) {
    if (!has_text(text)) return false;
  }
  // One entry with finite points and a reason is enough; others in the same ledger may lack a
  // reason.
  const bool explained = std::any_of(c.score_ledger.components.begin(), c.score_ledger.components.end(),
                                     [](const FieldResolutionLedgerComponent& component) {
                                       return std::isfinite(component.points) && has_text(component.because);
                                     });
  if (!explained) return false;
  if (!std::isfinite(c.decision_rule.threshold_value) || !std::isfinite(c.decision_rule.score) ||
      !std::isfinite(c.decision_rule.delta_to_threshold)) {
    return false;
  }
  return !c.sources.empty();
}

// No run gives an empty optional, which is a success; a run without contracts is an error. Callers
// have to tell the two apart.
Result<std::optional<FieldResolutionRun>> load_field_resolution_run(db::Pool& pool, const ListingId& listing_id) {
  const std::string& id = listing_id.str();
  if (id.empty()) return fail(std::string(kListingIdRequired));

  const auto run_row = TRY(db::pool_query_one(pool, kSelectLatestRun, id));
  if (!run_row) return std::optional<FieldResolutionRun>{};
  const FieldResolutionRunRow run = TRY(db::read_row<FieldResolutionRunRow>(*run_row));

  std::vector<FieldResolutionDecisionContractRow> contract_rows =
      TRY(read_rows<FieldResolutionDecisionContractRow>(pool, kSelectContracts, run.id));
  if (contract_rows.empty()) return fail(std::string(kContractIncomplete));
  auto components = group_by_contract(TRY(read_rows<FieldResolutionDecisionComponent>(pool, kSelectComponents, run.id)));
  auto sources = group_by_contract(TRY(read_rows<FieldResolutionDecisionSource>(pool, kSelectSources, run.id)));

  std::vector<FieldResolutionDecisionContract> contracts;
  contracts.reserve(contract_rows.size());
  for (FieldResolutionDecisionContractRow& row : contract_rows) {
    // Copied before the row is moved: the arguments of the call below are evaluated in no fixed
    // order, so reading `row.id` there could find an emptied string.
    const std::string contract_id = row.id;
    FieldResolutionDecisionContract contract = assemble_decision_contract(
        run, std::move(row), take_group(components, contract_id), take_group(sources, contract_id));
    // The front end never gets a half-explained run.
    if (!is_decision_contract_complete(contract)) return fail(std::string(kContractIncomplete));
    contracts.push_back(std::move(contract));
  }

  FieldResolutionRun out;
  out.id = run.id;
  out.run_id = run.id;
  out.listing_id = run.listing_id;
  out.operation_id = run.operation_id;
  out.run_timestamp_utc = run.run_timestamp_utc;
  // A run has no score of its own to settle an unknown status, so both numbers are passed as
  // absent.
  out.summary_status = normalize_decision_status(run.summary_status, std::nullopt, std::nullopt);
  out.summary_because = run.summary_because;
  out.final_decision_state = normalize_decision_status(run.final_decision_state, std::nullopt, std::nullopt);
  out.created_at = run.created_at;
  // Two copies first and the move last; moving earlier would leave the later lists empty.
  out.decisions = contracts;
  out.decision_contracts = contracts;
  out.contracts = std::move(contracts);
  return std::optional<FieldResolutionRun>{std::move(out)};
}

// The latest run is chosen first and the delta looked up by its id. If that run has no delta the
// result is empty, and an older run's delta is not returned in its place.
Result<std::optional<FieldResolutionRunDelta>> load_field_resolution_delta(db::Pool& pool,
                                                                           const ListingId& listing_id) {
  const std::string& id = listing_id.str();
  if (id.empty()) return fail(std::string(kListingIdRequired));
  const auto run_id = TRY(latest_run_id(pool, id));
  if (!run_id) return std::optional<FieldResolutionRunDelta>{};

  const auto row = TRY(db::pool_query_one(
      pool,
      "SELECT id, current_run_id, previous_run_id, fields_changed_json, confidence_delta_json, "
      "setting_influence_json, created_at FROM field_resolution_run_deltas WHERE current_run_id = ?1 "
      "ORDER BY created_at DESC LIMIT 1",
      *run_id));
  if (!row) return std::optional<FieldResolutionRunDelta>{};
  FieldResolutionRunDelta delta;
  delta.id = TRY(row->text("id"));
  delta.current_run_id = TRY(row->text("current_run_id"));
  // The one column here read as nullable; a delta may be stored without a previous run id.
  delta.previous_run_id = TRY(row->nullable_text("previous_run_id"));
  delta.fields_changed_json = parse_or(TRY(row->text("fields_changed_json")), Json::array());
  delta.confidence_delta_json = parse_or(TRY(row->text("confidence_delta_json")), Json::object());
  delta.setting_influence_json = parse_or(TRY(row->text("setting_influence_json")), Json::object());
  delta.created_at = TRY(row->text("created_at"));
  return std::optional<FieldResolutionRunDelta>{std::move(delta)};
}

}  // namespace kerbonix::decision_ledger
