#include "commands/field_resolution/policy_commands.hpp"

#include <string>

#include "resolution/runs/policy_apply.hpp"
#include "records/encode.hpp"
#include "resolution/runs/policy_preview.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"

namespace kerbonix::commands {

namespace {

Result<Json> field_resolution_preview_policy_change(services::CommandContext& ctx) {
  const Json change_request = TRY(services::arg<Json>(ctx, "changeRequest"));
  AppState* state = TRY(ctx.state());
  const auto preview = TRY(resolution::runs::preview_policy_change(*state->db, change_request));
  return resolution::runs::serialize_policy_preview(preview);
}

Result<Json> field_resolution_apply_policy_change(services::CommandContext& ctx) {
  const std::string preview_id = TRY(services::arg<std::string>(ctx, "previewId"));
  const std::string confirm_token = TRY(services::arg<std::string>(ctx, "confirmToken"));
  AppState* state = TRY(ctx.state());
  const auto applied = TRY(resolution::runs::apply_policy_change(ctx.app(), *state->db, preview_id, confirm_token));
  return resolution::runs::serialize_policy_apply_result(applied);
}

Result<Json> field_resolution_rollback_policy_change(services::CommandContext& ctx) {
  const std::string snapshot_id = TRY(services::arg<std::string>(ctx, "snapshotId"));
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(resolution::runs::rollback_policy_change(ctx.app(), *state->db, snapshot_id)));
}

}  // namespace

void register_field_resolution_policy_commands(services::CommandTable& table) {
  table.add("field_resolution_preview_policy_change", field_resolution_preview_policy_change);
  table.add("field_resolution_apply_policy_change", field_resolution_apply_policy_change);
  table.add("field_resolution_rollback_policy_change", field_resolution_rollback_policy_change);
}

}  // namespace kerbonix::commands
