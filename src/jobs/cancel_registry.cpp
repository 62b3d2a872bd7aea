/*
 * Keeps a map from job id to a shared cancel flag, with each access to the map made under the
 * registry's mutex. A map entry is only one share of a flag, so replacing or erasing it leaves the
 * flag alive for the job that holds it. Flags are told apart by pointer, which lets an older run
 * of a job see that a newer one has taken its place.
 */
#include "jobs/cancel_registry.hpp"

#include <mutex>
#include <string>

namespace kerbonix::jobs {

CancelFlag register_job_cancel_flag(JobCancelFlags& registry, std::string_view job_id) {
  // The flag and the key are allocated before the lock is taken, which keeps the locked part
  // short.
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::string key(job_id);
  std::lock_guard lock(registry.mutex);
  registry.map.insert_or_assign(std::move(key), flag);
  return flag;
}

CancelFlag lookup_job_cancel_flag(JobCancelFlags& registry, std::string_view job_id) {
  std::string key(job_id);
  std::lock_guard lock(registry.mutex);
  auto found = registry.map.find(key);
  // The share is copied while the lock is still held, so a concurrent removal can't free the flag
  // in between.
  return found == registry.map.end() ? nullptr : found->second;
}

void remove_job_cancel_flag(JobCancelFlags& registry, std::string_view job_id) {
  CancelFlag released;  // let the share go after the lock
  std::string key(job_id);
  std::lock_guard lock(registry.mutex);
  auto found = registry.map.find(key);
  if (found == registry.map.end()) return;
  released = std::move(found->second);
  registry.map.erase(found);
}

void remove_own_job_cancel_flag(JobCancelFlags& registry, std::string_view job_id, const CancelFlag& flag) {
  CancelFlag released;
  std::string key(job_id);
  std::lock_guard lock(registry.mutex);
  auto found = registry.map.find(key);
  // Compares the pointers, not the booleans: two flags that are both false still count as
  // different runs.
  if (found == registry.map.end() || found->second != flag) return;
  released = std::move(found->second);
  registry.map.erase(found);
}

// A null flag has to be refused first, since it would equal the null that the lookup gives for an
// unregistered job. The lock is gone on return, so a later registration can outdate the answer.
bool is_current_job_cancel_flag(JobCancelFlags& registry, std::string_view job_id, const CancelFlag& flag) {
  return flag && lookup_job_cancel_flag(registry, job_id) == flag;
}

}  // namespace kerbonix::jobs
