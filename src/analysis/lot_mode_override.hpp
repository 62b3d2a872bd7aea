#pragma once
// A listing's own lot mode for its next analysis, over the global default.

#include <optional>
#include <string>
#include <string_view>

#include "core/listing_id.hpp"
#include "core/result.hpp"

namespace kerbonix {
struct AppState;
namespace platform {
class AppHandle;
}
}  // namespace kerbonix

namespace kerbonix::analysis {

inline constexpr std::string_view kInvalidLotModeOverrideMessage =
    "Invalid lot mode override. Use auto, single, lot, or null.";

// The stored form: absent for a blank or missing mode, else "auto", "single"
// or "lot" (trimmed, ASCII lower-cased); any other text is refused.
Result<std::optional<std::string>> parse_lot_mode_override(const std::optional<std::string>& mode);

// Stores the override and announces the listing's change. A failed
// announcement is reported on standard error: the stored mode stands.
Result<void> set_listing_kerboai_lot_mode_override(platform::AppHandle& app, AppState& state,
                                                   const ListingId& listing_id, const std::optional<std::string>& mode);

}  // namespace kerbonix::analysis
