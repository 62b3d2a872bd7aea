/*
 * Trims the given text first and measures it afterwards, so surrounding white space never counts
 * towards the limit.
 */
#include "core/listing_id.hpp"

#include "core/utf8_text.hpp"

namespace kerbonix {

Result<ListingId> ListingId::read(std::string_view given) {
  const std::string_view id = trim_unicode_whitespace(given);
  if (id.size() > kMaxBytes) return fail(ErrorKind::invalid_input, std::string(kTooLong));
  return ListingId(std::string(id));
}

}  // namespace kerbonix
