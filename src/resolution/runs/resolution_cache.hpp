#pragma once
// The latest resolution of each listing, kept while the listing's resolution
// inputs and the requested fields stay the same. At most 64 listings; a full
// cache drops the listing used least recently. Lives in the app's resolution
// state and is never written to disk.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/listing_id.hpp"
#include "core/bounded_cache.hpp"
#include "resolution/runs/resolved_fields.hpp"
#include "resolution/inputs/input_signatures.hpp"
#include "resolution/inputs/resolve_fields_options.hpp"

namespace kerbonix::resolution::runs {

inline constexpr std::size_t kResolutionCacheCapacity = 64;

// "title" and "description" as they are, any other key normalised.
std::string canonical_resolution_field_key(std::string_view key);

// assessed inputs, 0x01, authority, 0x01, "targets:", then the target keys
// normalised, blanks dropped, sorted, unique, joined by 0x00. The other options
// do not change what a resolution computes.
std::string resolution_cache_signature(const resolution::inputs::ResolutionInputSignatures& signatures,
                                       const resolution::inputs::ResolveFieldsOptions& options);

struct ResolutionCacheEntry {
  std::string timing_key;
  ResolutionTimings timings;
  std::optional<std::string> resolution_signature;
  SharedResolvedFields resolution;
};

class ResolutionCache {
 public:
  // The stored resolution when its signature matches and its fields, by
  // canonical key, are exactly the requested ones.
  std::optional<ResolutionRun> lookup(const ListingId& listing_id, std::string_view signature,
                                      const std::vector<std::string>& requested_keys) const;
  // An empty id is never stored.
  void store(const ListingId& listing_id, std::string signature, SharedResolvedFields resolution);
  void record_timings(const ListingId& listing_id, std::string_view timing_key, const ResolutionTimings& timings);
  // The timing half of an entry, when its key matches.
  std::optional<ResolutionTimings> timings_for(const ListingId& listing_id, std::string_view timing_key) const;

  std::size_t size() const;
  bool contains(const ListingId& listing_id) const;
  // Look-ups that found the listing's entry, and those that did not.
  std::uint64_t hits() const;
  std::uint64_t misses() const;

 private:
  mutable std::mutex lock_;
  mutable BoundedCache<ListingId, ResolutionCacheEntry> entries_{kResolutionCacheCapacity};
};

// A run answered from a stored resolution: no times, counts from its fields.
ResolutionRun cached_resolution_run(SharedResolvedFields resolution);

}  // namespace kerbonix::resolution::runs
