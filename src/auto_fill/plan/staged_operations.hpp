#pragma once
// Plans that `get_auto_fill_plan` showed, kept in memory so that the apply
// that follows moments later can write exactly that plan without planning
// again. One store serves both the staged operation and the prepared plan:
// an entry is found by the plan's operation id and must match the listing and
// the source snapshot hash it was built against.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/listing_id.hpp"
#include "core/bounded_cache.hpp"

namespace kerbonix::auto_fill::plan {

struct AutoFillGatesPlan;

inline constexpr std::size_t kStagedOperationCapacity = 64;

struct AutoFillStagedOperation {
  ListingId listing_id;
  std::string source_snapshot_hash;  // trimmed
  std::string rule_fingerprint;
  std::string decisions_key;
  // Never changed once staged, so every lookup may share it.
  std::shared_ptr<const AutoFillGatesPlan> gates_plan;
};

// The staged plans by trimmed operation id, at most 64; a new id at the bound
// drops the entry staged or found least recently.
class StagedAutoFillOperations {
 public:
  // Stores the plan under the trimmed operation id, replacing an entry with the
  // same key. Nothing is stored for a blank id or hash.
  void stage(std::string key, AutoFillStagedOperation entry);
  std::optional<AutoFillStagedOperation> find(const std::string& key);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  BoundedCache<std::string, AutoFillStagedOperation> entries_{kStagedOperationCapacity};
};

// Stores the plan under the trimmed operation id, replacing an entry with the
// same key. Nothing is stored for a blank id or hash.
void stage_auto_fill_operation(StagedAutoFillOperations& staged, std::string_view operation_id,
                               const ListingId& listing_id, std::string_view source_snapshot_hash,
                               std::string_view rule_fingerprint, std::string_view decisions_key,
                               std::shared_ptr<const AutoFillGatesPlan> gates_plan);

// The entry staged under the options' trimmed `operation_id`, when it was
// staged for this listing (byte for byte) and the options' trimmed
// `source_snapshot_hash`. The entry stays in the store.
std::optional<AutoFillStagedOperation> find_staged_auto_fill_operation(
    StagedAutoFillOperations& staged, const std::optional<std::string>& operation_id,
    const std::optional<std::string>& source_snapshot_hash, const ListingId& listing_id);

}  // namespace kerbonix::auto_fill::plan
