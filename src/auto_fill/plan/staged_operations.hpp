#pragma once
// Plans that `get_auto_fill_plan` showed, kept in memory so that the apply
// that follows moments later can write exactly that plan without planning
// again. One store serves both the staged operation and the prepared plan:
// an entry is found by the plan's operation id and must match the listing and
// the source snapshot hash it was built against.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kerbonix::auto_fill::inputs {
struct ApplyAutoFillValuesOptions;
}  // namespace kerbonix::auto_fill::inputs

namespace kerbonix::auto_fill::plan {

struct AutoFillGatesPlan;

inline constexpr std::size_t kStagedOperationCapacity = 64;

struct AutoFillStagedOperation {
  std::string listing_id;
  std::string source_snapshot_hash;  // trimmed
  std::string rule_fingerprint;
  std::string decisions_key;
  // Never changed once staged, so every lookup may share it.
  std::shared_ptr<const AutoFillGatesPlan> gates_plan;
};

// Stores the plan under the trimmed operation id, replacing an entry with the
// same key. Nothing is stored for a blank id or hash. A full store first drops
// one entry (whichever its iteration yields first), even when the key is
// already present.
void stage_auto_fill_operation(std::string_view operation_id, std::string_view listing_id,
                               std::string_view source_snapshot_hash, std::string_view rule_fingerprint,
                               std::string_view decisions_key, std::shared_ptr<const AutoFillGatesPlan> gates_plan);

// The entry staged under the options' trimmed `operation_id`, when it was
// staged for this listing (byte for byte) and the options' trimmed
// `source_snapshot_hash`. The entry stays in the store.
std::optional<AutoFillStagedOperation> find_staged_auto_fill_operation(
    const auto_fill::inputs::ApplyAutoFillValuesOptions& options, std::string_view listing_id);
// The same from the two option texts.
std::optional<AutoFillStagedOperation> find_staged_auto_fill_operation(
    const std::optional<std::string>& operation_id, const std::optional<std::string>& source_snapshot_hash,
    std::string_view listing_id);

// How many entries the store holds; for tests and diagnostics.
std::size_t staged_auto_fill_operation_count();

}  // namespace kerbonix::auto_fill::plan
