/*
 * Turns chain step rows as read into the records shown, moving the plain columns across and
 * parsing the two JSON columns leniently, so a malformed cell empties only its own member.
 */
#include "decision_ledger/decision_records.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "records/decode.hpp"

namespace kerbonix::decision_ledger {

std::vector<std::string> parse_text_list_json(std::string_view text) {
  auto parsed = records::decode_text<std::vector<std::string>>(text);
  if (!parsed) return {};
  return std::move(*parsed);
}

std::vector<FieldDecisionChainStepRecord> chain_step_records_from_rows(std::vector<StoredChainStepRow> rows) {
  std::vector<FieldDecisionChainStepRecord> out;
  out.reserve(rows.size());
  for (auto& row : rows) {
    FieldDecisionChainStepRecord record;
    record.id = std::move(row.id);
    record.step_index = row.step_index;
    record.step_type = std::move(row.step_type);
    record.step_label = std::move(row.step_label);
    record.input_refs = parse_text_list_json(row.input_refs_json);
    // The outer test covers a null column, the inner one a failed parse; either way the step is
    // kept and its output stays unset.
    if (row.output_json) {
      if (auto output = records::parse_json_text(*row.output_json)) record.output_json = std::move(*output);
    }
    record.rationale = std::move(row.rationale);
    record.created_at = std::move(row.created_at);
    out.push_back(std::move(record));
  }
  return out;
}

}  // namespace kerbonix::decision_ledger
