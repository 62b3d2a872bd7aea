/*
 * Carries a policy change through a preview and a separate apply, with a rollback as the third
 * command. The preview takes the change itself; the apply takes a preview id and a confirm token,
 * so the change is not sent a second time. The rollback names a snapshot id. Each handler turns
 * its engine's result into JSON, and an error from the state or the engine ends the command.
 */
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

struct PreviewPolicyChangeArgs {
  // Kept as plain JSON, so its shape is read by preview_policy_change and not by the argument
  // decoder.
  Json change_request;
};

struct ApplyPolicyChangeArgs {
  std::string preview_id;
  // Handed to apply_policy_change together with the preview id; the handler looks at neither of
  // them.
  std::string confirm_token;
};

struct RollbackPolicyChangeArgs {
  std::string snapshot_id;
};

}  // namespace
}  // namespace kerbonix::commands

namespace kerbonix::records {
template <>
inline constexpr auto kFields<commands::PreviewPolicyChangeArgs> =
    fields("PreviewPolicyChangeArgs", field("changeRequest", &commands::PreviewPolicyChangeArgs::change_request));
template <>
inline constexpr auto kFields<commands::ApplyPolicyChangeArgs> =
    fields("ApplyPolicyChangeArgs", field("previewId", &commands::ApplyPolicyChangeArgs::preview_id),
           field("confirmToken", &commands::ApplyPolicyChangeArgs::confirm_token));
template <>
inline constexpr auto kFields<commands::RollbackPolicyChangeArgs> =
    fields("RollbackPolicyChangeArgs", field("snapshotId", &commands::RollbackPolicyChangeArgs::snapshot_id));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace {

// Works with the database alone, while applying and rolling back are also given the app handle.
Result<Json> field_resolution_preview_policy_change(services::CommandContext& ctx, PreviewPolicyChangeArgs&& args) {
  AppState* state = TRY(ctx.state());
  const auto preview = TRY(resolution::runs::preview_policy_change(*state->db, args.change_request));
  return resolution::runs::serialize_policy_preview(preview);
}

Result<Json> field_resolution_apply_policy_change(services::CommandContext& ctx, ApplyPolicyChangeArgs&& args) {
  AppState* state = TRY(ctx.state());
  const auto applied =
      TRY(resolution::runs::apply_policy_change(ctx.app(), *state->db, args.preview_id, args.confirm_token));
  return resolution::runs::serialize_policy_apply_result(applied);
}

Result<Json> field_resolution_rollback_policy_change(services::CommandContext& ctx, RollbackPolicyChangeArgs&& args) {
  AppState* state = TRY(ctx.state());
  // Uses the general record encoder, whereas the preview and the apply result each have a
  // serializer of their own.
  return records::encode(TRY(resolution::runs::rollback_policy_change(ctx.app(), *state->db, args.snapshot_id)));
}

}  // namespace

void register_field_resolution_policy_commands(services::CommandTable& table) {
  services::add_command<PreviewPolicyChangeArgs>(table, "field_resolution_preview_policy_change",
                                                 field_resolution_preview_policy_change);
  services::add_command<ApplyPolicyChangeArgs>(table, "field_resolution_apply_policy_change",
                                               field_resolution_apply_policy_change);
  services::add_command<RollbackPolicyChangeArgs>(table, "field_resolution_rollback_policy_change",
                                                  field_resolution_rollback_policy_change);
}

}  // namespace kerbonix::commands
