#pragma once
// What one resolution of a listing's fields produces: the ranked candidates of
// every requested field, built once and shared read-only by the cache and every
// caller, and where the time went.

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auto_fill/model/plan_timings.hpp"
#include "resolution/provenance/ranking.hpp"

namespace kerbonix::resolution::runs {

using resolution::provenance::RankedFieldCandidate;

struct FieldResolution {
  std::string key;   // as requested
  std::string path;  // "title", "description" or "item_specifics.<key>"
  std::vector<RankedFieldCandidate> candidates;
  // A multi-valued field's candidates split at commas and ranked again.
  std::optional<std::vector<RankedFieldCandidate>> split_candidates;
};

struct ResolvedListingFields {
  std::string listing_id;
  std::vector<FieldResolution> fields;  // request order; fields with nothing to resolve left out
};
using SharedResolvedFields = std::shared_ptr<const ResolvedListingFields>;

// Whole milliseconds; every sum saturates. An Auto Fill record, since the
// plan reports it and the projections below this layer fill it.
using ResolutionTimings = auto_fill::model::ResolutionTimings;

struct ResolutionRun {
  SharedResolvedFields resolution;
  ResolutionTimings timings;
};

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Seconds × 1000 plus nanoseconds / 1e6, rounded down; negative spans give 0.
inline std::uint64_t whole_millis(std::chrono::steady_clock::duration elapsed) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace kerbonix::resolution::runs
