/*
 * Turns the result of a field write into the JSON object that the commands answer with. The write
 * path's four basic members are set directly, and the rest go through two helpers that drop what
 * is absent or empty. A plain write result is first wrapped in an AutoFillWriteResult, so both
 * kinds take the same path.
 */
#include "auto_fill/plan/write_result.hpp"

#include <nlohmann/json.hpp>

#include "records/encode.hpp"

namespace kerbonix::auto_fill::plan {

namespace {

// An absent value leaves the key out of the object; it is not written as null.
template <class T>
void put_if_present(Json& out, const char* key, const std::optional<T>& value) {
  if (value) out[key] = records::encode(*value);
}

template <class T>
void put_if_not_empty(Json& out, const char* key, const std::vector<T>& values) {
  if (!values.empty()) out[key] = records::encode(values);
}

}  // namespace

Json write_result_to_json(const AutoFillWriteResult& result) {
  const decision_ledger::ApplyFieldValuesResult& write = result.write;
  Json out = Json::object();
  out["listing_id"] = write.listing_id;
  out["updated_at"] = write.updated_at;
  out["operation_id"] = write.operation_id;
  // This one bypasses the helpers, so a write that applied nothing still shows its empty value
  // here.
  out["applied"] = records::encode(write.applied);
  put_if_present(out, "auto_fill_outcome", result.auto_fill_outcome);
  put_if_not_empty(out, "skipped_non_empty", write.skipped_non_empty);
  put_if_not_empty(out, "skipped_non_empty_values", write.skipped_non_empty_values);
  put_if_not_empty(out, "confirmed_unchanged_values", write.confirmed_unchanged_values);
  put_if_not_empty(out, "auto_fill_eligibility", result.auto_fill_eligibility);
  put_if_present(out, "auto_fill_prepared_projection_receipt", result.auto_fill_prepared_projection_receipt);
  put_if_present(out, "auto_fill_prepared_projection_successor", result.auto_fill_prepared_projection_successor);
  put_if_present(out, "auto_fill_prepared_projection_successor_declined",
                 result.auto_fill_prepared_projection_successor_declined);
  put_if_present(out, "auto_fill_source_evidence_diagnostics", result.auto_fill_source_evidence_diagnostics);
  put_if_present(out, "auto_fill_timings_ms", result.auto_fill_timings_ms);
  return out;
}

// The wrapper's Auto Fill members stay empty, so the helpers skip them. The skipped and confirmed
// lists belong to the write itself and still appear when they hold something.
Json write_result_to_json(const decision_ledger::ApplyFieldValuesResult& result) {
  AutoFillWriteResult plain;
  plain.write = result;
  return write_result_to_json(plain);
}

Result<std::string> serialize_apply_field_values_result(const AutoFillWriteResult& result) {
  return records::json_text(write_result_to_json(result));
}

}  // namespace kerbonix::auto_fill::plan
