/*
 * Builds the JSON object for a field write's result and makes the text form from that same object,
 * so the two can't differ in their keys.
 */
#include "decision_ledger/apply_result_json.hpp"

#include <nlohmann/json.hpp>

#include "records/encode.hpp"

namespace kerbonix::decision_ledger {

Json apply_field_values_result_to_json(const ApplyFieldValuesResult& result) {
  Json out = Json::object();
  out["listing_id"] = result.listing_id;
  out["updated_at"] = result.updated_at;
  out["operation_id"] = result.operation_id;
  out["applied"] = records::encode(result.applied);
  // From here on a missing key means an empty list, whereas `applied` is written even with nothing
  // in it.
  if (!result.skipped_non_empty.empty()) out["skipped_non_empty"] = records::encode(result.skipped_non_empty);
  if (!result.skipped_non_empty_values.empty()) {
    out["skipped_non_empty_values"] = records::encode(result.skipped_non_empty_values);
  }
  if (!result.confirmed_unchanged_values.empty()) {
    out["confirmed_unchanged_values"] = records::encode(result.confirmed_unchanged_values);
  }
  return out;
}

Result<std::string> serialize_apply_field_values_result(const ApplyFieldValuesResult& result) {
  // Building the object can't return an error, so one returned here comes from the text step.
  return records::json_text(apply_field_values_result_to_json(result));
}

}  // namespace kerbonix::decision_ledger
