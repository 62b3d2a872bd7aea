/*
 * Passes snapshot values to the shared canonical JSON writer for storage.
 */
#include "marketplace/item_snapshot.hpp"

#include "common/canonical_json.hpp"

namespace kerbonix::marketplace {

std::string snapshot_storage_text(const Json& value) { return common::canonical_json_string(value); }

}  // namespace kerbonix::marketplace
