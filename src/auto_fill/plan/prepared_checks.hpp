#pragma once
// The checks an apply runs against the prepared projection the front end
// names, why a projection is refused, and the texts that compare plans and
// describe a change of source evidence. Everything here is pure apart from the
// rejection diagnostic and the recorded source components.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/listing_id.hpp"
#include "auto_fill/model/policy.hpp"
#include "auto_fill/plan/projection_core.hpp"
#include "core/bounded_cache.hpp"
#include "core/json.hpp"
#include "decision_ledger/field_change.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::auto_fill::plan {

// Why a prepared projection is not written, in the order the apply checks.
enum class PreparedProjectionRejection : std::uint8_t {
  bundle_not_cached = 0,
  projection_id_missing = 1,
  overlay_variant_missing = 2,
  overlay_variant_not_authorized = 3,
  rules_disabled = 4,
  rule_settings_changed = 5,
  overlay_policy_changed = 6,
  projection_rows_missing = 7,
  listing_updated = 8,
  user_clears_changed = 9,
  decisions_changed = 10,
  source_evidence_changed = 11,
};

std::string_view prepared_projection_rejection_text(PreparedProjectionRejection rejection);

inline constexpr std::string_view kPreparedProjectionRejectedEvent = "auto-fill-prepared-projection-rejected";

// The diagnostic payload of one refused prepared projection; `details` null
// when none are given.
Json prepared_projection_rejected_payload(const ListingId& listing_id, PreparedProjectionRejection rejection,
                                          const std::optional<Json>& details);

// Sends the payload above as "app-db-write:diagnostic" in developer and test
// installations; does nothing elsewhere and never fails.
void emit_prepared_projection_rejected(platform::AppHandle& app, const ListingId& listing_id,
                                       PreparedProjectionRejection rejection, const std::optional<Json>& details);

// Only the bundle's current overlay variant may be written, and none while the
// bundle was prepared with Auto Fill rules off.
bool is_overlay_variant_authorized(std::string_view current_overlay_variant_id, bool rules_enabled,
                                   std::string_view requested_overlay_variant_id);

// The row set the core holds for the policy's rules (its safety step by support
// kind, minimum sources and consensus, then its values-per-field limit), when
// that projection's id is `projection_id` byte for byte.
std::optional<std::uint32_t> find_projection_row_set(const auto_fill::inputs::AutoFillPreparedProjectionCore& core,
                                                     const auto_fill::model::AutoFillPolicy& policy,
                                                     std::string_view projection_id);
bool has_projection_rows(const auto_fill::inputs::AutoFillPreparedProjectionCore& core,
                         const auto_fill::model::AutoFillPolicy& policy, std::string_view projection_id);

// Field key to the values a plan ranked for it.
using PlanRankedValues = std::map<std::string, std::vector<std::string>>;

// A text equal for two plans exactly when they write the same values: each
// change's path, value, action and sorted related values, then the ranked
// values by key.
std::string auto_fill_plan_write_signature(std::span<const decision_ledger::ApplyFieldChange> changes,
                                           const PlanRankedValues& ranked_values);

// ---- source evidence ----

inline constexpr std::size_t kRecordedSourceSnapshotCapacity = 32;

// The per-source components recorded for a source snapshot hash, kept for the
// most recently recorded hashes only, so that a refusal can say which sources
// moved. The app keeps one (AutoFillPlanState).
class RecordedSourceSnapshots {
 public:
  void record(std::string_view source_snapshot_hash, std::vector<SourceSnapshotComponent> components);
  std::optional<std::vector<SourceSnapshotComponent>> find(std::string_view source_snapshot_hash) const;

 private:
  mutable std::mutex mutex_;
  // Looked at without reordering: only recording makes a hash recent.
  BoundedCache<std::string, std::vector<SourceSnapshotComponent>> entries_{kRecordedSourceSnapshotCapacity};
};

// The detail of a "source_evidence_changed" refusal: the "|"-separated parts of
// the expected hash missing from the current one (with the current part of the
// same key, or null), and, when both hashes' components were recorded, every
// source whose component differs.
Json describe_source_evidence_change(const RecordedSourceSnapshots& recorded, std::string_view expected_hash,
                                     std::string_view current_hash);

}  // namespace kerbonix::auto_fill::plan
