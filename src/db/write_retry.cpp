#include "db/write_retry.hpp"

#include "core/utf8_text.hpp"

namespace kerbonix::db {

std::shared_ptr<FairMutex> listing_write_lock(ListingWriteLocks& locks, std::string_view listing_id) {
  auto lock = locks.get(std::string(trim_unicode_whitespace(listing_id)));
  lock->set_lock_order(&kListingWriteLockOrder);
  return lock;
}

std::shared_ptr<FairMutex> listing_provenance_lock(ListingProvenanceLocks& locks, std::string_view listing_id) {
  auto lock = locks.get(std::string(trim_unicode_whitespace(listing_id)));
  lock->set_lock_order(&kListingProvenanceLockOrder);
  return lock;
}

}  // namespace kerbonix::db
