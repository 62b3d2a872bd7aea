#include "core/listing_id.hpp"

#include <string>
#include <string_view>
#include <type_traits>

namespace kerbonix {
namespace {

// A listing id becomes text only where the code asks for it (str(), view()):
// a silent conversion would let an id pass where any text is taken.
static_assert(!std::is_convertible_v<ListingId, std::string_view>);
static_assert(!std::is_convertible_v<ListingId, const std::string&>);
static_assert(!std::is_convertible_v<const ListingId&, std::string_view>);
static_assert(!std::is_convertible_v<const ListingId&, const std::string&>);

}  // namespace
}  // namespace kerbonix
