#pragma once
// The clear generations of stored panel scores: a clear raises them after its
// commit, and a scoring run compares them with the values it saw before it
// scored, so scores a clear made stale meanwhile are never stored. Only clears
// of listings that exist raise them.

#include <cstdint>
#include <string_view>

#include "core/listing_id.hpp"
#include "services/app_state.hpp"
#include "source_coordinator/source_scope.hpp"

namespace kerbonix::services {

// Raise the counter by one (saturating) and answer the new value. The listing
// id is trimmed.
std::uint64_t bump_listing_score_clear_generation(const AppState& state, const ListingId& listing_id);
std::uint64_t bump_source_score_clear_generation(const AppState& state, const ListingId& listing_id,
                                                 SourceId source);

// An absent key reads as 0.
std::uint64_t read_listing_score_clear_generation(const AppState& state, const ListingId& listing_id);
std::uint64_t read_source_score_clear_generation(const AppState& state, const ListingId& listing_id,
                                                 SourceId source);

}  // namespace kerbonix::services
