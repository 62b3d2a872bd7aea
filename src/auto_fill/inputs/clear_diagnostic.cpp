/*
 * Wraps one step of a clear in Auto Fill's flow context and hands it to the shared database-write
 * diagnostics.
 */
#include "auto_fill/inputs/clear_diagnostic.hpp"

#include <string>

namespace kerbonix::auto_fill::inputs {

void emit_auto_fill_clear_diagnostic(platform::AppHandle& app, AppState& state, const db::ActiveDbWrite& write,
                                     std::string_view listing_id, const settings::DbWriteStep& step,
                                     const Json& details) {
  // The flow id ends in the write's id, so all steps of one write share a flow while another write
  // gets its own; the listing is the entity.
  const settings::DbWriteFlowContext context{.flow_id = "flow|automation|auto-fill|backend-clear|" + write.write_id,
                                             .entity_id = std::string(listing_id),
                                             .workflow = "automation",
                                             .feature_key = "autoFill",
                                             .entity_kind = "listing"};
  settings::emit_db_write_diagnostic(app, state, write, step, context, details);
}

}  // namespace kerbonix::auto_fill::inputs
