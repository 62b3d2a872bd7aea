/*
 * Fixed records that describe a settings write as it moves through its phases: input, effect and
 * settle when it works, error when something fails. set_setting has records around its single
 * upsert, while the batch has two failure records of its own, which tell a failed write from a
 * failed announcement. The records are compile-time constants built with designated initialisers,
 * so their members must stay in the order in which DbWriteStep declares them, and a member left
 * out takes its default.
 */
#pragma once
// The steps the settings commands report to the write diagnostics: what each
// stage of `set_setting` and `set_automation_settings` is called and says.

#include "settings/db_write_diagnostics.hpp"

namespace kerbonix::settings {

// Both commands start with the same step.
inline constexpr DbWriteStep kCommandStarted{.event = "app-db-write-started",
                                         .stage = "command-received",
                                         .status = "active",
                                         .phase = "input",
                                         .decision = "requested",
                                         .reason = "command_invoked",
                                         .expected_next = "effect"};
// Steps of set_setting.
inline constexpr DbWriteStep kSetSettingUpsertStart{.event = "app-db-write-phase",
                                             .stage = "setting-upsert-start",
                                             .status = "active",
                                             .phase = "effect",
                                             .decision = "requested",
                                             .reason = "setting_upsert_requested",
                                             .expected_next = "effect"};
// The status is still active because the upsert alone does not end the command; success is left to
// kCommandCompleted. Against the start record, only the stage, the reason and the decision change,
// the last from requested to accepted.
inline constexpr DbWriteStep kSetSettingUpsertComplete{.event = "app-db-write-phase",
                                                .stage = "setting-upsert-complete",
                                                .status = "active",
                                                .phase = "effect",
                                                .decision = "accepted",
                                                .reason = "setting_upsert_complete",
                                                .expected_next = "effect"};
// Both commands end with the same step.
inline constexpr DbWriteStep kCommandCompleted{.event = "app-db-write-completed",
                                        .stage = "command-complete",
                                        .status = "success",
                                        .phase = "settle",
                                        .decision = "accepted",
                                        .reason = "command_completed",
                                        .expected_next = "render"};
// No expected_next is given, as in the other error records, so a failure names no step to wait
// for.
inline constexpr DbWriteStep kSetSettingFailed{.event = "app-db-write-error",
                                        .stage = "setting-upsert",
                                        .status = "failed",
                                        .phase = "error",
                                        .decision = "rejected",
                                        .reason = "setting_upsert_failed"};

// Steps of set_automation_settings (it starts and ends as set_setting does).
inline constexpr DbWriteStep kBatchNotificationFailed{.event = "app-db-write-notification-error",
                                               .stage = "post-commit-notification",
                                               .status = "degraded",
                                               .phase = "error",
                                               .decision = "accepted",
                                               .reason = "post_commit_notification_failed"};
// Failed and rejected mean that the batch itself did not go through. kBatchNotificationFailed is
// degraded but accepted instead, because its stage comes after the commit. Keep the two apart, or
// a lost notification would read as lost settings.
inline constexpr DbWriteStep kBatchFailed{.event = "app-db-write-error",
                                   .stage = "settings-transaction",
                                   .status = "failed",
                                   .phase = "error",
                                   .decision = "rejected",
                                   .reason = "settings_transaction_failed"};

}  // namespace kerbonix::settings
