#include "auto_fill/plan/staged_operations.hpp"

#include <mutex>
#include <unordered_map>
#include <utility>

#include "core/utf8_text.hpp"

namespace kerbonix::auto_fill::plan {

namespace {

struct StagedOperationStore {
  std::mutex lock;
  std::unordered_map<std::string, AutoFillStagedOperation> entries;
};

StagedOperationStore& store() {
  static StagedOperationStore instance;
  return instance;
}

}  // namespace

void stage_auto_fill_operation(std::string_view operation_id, std::string_view listing_id,
                               std::string_view source_snapshot_hash, std::string_view rule_fingerprint,
                               std::string_view decisions_key, std::shared_ptr<const AutoFillGatesPlan> gates_plan) {
  const std::string_view key = trim_unicode_whitespace(operation_id);
  const std::string_view hash = trim_unicode_whitespace(source_snapshot_hash);
  if (key.empty() || hash.empty()) return;
  AutoFillStagedOperation entry{.listing_id = std::string(listing_id),
                                .source_snapshot_hash = std::string(hash),
                                .rule_fingerprint = std::string(rule_fingerprint),
                                .decisions_key = std::string(decisions_key),
                                .gates_plan = std::move(gates_plan)};
  auto& s = store();
  std::lock_guard guard(s.lock);
  if (s.entries.size() >= kStagedOperationCapacity) s.entries.erase(s.entries.begin());
  s.entries.insert_or_assign(std::string(key), std::move(entry));
}

std::optional<AutoFillStagedOperation> find_staged_auto_fill_operation(
    const std::optional<std::string>& operation_id, const std::optional<std::string>& source_snapshot_hash,
    std::string_view listing_id) {
  if (!operation_id || !source_snapshot_hash) return std::nullopt;
  const std::string_view key = trim_unicode_whitespace(*operation_id);
  const std::string_view hash = trim_unicode_whitespace(*source_snapshot_hash);
  if (key.empty() || hash.empty()) return std::nullopt;
  auto& s = store();
  std::lock_guard guard(s.lock);
  const auto found = s.entries.find(std::string(key));
  if (found == s.entries.end()) return std::nullopt;
  if (found->second.listing_id != listing_id || found->second.source_snapshot_hash != hash) return std::nullopt;
  return found->second;
}

std::size_t staged_auto_fill_operation_count() {
  auto& s = store();
  std::lock_guard guard(s.lock);
  return s.entries.size();
}

}  // namespace kerbonix::auto_fill::plan
