#pragma once
// The argument of the listing commands that take only the listing: `id`, as
// the editor holds it.

#include "core/listing_id.hpp"
#include "records/fields.hpp"

namespace kerbonix::commands {

struct ListingByIdArgs {
  ListingId id;
};

}  // namespace kerbonix::commands

namespace kerbonix::records {
template <>
inline constexpr auto kFields<commands::ListingByIdArgs> =
    fields("ListingByIdArgs", field("id", &commands::ListingByIdArgs::id));
}  // namespace kerbonix::records
