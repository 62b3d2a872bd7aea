#pragma once
// How a plan gets its prepared projection core: the core id of a projection
// core key, the registry of resident cores (12, the least recently used going
// first), and the admission of builds:
// one build per key at a time (later requests for the key join it), at most 64
// builds admitted and at most 2 running. A build runs as a task of its own and
// finishes even when nobody waits for it any more; its core becomes resident
// and reaches every request that joined it.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "auto_fill/plan/projection_core.hpp"
#include "core/result.hpp"

namespace kerbonix::auto_fill::plan {

inline constexpr std::size_t kProjectionBuildAdmissionPermits = 64;
inline constexpr std::size_t kProjectionBuildQueuePermits = 2;
inline constexpr std::size_t kResidentProjectionCoreLimit = 12;
inline constexpr std::size_t kProjectionBuildSlotLimit = 64;
inline constexpr std::size_t kProjectionKeyShardCount = 64;

// "auto-fill-projection-core-v1-" and the two 16-digit hashes of the key.
std::string projection_core_id(std::string_view projection_core_key);
// The key's FNV-1a 64 modulo 64; the empty key has shard 37.
std::size_t projection_core_key_shard(std::string_view projection_core_key);

// What a build leaves behind and the registry keeps, shared read-only.
struct ResidentProjectionCore {
  std::string key;
  listings::Template template_row;
  item_specifics::CategoryAspectIndex aspect_index;
  std::shared_ptr<const AutoFillPreparedProjectionCore> core;
  std::shared_ptr<const AutoFillPreparedCoreIndex> row_index;
  // The request the core was built for, for the bundle builders.
  std::shared_ptr<const ProjectionCoreBuildInputs> inputs;
};

struct ProjectionCoreDelivery {
  std::shared_ptr<const ResidentProjectionCore> core;
  std::string outcome;  // "resident", "built" or "joined"
  std::uint64_t plan_build_count = 0;
  std::uint64_t core_build_ms = 0;
  std::uint64_t wait_ms = 0;
  bool cache_hit = false;
};

// What one build hands back: the resident core and the plans it ran.
struct BuiltProjectionCore {
  std::shared_ptr<const ResidentProjectionCore> core;
  std::uint64_t plan_build_count = 0;
};
using ProjectionCoreBuilder = std::function<Result<BuiltProjectionCore>(
    std::string_view core_id, std::string_view key, const ProjectionCoreBuildInputs& inputs)>;

// The real builder: the four step workers, pooling and the index.
Result<BuiltProjectionCore> build_projection_core_blocking(std::string_view core_id, std::string_view key,
                                                           const ProjectionCoreBuildInputs& inputs);

// A counting semaphore that serves its waiters in arrival order. A waiter
// keeps its place in line while it waits for other things too.
class FifoSemaphore {
 public:
  class Permit {
   public:
    Permit() = default;
    Permit(Permit&& other) noexcept;
    Permit& operator=(Permit&& other) noexcept;
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit();
    explicit operator bool() const { return owner_ != nullptr; }
    void release();

   private:
    friend class FifoSemaphore;
    explicit Permit(FifoSemaphore* owner) : owner_(owner) {}
    FifoSemaphore* owner_ = nullptr;
  };

  // A place in line. `wake` runs (under no lock of the caller's) when the
  // place is granted a permit.
  class Ticket;

  explicit FifoSemaphore(std::size_t permits);
  FifoSemaphore(const FifoSemaphore&) = delete;
  FifoSemaphore& operator=(const FifoSemaphore&) = delete;

  // Blocks until a permit is free and this caller is first in line.
  Permit acquire();
  // Joins the line; the ticket is granted at once when a permit is free and
  // nobody is ahead.
  std::shared_ptr<Ticket> enqueue(std::function<void()> wake);
  // The permit of a granted ticket (once), or an empty permit.
  Permit take(const std::shared_ptr<Ticket>& ticket);
  // Leaves the line; a permit granted meanwhile goes back.
  void cancel(const std::shared_ptr<Ticket>& ticket);

  std::size_t available() const;
  std::size_t waiting() const;

 private:
  void give_back();
  std::vector<std::function<void()>> grant_locked();

  mutable std::mutex mutex_;
  std::size_t available_;
  std::deque<std::shared_ptr<Ticket>> line_;
};

// The meeting point of one running build.
struct ProjectionBuildSlot {
  struct Ready {
    std::shared_ptr<const ResidentProjectionCore> core;
    std::uint64_t plan_build_count = 0;
    std::uint64_t core_build_ms = 0;
  };
  struct Failed {
    std::string message;
  };
  std::mutex mutex;
  std::condition_variable done;
  std::variant<std::monostate, Ready, Failed> state;
  std::size_t waiting_requests = 0;  // requests waiting for the result now
};

// The admission's answers.
struct AdmitResident {
  std::shared_ptr<const ResidentProjectionCore> core;
};
struct AdmitSlot {
  bool owner = false;
  std::shared_ptr<ProjectionBuildSlot> slot;
  FifoSemaphore::Permit permit;
};
struct AdmitWait {};
using ProjectionAdmission = std::variant<AdmitResident, AdmitSlot, AdmitWait>;

struct ProjectionCoreBuildLimits {
  std::size_t admission_permits = kProjectionBuildAdmissionPermits;
  std::size_t build_queue_permits = kProjectionBuildQueuePermits;
  std::size_t resident_cores = kResidentProjectionCoreLimit;
  std::size_t build_slots = kProjectionBuildSlotLimit;
};

// The registry, the slots and the two semaphores. Each app has one in its Auto
// Fill plan state; tests make their own with a builder they control.
class ProjectionCoreBuilds {
 public:
  explicit ProjectionCoreBuilds(ProjectionCoreBuilder builder = build_projection_core_blocking,
                                ProjectionCoreBuildLimits limits = {});
  ~ProjectionCoreBuilds();
  ProjectionCoreBuilds(const ProjectionCoreBuilds&) = delete;
  ProjectionCoreBuilds& operator=(const ProjectionCoreBuilds&) = delete;

  // The core for `key`: resident, built by this request, or joined from a
  // running build. Blocks; call it from a task thread. A failed build answers
  // "Auto Fill projection build failed: " and its description.
  Result<ProjectionCoreDelivery> prepare_projection_core(std::string_view key,
                                                         const ProjectionCoreBuildInputs& inputs);

  // One look at the registry and the slots (under the slot map's lock).
  ProjectionAdmission admit_projection_core_build(std::string_view core_id, std::string_view key,
                                                  FifoSemaphore::Permit permit);

  std::shared_ptr<const ResidentProjectionCore> find_resident_projection_core(std::string_view core_id) const;
  void register_resident_projection_core(std::shared_ptr<const ResidentProjectionCore> core);
  void remove_projection_build_slot(std::string_view key, const std::shared_ptr<ProjectionBuildSlot>& slot);

  std::size_t resident_core_count() const;
  std::size_t build_slot_count() const;
  std::size_t free_admission_permits() const;
  // Requests in line for an admission permit, and builds in line to run.
  std::size_t admission_line_length() const;
  std::size_t build_queue_line_length() const;
  // Requests waiting for the running build of `key` (0 when none runs).
  std::size_t requests_waiting_on(std::string_view key) const;

  // Shared with the detached builds, which may outlive a request.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kerbonix::auto_fill::plan
