/*
 * Converts the snapshot field list to its stored text and back through the shared records encoder
 * and decoder, passing decode failures to the caller.
 */
#include "auto_fill/model/plan_snapshot_records.hpp"

#include "records/decode.hpp"
#include "records/encode.hpp"

namespace kerbonix::auto_fill::model {

std::string write_plan_snapshot_fields(const std::vector<AutoFillPlanSnapshotField>& fields) {
  return records::encode_text(fields);
}

Result<std::vector<AutoFillPlanSnapshotField>> read_plan_snapshot_fields(std::string_view text) {
  return records::decode_text<std::vector<AutoFillPlanSnapshotField>>(text);
}

}  // namespace kerbonix::auto_fill::model
