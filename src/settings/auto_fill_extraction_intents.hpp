#pragma once
// The latest Auto Fill extraction state a settings write has announced for a
// listing, so that a concurrent clear of Auto Fill values can see that the user
// has just switched extraction on. Each change raises the listing's generation;
// a revert only applies while no later change has replaced the entry.
//
// Once its writes have settled (committed or reverted) an entry only repeats
// what the stored setting says, so when a new listing would take the map past
// kAutoFillExtractionIntentCapacity entries, every settled entry is forgotten
// first; a forgotten listing reads as never recorded. Entries of writes still
// in flight always stay.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/listing_id.hpp"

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

inline constexpr std::size_t kAutoFillExtractionIntentCapacity = 256;

// The listing id comes trimmed, as the settings command parsed it. Each record
// is settled once, by exactly one of the two calls after it.
AutoFillExtractionRevertToken record_listing_auto_fill_extraction(AppState& state, std::string_view listing_id,
                                                                  bool enabled);
// The write committed.
void settle_listing_auto_fill_extraction(AppState& state, const AutoFillExtractionRevertToken& token);
// The write failed.
void revert_listing_auto_fill_extraction(AppState& state, const AutoFillExtractionRevertToken& token);
// (0, none) for a listing never recorded.
AutoFillExtractionReading read_listing_auto_fill_extraction(AppState& state, const ListingId& listing_id);

}  // namespace kerbonix::db
