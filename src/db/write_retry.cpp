#include "db/write_retry.hpp"

#include "core/utf8_text.hpp"

namespace kerbonix::db {

std::shared_ptr<FairMutex> listing_write_lock(ListingWriteLocks& locks, std::string_view listing_id) {
  return locks.get(std::string(trim_unicode_whitespace(listing_id)));
}

std::shared_ptr<FairMutex> listing_provenance_lock(ListingProvenanceLocks& locks, std::string_view listing_id) {
  return locks.get(std::string(trim_unicode_whitespace(listing_id)));
}

}  // namespace kerbonix::db
