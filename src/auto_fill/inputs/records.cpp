/*
 * Turns the plan answer and the prepared bundle into JSON text through the shared record encoder,
 * driven by the header's field tables.
 */
#include "auto_fill/inputs/records.hpp"

#include <nlohmann/json.hpp>

#include "records/encode.hpp"

namespace kerbonix::auto_fill::inputs {

std::string serialize_auto_fill_plan_response(const AutoFillPlanResponse& response) {
  return records::encode_text(response);
}

std::string serialize_prepared_projection_bundle(const AutoFillPreparedProjectionBundle& bundle) {
  return records::encode_text(bundle);
}

}  // namespace kerbonix::auto_fill::inputs
