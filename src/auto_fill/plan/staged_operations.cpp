/*
 * Keeps shown plans in a mutex-guarded bounded cache and hands them back to a matching apply. The
 * free functions trim and check the ids and compare listing and hash, while the class only locks,
 * stores and copies. Both free functions trim the same way, so an id staged with surrounding
 * spaces is still found without them.
 */
#include "auto_fill/plan/staged_operations.hpp"

#include <utility>

#include "core/utf8_text.hpp"

namespace kerbonix::auto_fill::plan {

void StagedAutoFillOperations::stage(std::string key, AutoFillStagedOperation entry) {
  std::lock_guard guard(mutex_);
  entries_.put(std::move(key), std::move(entry));
}

// Not const, because a lookup also counts as a use when the cache picks what to drop.
std::optional<AutoFillStagedOperation> StagedAutoFillOperations::find(const std::string& key) {
  std::lock_guard guard(mutex_);
  const AutoFillStagedOperation* found = entries_.find(key);
  if (found == nullptr) return std::nullopt;
  // Copied while the lock is held, since another thread's stage could replace or drop the entry
  // behind the pointer.
  return *found;
}

std::size_t StagedAutoFillOperations::size() const {
  std::lock_guard guard(mutex_);
  return entries_.size();
}

void stage_auto_fill_operation(StagedAutoFillOperations& staged, std::string_view operation_id,
                               const ListingId& listing_id, std::string_view source_snapshot_hash,
                               std::string_view rule_fingerprint, std::string_view decisions_key,
                               std::shared_ptr<const AutoFillGatesPlan> gates_plan) {
  // The views point into the caller's text, so owned strings are made before storing.
  const std::string_view key = trim_unicode_whitespace(operation_id);
  const std::string_view hash = trim_unicode_whitespace(source_snapshot_hash);
  if (key.empty() || hash.empty()) return;
  AutoFillStagedOperation entry{.listing_id = listing_id,
                                .source_snapshot_hash = std::string(hash),
                                .rule_fingerprint = std::string(rule_fingerprint),
                                .decisions_key = std::string(decisions_key),
                                .gates_plan = std::move(gates_plan)};
  staged.stage(std::string(key), std::move(entry));
}

std::optional<AutoFillStagedOperation> find_staged_auto_fill_operation(
    StagedAutoFillOperations& staged, const std::optional<std::string>& operation_id,
    const std::optional<std::string>& source_snapshot_hash, const ListingId& listing_id) {
  if (!operation_id || !source_snapshot_hash) return std::nullopt;
  const std::string_view key = trim_unicode_whitespace(*operation_id);
  const std::string_view hash = trim_unicode_whitespace(*source_snapshot_hash);
  if (key.empty() || hash.empty()) return std::nullopt;
  std::optional<AutoFillStagedOperation> found = staged.find(std::string(key));
  // A mismatch answers like a missing entry, so a plan built on older sources is not returned.
  if (!found || found->listing_id != listing_id || found->source_snapshot_hash != hash) return std::nullopt;
  return found;
}

}  // namespace kerbonix::auto_fill::plan
