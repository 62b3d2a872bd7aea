/*
 * Builds projection cores so that requests arriving together for one key share a single build. A
 * request first looks for a finished core, then for a running build to join; otherwise it queues
 * for an admission permit and starts a detached build itself. The build takes a second permit to
 * run, stores its core, hands the result to the waiting requests through a shared slot and then
 * frees slot and permit. Waiting requests are woken by a permit or by a new build in their key's
 * shard, and must register before they look, or a wake-up could be lost.
 */
#include "auto_fill/plan/core_builds.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <limits>
#include <utility>

#include "auto_fill/model/projection_ids.hpp"
#include "core/bounded_cache.hpp"
#include "core/utf8_text.hpp"
#include "core/clock.hpp"
#include "platform/runtime.hpp"

namespace kerbonix::auto_fill::plan {

namespace {

// A one-shot wake-up that may be armed again: whoever waits registers it
// (with a shard, a semaphore) before re-checking, so a signal sent in between
// is kept until the wait.
class Wakeup {
 public:
  // The flag is set under the mutex, so a waiter cannot check it, miss the change and then sleep.
  // Notifying after the unlock lets the woken thread take the mutex at once.
  void signal() {
    {
      std::lock_guard lock(mutex_);
      signalled_ = true;
    }
    cv_.notify_all();
  }
  // Returns at once if the signal came first. The flag stays set afterwards, so a second wait
  // without a reset does not block.
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return signalled_; });
  }
  // Has to come before registering and looking. Resetting after that could wipe out a signal that
  // has just arrived.
  void reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

std::string trimmed(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

}  // namespace

// ---- ids ----

std::string projection_core_id(std::string_view projection_core_key) {
  return auto_fill::model::make_projection_id(auto_fill::model::kProjectionCoreIdPrefix, projection_core_key);
}

// The remainder is a valid index into the shard array. Different keys can fall into one shard, so
// a wake-up means "look again" and not "your build exists".
std::size_t projection_core_key_shard(std::string_view projection_core_key) {
  return static_cast<std::size_t>(auto_fill::model::projection_fnv1a64(projection_core_key) % kProjectionKeyShardCount);
}

// ---- the semaphore ----

class FifoSemaphore::Ticket {
 public:
  explicit Ticket(std::function<void()> wake) : wake(std::move(wake)) {}
  std::function<void()> wake;
  // Set when a permit is reserved for this ticket; available_ has already been reduced by then.
  // Like taken, it is read and written under the semaphore's mutex.
  bool granted = false;
  // Set once the reserved permit has been handed out or given back. After that neither take nor
  // cancel does anything with the ticket.
  bool taken = false;
};

// The source loses its owner, so one permit is never given back twice.
FifoSemaphore::Permit::Permit(Permit&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}

FifoSemaphore::Permit& FifoSemaphore::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    // Gives back the permit held so far before taking over the other. Without the self-assignment
    // test this would drop the very permit being assigned.
    release();
    owner_ = std::exchange(other.owner_, nullptr);
  }
  return *this;
}

FifoSemaphore::Permit::~Permit() { release(); }

void FifoSemaphore::Permit::release() {
  // Clears the owner before giving back, so an explicit release followed by the destructor returns
  // the permit once.
  if (auto* owner = std::exchange(owner_, nullptr)) owner->give_back();
}

FifoSemaphore::FifoSemaphore(std::size_t permits) : available_(permits) {}

// The caller must hold the mutex. Permits go to the front of the line first: with two available
// and A, B, C waiting, A and B are granted, available_ drops to 0 and C stays. The wake functions
// are returned instead of called, so that the caller can run them after unlocking.
std::vector<std::function<void()>> FifoSemaphore::grant_locked() {
  std::vector<std::function<void()>> wakes;
  while (available_ > 0 && !line_.empty()) {
    auto ticket = std::move(line_.front());
    line_.pop_front();
    ticket->granted = true;
    --available_;
    if (ticket->wake) wakes.push_back(ticket->wake);
  }
  return wakes;
}

void FifoSemaphore::give_back() {
  std::vector<std::function<void()>> wakes;
  {
    std::lock_guard lock(mutex_);
    ++available_;
    wakes = grant_locked();
  }
  // Called without the mutex, as a wake function is the caller's code and may come back into this
  // semaphore.
  for (const auto& wake : wakes) wake();
}

// Joins the back of the line even when a permit is free, so nobody is overtaken. With a free
// permit the ticket is granted right here, and its wake function runs before this method returns.
std::shared_ptr<FifoSemaphore::Ticket> FifoSemaphore::enqueue(std::function<void()> wake) {
  auto ticket = std::make_shared<Ticket>(std::move(wake));
  std::vector<std::function<void()>> wakes;
  {
    std::lock_guard lock(mutex_);
    line_.push_back(ticket);
    wakes = grant_locked();
  }
  for (const auto& w : wakes) w();
  return ticket;
}

// Does not block: a ticket that is null, not yet granted or already used gives an empty permit.
// available_ stays as it is because the grant has already reduced it.
FifoSemaphore::Permit FifoSemaphore::take(const std::shared_ptr<Ticket>& ticket) {
  std::lock_guard lock(mutex_);
  if (!ticket || !ticket->granted || ticket->taken) return Permit();
  ticket->taken = true;
  return Permit(this);
}

// Handles three states: a waiting ticket leaves the line, a granted one that was not taken returns
// its permit, which may go straight to the next in line, and a taken one is left alone because its
// Permit returns it.
void FifoSemaphore::cancel(const std::shared_ptr<Ticket>& ticket) {
  if (!ticket) return;
  std::vector<std::function<void()>> wakes;
  {
    std::lock_guard lock(mutex_);
    if (ticket->granted) {
      if (ticket->taken) return;
      ticket->taken = true;
      ++available_;
      wakes = grant_locked();
    } else {
      std::erase(line_, ticket);
    }
  }
  for (const auto& w : wakes) w();
}

FifoSemaphore::Permit FifoSemaphore::acquire() {
  // Shared with the wake function, because the signalling thread may still be inside signal() when
  // wait() returns and this function ends.
  auto wakeup = std::make_shared<Wakeup>();
  auto ticket = enqueue([wakeup] { wakeup->signal(); });
  wakeup->wait();
  return take(ticket);
}

// Permits reserved for a granted ticket are not counted, even while nobody has taken them yet.
std::size_t FifoSemaphore::available() const {
  std::lock_guard lock(mutex_);
  return available_;
}

std::size_t FifoSemaphore::waiting() const {
  std::lock_guard lock(mutex_);
  return line_.size();
}

// ---- the builds ----

struct ProjectionCoreBuilds::State {
  // Held through a shared pointer by the owner object and by each running build, so a build can
  // finish after the owner object is gone.
  State(ProjectionCoreBuilder builder, ProjectionCoreBuildLimits limits)
      : builder(std::move(builder)),
        limits(limits),
        admission(limits.admission_permits),
        queue(limits.build_queue_permits) {}

  struct Shard {
    std::mutex mutex;
    // Weak, so the list does not keep a request's wake-up alive after the request has returned.
    std::vector<std::weak_ptr<Wakeup>> waiters;
  };

  ProjectionCoreBuilder builder;
  // Must be declared before registry, whose initialiser reads the bound from this member; members
  // are initialised in declaration order.
  ProjectionCoreBuildLimits limits;

  mutable std::mutex slots_mutex;
  // At most one slot per key. It stays from admission until its build has published a result.
  std::map<std::string, std::shared_ptr<ProjectionBuildSlot>, std::less<>> slots;

  // Taken alone or inside the slot map's lock, never the other way round.
  // The resident cores by id; a new id at the bound drops the core used least recently.
  mutable std::mutex registry_mutex;
  mutable BoundedCache<std::string, std::shared_ptr<const ResidentProjectionCore>> registry{limits.resident_cores};

  // Held from the creation of a slot to the end of its build, so it limits the builds that are
  // queued or running.
  FifoSemaphore admission;
  // Held just while the builder runs, so it limits how many builders work at the same time.
  FifoSemaphore queue;
  std::array<Shard, kProjectionKeyShardCount> shards;

  void register_for_shard(std::size_t shard, const std::shared_ptr<Wakeup>& wakeup) {
    auto& s = shards[shard];
    std::lock_guard lock(s.mutex);
    // Drops requests that have returned; otherwise they would pile up in a shard that sees no new
    // builds.
    std::erase_if(s.waiters, [](const std::weak_ptr<Wakeup>& w) { return w.expired(); });
    // Compares ownership without locking the weak pointers: two share an owner when neither orders
    // before the other. A request registers on each round of its loop, and this keeps it from
    // being listed twice.
    const bool known = std::ranges::any_of(s.waiters, [&](const std::weak_ptr<Wakeup>& w) {
      return !w.owner_before(wakeup) && !wakeup.owner_before(w);
    });
    if (!known) s.waiters.push_back(wakeup);
  }

  // Wakes everybody registered with the shard; each registers again before
  // its next look.
  void notify_shard(std::size_t shard) {
    std::vector<std::weak_ptr<Wakeup>> waiters;
    {
      auto& s = shards[shard];
      std::lock_guard lock(s.mutex);
      // Takes the whole list while locked and signals after unlocking, so a woken request can
      // register again without waiting for this loop.
      waiters.swap(s.waiters);
    }
    for (const auto& w : waiters) {
      if (auto wakeup = w.lock()) wakeup->signal();
    }
  }

  std::shared_ptr<const ResidentProjectionCore> find_resident(std::string_view core_id) const {
    // The id is trimmed here and in register_resident alike, so surrounding whitespace does not
    // cause a miss.
    const std::string id = trimmed(core_id);
    std::lock_guard lock(registry_mutex);
    const auto* found = registry.find(id);
    return found == nullptr ? nullptr : *found;
  }

  void register_resident(std::shared_ptr<const ResidentProjectionCore> resident) {
    if (!resident || !resident->core) return;
    const std::string id = trimmed(resident->core->core_id);
    if (id.empty()) return;
    std::lock_guard lock(registry_mutex);
    registry.put(id, std::move(resident));
  }

  void remove_slot(std::string_view key, const std::shared_ptr<ProjectionBuildSlot>& slot) {
    std::lock_guard lock(slots_mutex);
    const auto it = slots.find(key);
    // Erases the entry only if it is still this very slot. A newer build under the same key keeps
    // its place.
    if (it != slots.end() && it->second == slot) slots.erase(it);
  }
};

ProjectionCoreBuilds::ProjectionCoreBuilds(ProjectionCoreBuilder builder, ProjectionCoreBuildLimits limits)
    : state_(std::make_shared<State>(std::move(builder), limits)) {}

// Does not wait for running builds; they hold their own reference to the state.
ProjectionCoreBuilds::~ProjectionCoreBuilds() = default;

std::shared_ptr<const ResidentProjectionCore> ProjectionCoreBuilds::find_resident_projection_core(
    std::string_view core_id) const {
  return state_->find_resident(core_id);
}

void ProjectionCoreBuilds::register_resident_projection_core(std::shared_ptr<const ResidentProjectionCore> core) {
  state_->register_resident(std::move(core));
}

void ProjectionCoreBuilds::remove_projection_build_slot(std::string_view key,
                                                        const std::shared_ptr<ProjectionBuildSlot>& slot) {
  state_->remove_slot(key, slot);
}

std::size_t ProjectionCoreBuilds::resident_core_count() const {
  std::lock_guard lock(state_->registry_mutex);
  return state_->registry.size();
}

std::size_t ProjectionCoreBuilds::build_slot_count() const {
  std::lock_guard lock(state_->slots_mutex);
  return state_->slots.size();
}

std::size_t ProjectionCoreBuilds::free_admission_permits() const { return state_->admission.available(); }

std::size_t ProjectionCoreBuilds::admission_line_length() const { return state_->admission.waiting(); }

std::size_t ProjectionCoreBuilds::build_queue_line_length() const { return state_->queue.waiting(); }

std::size_t ProjectionCoreBuilds::requests_waiting_on(std::string_view key) const {
  std::shared_ptr<ProjectionBuildSlot> slot;
  {
    std::lock_guard lock(state_->slots_mutex);
    const auto it = state_->slots.find(key);
    if (it == state_->slots.end()) return 0;
    // Copies the slot out so that its mutex is locked after the map's lock is released. The slot
    // stays valid even if its build removes it meanwhile.
    slot = it->second;
  }
  std::lock_guard lock(slot->mutex);
  return slot->waiting_requests;
}

ProjectionAdmission ProjectionCoreBuilds::admit_projection_core_build(std::string_view core_id, std::string_view key,
                                                                      FifoSemaphore::Permit permit) {
  State& s = *state_;
  std::shared_ptr<ProjectionBuildSlot> created;
  {
    // Held from the look-up to the insertion, so two requests for one key cannot both create a
    // slot. A finishing build stores its core before it removes its slot, and the removal needs
    // this lock, so a request cannot slip through the gap between the two.
    std::lock_guard slots_lock(s.slots_mutex);
    {
      // A core resident under this id but built for another key is not ours.
      std::lock_guard registry_lock(s.registry_mutex);
      const auto* found = s.registry.find(std::string(core_id));
      if (found != nullptr && (*found)->key == key) return AdmitResident{*found};
    }
    // Joining needs no permit. One that was handed in is given back when this function returns,
    // and so becomes free for another key.
    if (const auto it = s.slots.find(key); it != s.slots.end()) return AdmitSlot{false, it->second, {}};
    if (!permit) return AdmitWait{};
    // Room in the map is checked after the permit, so a caller that did hand one in can tell that
    // a wait answer means the map is full.
    if (s.slots.size() >= s.limits.build_slots) return AdmitWait{};
    created = std::make_shared<ProjectionBuildSlot>();
    s.slots.emplace(std::string(key), created);
  }
  // Requests for this key that wait for a permit look again and join.
  s.notify_shard(projection_core_key_shard(key));
  return AdmitSlot{true, std::move(created), std::move(permit)};
}

namespace {

// The detached build: queue permit, builder, registration, result to every
// waiter, slot removed, admission permit returned (by the last reference).
void run_projection_core_build(const std::shared_ptr<ProjectionCoreBuilds::State>& state,
                               const std::shared_ptr<ProjectionBuildSlot>& slot, FifoSemaphore::Permit& admission,
                               const std::string& key, const std::string& core_id,
                               const ProjectionCoreBuildInputs& inputs);

}  // namespace

Result<ProjectionCoreDelivery> ProjectionCoreBuilds::prepare_projection_core(std::string_view key_view,
                                                                              const ProjectionCoreBuildInputs& inputs) {
  const SteadyTime start = now_steady();
  const std::string key(key_view);
  const std::string core_id = projection_core_id(key);
  const std::size_t shard = projection_core_key_shard(key);
  State& s = *state_;

  auto wakeup = std::make_shared<Wakeup>();
  // One place in the admission line for the whole request.
  std::shared_ptr<FifoSemaphore::Ticket> ticket;
  FifoSemaphore::Permit permit;
  // Gives up the place in line on every way out of the function, exceptions included. It refers to
  // the ticket variable, so it sees the current ticket, and a null one is ignored.
  struct LeaveLine {
    FifoSemaphore& semaphore;
    std::shared_ptr<FifoSemaphore::Ticket>& ticket;
    ~LeaveLine() { semaphore.cancel(ticket); }
  } leave_line{s.admission, ticket};

  std::shared_ptr<ProjectionBuildSlot> slot;
  bool owner = false;
  while (!slot) {
    // The order is reset, register, look. A build created after the look then still signals this
    // request, and the wait below returns at once.
    wakeup->reset();
    s.register_for_shard(shard, wakeup);
    // Noted before the move, which leaves permit empty.
    const bool handed_permit = static_cast<bool>(permit);
    auto answer = admit_projection_core_build(core_id, key, std::move(permit));
    if (auto* resident = std::get_if<AdmitResident>(&answer)) {
      return ProjectionCoreDelivery{resident->core, "resident", 0, 0, elapsed_ms(start), true};
    }
    if (auto* admitted = std::get_if<AdmitSlot>(&answer)) {
      owner = admitted->owner;
      slot = admitted->slot;
      if (owner) {
        // Each slot must be backed by a permit, or the admission limit would no longer hold.
        if (!admitted->permit) fatal("new projection build admission owns a slot");
        // Permits can be moved but not copied; sharing this one lets the closure be copied and
        // still returns the permit once.
        auto build_permit = std::make_shared<FifoSemaphore::Permit>(std::move(admitted->permit));
        // A copy, because the build runs detached and must not depend on the caller's reference
        // staying valid.
        auto shared_inputs = std::make_shared<const ProjectionCoreBuildInputs>(inputs);
        platform::Runtime::global().spawn_blocking([state = state_, slot, build_permit, key, core_id, shared_inputs] {
          run_projection_core_build(state, slot, *build_permit, key, core_id, *shared_inputs);
        });
      }
      break;
    }
    // With a permit in hand, a full slot map is the one cause left for a wait answer, so the
    // request fails instead of going round again.
    if (handed_permit) return fail(std::string("Auto Fill projection build admission lost an owned slot"));
    if (!ticket) ticket = s.admission.enqueue([weak = std::weak_ptr<Wakeup>(wakeup)] {
      if (auto w = weak.lock()) w->signal();
    });
    // Tried before waiting, since enqueue may have granted the ticket on the spot.
    permit = s.admission.take(ticket);
    if (permit) {
      ticket.reset();
      // Looks again even with the permit: the core may have been finished or its build started by
      // another request meanwhile.
      continue;
    }
    // A permit or a new build of this shard, whichever comes first.
    wakeup->wait();
    // If the shard caused the wake-up this is still empty. The ticket then keeps its place and the
    // loop looks again.
    permit = s.admission.take(ticket);
    if (permit) ticket.reset();
  }

  // Found the build (ours or another's): the place in the permit line is
  // not needed any more.
  s.admission.cancel(ticket);
  ticket.reset();

  std::unique_lock lock(slot->mutex);
  ++slot->waiting_requests;
  // An empty state means the build is still running. The condition also covers a build that
  // finished before this request got here.
  slot->done.wait(lock, [&] { return !std::holds_alternative<std::monostate>(slot->state); });
  --slot->waiting_requests;
  if (const auto* failed = std::get_if<ProjectionBuildSlot::Failed>(&slot->state)) {
    return fail(failed->message);
  }
  const auto& ready = std::get<ProjectionBuildSlot::Ready>(slot->state);
  // The plan builds are credited to the request that started the build, so adding up the
  // deliveries counts them once: a build with 3 gives its owner 3 and each joined request 0.
  return ProjectionCoreDelivery{ready.core,          owner ? "built" : "joined", owner ? ready.plan_build_count : 0,
                                ready.core_build_ms, elapsed_ms(start),          !owner};
}

namespace {

void run_projection_core_build(const std::shared_ptr<ProjectionCoreBuilds::State>& state,
                               const std::shared_ptr<ProjectionBuildSlot>& slot, FifoSemaphore::Permit& admission,
                               const std::string& key, const std::string& core_id,
                               const ProjectionCoreBuildInputs& inputs) {
  std::variant<std::monostate, ProjectionBuildSlot::Ready, ProjectionBuildSlot::Failed> result;
  {
    FifoSemaphore::Permit queue_permit = state->queue.acquire();
    // Started after the queue permit arrives, so the build time leaves out the time spent queuing.
    const SteadyTime start = now_steady();
    Result<BuiltProjectionCore> built = fail(std::string());
    // An exception must not escape: the slot would never get a result, and the requests waiting on
    // it would hang. It becomes an ordinary failure instead.
    try {
      built = state->builder(core_id, key, inputs);
    } catch (const std::exception& e) {
      built = fail(std::string(e.what()));
    } catch (...) {
      built = fail(std::string("the build stopped abnormally"));
    }
    // Given back as soon as the builder is done, so the next build can run while this one
    // publishes.
    queue_permit.release();
    const std::uint64_t build_ms = elapsed_ms(start);
    // Success without a core counts as a failure, because the waiting requests would otherwise be
    // handed a null core.
    if (built && built->core) {
      state->register_resident(built->core);
      result = ProjectionBuildSlot::Ready{built->core, built->plan_build_count, build_ms};
    } else {
      const std::string description = built ? std::string("the build delivered no core") : built.error().message;
      result = ProjectionBuildSlot::Failed{"Auto Fill projection build failed: " + description};
    }
  }
  {
    std::lock_guard lock(slot->mutex);
    slot->state = std::move(result);
  }
  slot->done.notify_all();
  // Removed before the admission permit goes back. The other way round, the next permit holder
  // could find the map still full and fail.
  state->remove_slot(key, slot);
  admission.release();
}

}  // namespace

Result<BuiltProjectionCore> build_projection_core_blocking(std::string_view core_id, std::string_view key,
                                                           const ProjectionCoreBuildInputs& inputs) {
  auto build = TRY(build_prepared_projection_core(core_id, inputs, build_safety_step_projection));
  // The index is made while build still owns the core, which is moved into the resident further
  // down.
  auto index = TRY(index_projection_core(*build.core));
  auto resident = std::make_shared<ResidentProjectionCore>();
  // Admission compares this key with the requested one before it accepts a resident core, so it
  // must be the exact key of the build.
  resident->key = std::string(key);
  resident->template_row = inputs.template_row;
  resident->aspect_index = inputs.aspect_index;
  resident->core = std::move(build.core);
  resident->row_index = std::make_shared<const AutoFillPreparedCoreIndex>(std::move(index));
  // Keeps its own copy of the inputs, so the resident core does not depend on the lifetime of the
  // caller's.
  resident->inputs = std::make_shared<const ProjectionCoreBuildInputs>(inputs);
  return BuiltProjectionCore{std::move(resident), build.plan_build_count};
}

}  // namespace kerbonix::auto_fill::plan
