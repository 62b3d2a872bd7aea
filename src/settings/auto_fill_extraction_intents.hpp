#pragma once
// The latest Auto Fill extraction state a settings write has announced for a
// listing, so that a concurrent clear of Auto Fill values can see that the user
// has just switched extraction on. Each change raises the listing's generation;
// a revert only applies while no later change has replaced the entry.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kerbonix {
struct AppState;
}

namespace kerbonix::db {

struct AutoFillExtractionRevertToken {
  std::string listing_id;  // trimmed
  std::uint64_t generation = 0;
  std::optional<bool> previous_state;
};

struct AutoFillExtractionReading {
  std::uint64_t generation = 0;
  std::optional<bool> state;
};

// The listing id comes trimmed, as the settings command parsed it.
AutoFillExtractionRevertToken record_listing_auto_fill_extraction(AppState& state, std::string_view listing_id,
                                                                  bool enabled);
void revert_listing_auto_fill_extraction(AppState& state, const AutoFillExtractionRevertToken& token);
// (0, none) for a listing never recorded.
AutoFillExtractionReading read_listing_auto_fill_extraction(AppState& state, std::string_view listing_id);

}  // namespace kerbonix::db
