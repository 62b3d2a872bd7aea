#pragma once
// Applying a previewed policy change and rolling one back. The apply writes
// the new setting value, keeps the value it replaced as a policy snapshot and
// marks the preview applied; the rollback writes a snapshot's values back.
// Both announce "settings:changed" once their write is committed.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "records/fields.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::resolution::runs {

// A preview expires this long after it was made.
inline constexpr std::chrono::minutes kPolicyPreviewLifetime{60};

inline constexpr std::string_view kSnapshotIdRequired = "Snapshot ID is required.";
inline constexpr std::string_view kSnapshotNotFound = "Snapshot not found.";
inline constexpr std::string_view kPolicyRestoredBy = "field_resolution_rollback";

struct FieldResolutionPolicyApplyResult {
  std::string preview_id;
  std::string setting;
  std::optional<std::string> from_value;
  std::string to_value;
  std::string applied_at;
  std::string rollback_snapshot_id;
};

struct FieldResolutionPolicyRollbackResult {
  std::string snapshot_id;
  std::string restored_at;
  std::string restored_by;
  std::vector<std::string> restored_keys;
};

// Checks the preview (token, contents, not applied, role, age, setting not
// changed since), then writes setting, snapshot and preview mark in one
// transaction. Ids are used trimmed.
Result<FieldResolutionPolicyApplyResult> apply_policy_change(platform::AppHandle& app, db::Pool& pool,
                                                             std::string_view preview_id,
                                                             std::string_view confirm_token);

// Writes the snapshot's recorded values back (a recorded null removes the
// setting) and marks the snapshot restored. A snapshot may be restored again.
Result<FieldResolutionPolicyRollbackResult> rollback_policy_change(platform::AppHandle& app, db::Pool& pool,
                                                                   std::string_view snapshot_id);

Json serialize_policy_apply_result(const FieldResolutionPolicyApplyResult& result);

}  // namespace kerbonix::resolution::runs

namespace kerbonix::records {

template <>
inline constexpr auto kFields<resolution::runs::FieldResolutionPolicyApplyResult> = fields(
    "FieldResolutionPolicyApplyResult", field("preview_id", &resolution::runs::FieldResolutionPolicyApplyResult::preview_id),
    field("setting", &resolution::runs::FieldResolutionPolicyApplyResult::setting),
    field("from_value", &resolution::runs::FieldResolutionPolicyApplyResult::from_value),
    field("to_value", &resolution::runs::FieldResolutionPolicyApplyResult::to_value),
    field("applied_at", &resolution::runs::FieldResolutionPolicyApplyResult::applied_at),
    field("rollback_snapshot_id", &resolution::runs::FieldResolutionPolicyApplyResult::rollback_snapshot_id));

template <>
inline constexpr auto kFields<resolution::runs::FieldResolutionPolicyRollbackResult> = fields(
    "FieldResolutionPolicyRollbackResult",
    field("snapshot_id", &resolution::runs::FieldResolutionPolicyRollbackResult::snapshot_id),
    field("restored_at", &resolution::runs::FieldResolutionPolicyRollbackResult::restored_at),
    field("restored_by", &resolution::runs::FieldResolutionPolicyRollbackResult::restored_by),
    field("restored_keys", &resolution::runs::FieldResolutionPolicyRollbackResult::restored_keys));

}  // namespace kerbonix::records
