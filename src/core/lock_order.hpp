#pragma once
// The order in which a task may hold the listing locks, checked in debug
// builds: the listing write lock, then the listing's authority lock, then the
// commit locks of its sources by ascending source text; the provenance lock is
// never held together with any of those. A lock carries its place in that
// order as a tag (set where the lock is handed out); untagged locks are not
// checked. Each thread's held tagged locks are recorded as it takes them and
// every acquire is checked against them, so a wrong order shows up on the first
// run that takes it, not only on the run that deadlocks. Release builds record
// and check nothing.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kerbonix {

enum class LockOrderRank : std::uint8_t {
  listing_write = 1,
  source_authority = 2,
  source_commit = 3,
  listing_provenance = 4,
};

struct LockOrderTag {
  LockOrderRank rank;
  std::string_view key;  // commit locks: the source's text, which orders them
};

inline constexpr LockOrderTag kListingWriteLockOrder{LockOrderRank::listing_write, {}};
inline constexpr LockOrderTag kSourceAuthorityLockOrder{LockOrderRank::source_authority, {}};
inline constexpr LockOrderTag kListingProvenanceLockOrder{LockOrderRank::listing_provenance, {}};

// Whether this build checks the order at all.
bool lock_order_checks_enabled();

// What happens on a wrong order. The default logs the message and ends the
// process; tests put their own. Returns the handler it replaced.
using LockOrderViolationHandler = std::function<void(const std::string& message)>;
LockOrderViolationHandler set_lock_order_violation_handler(LockOrderViolationHandler handler);

namespace lock_order {

// Called by the lock itself around its own work.
void check_acquire(const void* lock, const LockOrderTag& tag);  // before waiting
void note_acquired(const void* lock, const LockOrderTag& tag);
void note_released(const void* lock);  // from whichever thread releases it

}  // namespace lock_order
}  // namespace kerbonix
