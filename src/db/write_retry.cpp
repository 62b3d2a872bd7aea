#include "db/write_retry.hpp"

#include "core/utf8_text.hpp"

namespace kerbonix::db {

std::shared_ptr<FairMutex> listing_write_lock(ListingWriteLocks& locks, std::string_view listing_id) {
  std::string key(trim_unicode_whitespace(listing_id));
  std::lock_guard guard(locks.mutex);
  auto& slot = locks.map[key];
  if (!slot) slot = std::make_shared<FairMutex>();
  return slot;
}

}  // namespace kerbonix::db
