/*
 * Counts, per listing and per listing and source, how often stored scores were cleared. All
 * counters share the map of the AppState, and its mutex is held for a single access at a time.
 * Raising a listing's counter leaves its source counters alone, so a run that must notice both
 * kinds of clear has to read both.
 */
#include "services/score_clear_generations.hpp"

#include <limits>
#include <mutex>
#include <string>

namespace kerbonix::services {

namespace {

const std::string& listing_key(const ListingId& listing_id) { return listing_id.str(); }

// The zero byte keeps id and source apart, so "ab" with "c" and "a" with "bc" give different keys.
std::string source_key(const ListingId& listing_id, SourceId source) {
  std::string key = listing_key(listing_id);
  key.push_back('\0');
  key.append(source_id_text(source));
  return key;
}

std::uint64_t bump(ScoreClearGenerations& generations, std::string key) {
  std::lock_guard lock(generations.mutex);
  // A missing key starts at 0, so its first bump answers 1.
  std::uint64_t& value = generations.map[std::move(key)];
  // Wrapping to 0 would look like a counter that was never raised.
  if (value != std::numeric_limits<std::uint64_t>::max()) ++value;
  return value;
}

std::uint64_t read(ScoreClearGenerations& generations, const std::string& key) {
  std::lock_guard lock(generations.mutex);
  // Looking up with find keeps reads from adding entries.
  const auto it = generations.map.find(key);
  return it == generations.map.end() ? 0 : it->second;
}

}  // namespace

std::uint64_t bump_listing_score_clear_generation(const AppState& state, const ListingId& listing_id) {
  return bump(*state.score_clear_generations, listing_key(listing_id));
}

std::uint64_t bump_source_score_clear_generation(const AppState& state, const ListingId& listing_id,
                                                 SourceId source) {
  return bump(*state.score_clear_generations, source_key(listing_id, source));
}

std::uint64_t read_listing_score_clear_generation(const AppState& state, const ListingId& listing_id) {
  return read(*state.score_clear_generations, listing_key(listing_id));
}

std::uint64_t read_source_score_clear_generation(const AppState& state, const ListingId& listing_id,
                                                 SourceId source) {
  return read(*state.score_clear_generations, source_key(listing_id, source));
}

}  // namespace kerbonix::services
