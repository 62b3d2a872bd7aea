/*
 * Tracks, per listing, the extraction state that settings writes have announced, in a map on
 * AppState whose mutex is held around each access. A write records first and keeps the token, then
 * hands that token to settle or revert, either of which lowers the in-flight count. A reader gets
 * generation and state under one lock, so the two belong together.
 */
#include "settings/auto_fill_extraction_intents.hpp"

#include <limits>
#include <mutex>

#include "services/app_state.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix::db {

namespace {

// Stops at the maximum instead of wrapping to 0, the generation that a listing without an entry
// reads as.
std::uint64_t saturating_next(std::uint64_t value) {
  return value == std::numeric_limits<std::uint64_t>::max() ? value : value + 1;
}

// The caller holds the map's lock.
void settle(AutoFillExtractionIntents& intents, const std::string& listing_id) {
  auto it = intents.map.find(listing_id);
  // Present: the write being settled keeps its entry until now.
  if (it != intents.map.end() && it->second.writes_in_flight > 0) --it->second.writes_in_flight;
}

}  // namespace

AutoFillExtractionRevertToken record_listing_auto_fill_extraction(AppState& state, std::string_view listing_id,
                                                                  bool enabled) {
  std::string key(listing_id);
  auto& intents = *state.auto_fill_extraction_intents;
  std::lock_guard guard(intents.mutex);
  AutoFillExtractionRevertToken token{key, 1, std::nullopt};
  auto it = intents.map.find(key);
  if (it == intents.map.end()) {
    // Checked before the insert: with 256 entries present the settled ones go, but if all are in
    // flight the map grows to 257.
    if (intents.map.size() >= kAutoFillExtractionIntentCapacity) {
      std::erase_if(intents.map, [](const auto& entry) { return entry.second.writes_in_flight == 0; });
    }
    it = intents.map.emplace(key, AutoFillExtractionIntent{}).first;
  } else {
    token.generation = saturating_next(it->second.generation);
    token.previous_state = it->second.state;
  }
  it->second.generation = token.generation;
  it->second.state = enabled;
  ++it->second.writes_in_flight;
  return token;
}

void settle_listing_auto_fill_extraction(AppState& state, const AutoFillExtractionRevertToken& token) {
  auto& intents = *state.auto_fill_extraction_intents;
  std::lock_guard guard(intents.mutex);
  settle(intents, token.listing_id);
}

void revert_listing_auto_fill_extraction(AppState& state, const AutoFillExtractionRevertToken& token) {
  auto& intents = *state.auto_fill_extraction_intents;
  std::lock_guard guard(intents.mutex);
  settle(intents, token.listing_id);
  auto it = intents.map.find(token.listing_id);
  // A later record replaced the entry: its intent stands.
  if (it == intents.map.end() || it->second.generation != token.generation) return;
  // The restored state gets a new generation too, so a reader comparing generations notices the
  // revert. Undoing token 1 with no later record leaves generation 2; had a second record already
  // made it 2, the check above would have returned.
  it->second.generation = saturating_next(it->second.generation);
  it->second.state = token.previous_state;
}

AutoFillExtractionReading read_listing_auto_fill_extraction(AppState& state, const ListingId& listing_id) {
  const std::string_view key = listing_id.view();
  auto& intents = *state.auto_fill_extraction_intents;
  std::lock_guard guard(intents.mutex);
  auto it = intents.map.find(std::string(key));
  if (it == intents.map.end()) return {};
  return {it->second.generation, it->second.state};
}

}  // namespace kerbonix::db
