#include "core/lock_order.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace kerbonix {

namespace {

#ifdef NDEBUG
constexpr bool kChecks = false;
#else
constexpr bool kChecks = true;
#endif

struct HeldLock {
  const void* lock;
  std::thread::id thread;
  const LockOrderTag* tag;
};

// One table for all threads rather than a thread_local one: a hold may be
// released by another thread than the one that took it (the lock allows it),
// and the release must still find and drop it.
struct Registry {
  std::mutex mutex;
  std::vector<HeldLock> held;
  LockOrderViolationHandler handler;
};

Registry& registry() {
  static auto* state = new Registry();
  return *state;
}

std::string lock_name(const LockOrderTag& tag) {
  switch (tag.rank) {
    case LockOrderRank::listing_write:
      return "listing write lock";
    case LockOrderRank::source_authority:
      return "source authority lock";
    case LockOrderRank::source_commit:
      return "source commit lock (" + std::string(tag.key) + ")";
    case LockOrderRank::listing_provenance:
      return "listing provenance lock";
  }
  return "lock";
}

bool is_provenance(const LockOrderTag& tag) { return tag.rank == LockOrderRank::listing_provenance; }

// Why taking `next` while holding `held` breaks the order, if it does.
std::optional<std::string> conflict(const HeldLock& held, const void* lock, const LockOrderTag& next) {
  const LockOrderTag& have = *held.tag;
  const std::string taking = "Lock order violated: taking the " + lock_name(next) + " while holding the " +
                             lock_name(have);
  if (held.lock == lock) return taking + " itself.";
  if (is_provenance(have) != is_provenance(next)) return taking + ".";
  if (is_provenance(next)) return std::nullopt;
  if (have.rank > next.rank) return taking + ".";
  if (have.rank == LockOrderRank::source_commit && next.rank == LockOrderRank::source_commit &&
      have.key > next.key) {
    return taking + ".";
  }
  return std::nullopt;
}

}  // namespace

bool lock_order_checks_enabled() { return kChecks; }

LockOrderViolationHandler set_lock_order_violation_handler(LockOrderViolationHandler handler) {
  auto& state = registry();
  std::lock_guard guard(state.mutex);
  return std::exchange(state.handler, std::move(handler));
}

namespace lock_order {

void check_acquire(const void* lock, const LockOrderTag& tag) {
  if constexpr (!kChecks) return;
  auto& state = registry();
  std::optional<std::string> violation;
  LockOrderViolationHandler handler;
  {
    std::lock_guard guard(state.mutex);
    const auto self = std::this_thread::get_id();
    for (const auto& held : state.held) {
      if (held.thread != self) continue;
      violation = conflict(held, lock, tag);
      if (violation) break;
    }
    if (!violation) return;
    handler = state.handler;
  }
  // Outside the table's mutex: a handler may take locks of its own.
  if (handler) {
    handler(*violation);
  } else {
    fatal(*violation);
  }
}

void note_acquired(const void* lock, const LockOrderTag& tag) {
  if constexpr (!kChecks) return;
  auto& state = registry();
  std::lock_guard guard(state.mutex);
  state.held.push_back(HeldLock{lock, std::this_thread::get_id(), &tag});
}

void note_released(const void* lock) {
  if constexpr (!kChecks) return;
  auto& state = registry();
  std::lock_guard guard(state.mutex);
  // The latest hold first: a lock is held once at a time.
  auto found = std::find_if(state.held.rbegin(), state.held.rend(),
                            [&](const HeldLock& held) { return held.lock == lock; });
  if (found != state.held.rend()) state.held.erase(std::next(found).base());
}

}  // namespace lock_order
}  // namespace kerbonix
