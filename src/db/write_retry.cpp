/*
 * Both functions fetch a listing's mutex and stamp it with their own lock order; the registries
 * share one type, so the compiler won't catch a swap.
 */
#include "db/write_retry.hpp"

namespace kerbonix::db {

std::shared_ptr<FairMutex> listing_write_lock(ListingWriteLocks& locks, const ListingId& listing_id) {
  auto lock = locks.get(listing_id);
  lock->set_lock_order(&kListingWriteLockOrder);
  return lock;
}

std::shared_ptr<FairMutex> listing_provenance_lock(ListingProvenanceLocks& locks, const ListingId& listing_id) {
  auto lock = locks.get(listing_id);
  lock->set_lock_order(&kListingProvenanceLockOrder);
  return lock;
}

}  // namespace kerbonix::db
