/*
 * Holds the outcome of a resolution apart from the figures about how it ran. The resolution is
 * reached through a shared pointer to const, so many holders can read one instance, while the
 * timings are a plain value that belongs to each run. Helpers keep the figures in range by
 * saturating sums and flooring negative spans at zero. The field table at the end exposes the
 * timings by name to the records code.
 */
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

#include "field_provenance/ranking.hpp"
#include "records/fields.hpp"

namespace kerbonix::resolution {

using field_provenance::RankedFieldCandidate;

// One requested field with its candidates. Code that needs the listing's field should use path,
// since key keeps the caller's spelling.
struct FieldResolution {
  std::string key;   // as requested
  std::string path;  // "title", "description" or "item_specifics.<key>"
  std::vector<RankedFieldCandidate> candidates;
  // A multi-valued field's candidates split at commas and ranked again.
  std::optional<std::vector<RankedFieldCandidate>> split_candidates;
};

// Treated as immutable once it is behind SharedResolvedFields; a change would need a new instance.
// Because fields can be left out, match them by key or path, not by their position in the request.
struct ResolvedListingFields {
  std::string listing_id;
  std::vector<FieldResolution> fields;  // request order; fields with nothing to resolve left out
};
using SharedResolvedFields = std::shared_ptr<const ResolvedListingFields>;

// Whole milliseconds; every sum saturates.
struct ResolutionTimings {
  std::uint64_t total = 0;
  std::uint64_t lock_wait = 0;
  std::uint64_t signature_load = 0;
  std::uint64_t settings_evidence_load = 0;
  std::uint64_t input_load = 0;
  std::uint64_t snapshot_check = 0;
  std::uint64_t field_inventory = 0;
  std::uint64_t candidate_build = 0;
  std::uint64_t candidate_assessment = 0;
  std::uint64_t resolve_projection = 0;
  std::uint64_t snapshot_save = 0;
  std::uint64_t provenance_projection = 0;
  std::uint64_t decision_overlay = 0;
  std::uint64_t provenance_save = 0;
  // This and the next two are plain counts, not milliseconds.
  std::uint64_t field_count = 0;
  std::uint64_t candidate_count = 0;
  std::uint64_t attempt_count = 0;
  bool snapshot_cache_hit = false;
  bool shared_with_provenance = false;
  bool provenance_completed = false;
  // Defaulted, so a new member takes part in the comparison without further edits.
  friend bool operator==(const ResolutionTimings&, const ResolutionTimings&) = default;
};

// Copying a run shares the resolution but duplicates the timings, so one caller can adjust its own
// figures without touching another's.
struct ResolutionRun {
  SharedResolvedFields resolution;
  ResolutionTimings timings;
};

// Subtracting from the maximum first keeps the test itself from wrapping: a at the maximum with b
// at 1 stays at the maximum.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Seconds × 1000 plus nanoseconds / 1e6, rounded down; negative spans give 0.
inline std::uint64_t whole_millis(std::chrono::steady_clock::duration elapsed) {
  // The cast truncates toward zero: 1,999,999 ns gives 1. The signed count must be tested before
  // the conversion, since -3 as an unsigned value would become enormous.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace kerbonix::resolution

namespace kerbonix::records {

// Unlike the comparison, this table does not follow the struct by itself: a new member must be
// listed here to be visible through kFields.
template <>
inline constexpr auto kFields<resolution::ResolutionTimings> = fields(
    "ResolutionTimings", field("total", &resolution::ResolutionTimings::total),
    field("lock_wait", &resolution::ResolutionTimings::lock_wait),
    field("signature_load", &resolution::ResolutionTimings::signature_load),
    field("settings_evidence_load", &resolution::ResolutionTimings::settings_evidence_load),
    field("input_load", &resolution::ResolutionTimings::input_load),
    field("snapshot_check", &resolution::ResolutionTimings::snapshot_check),
    field("field_inventory", &resolution::ResolutionTimings::field_inventory),
    field("candidate_build", &resolution::ResolutionTimings::candidate_build),
    field("candidate_assessment", &resolution::ResolutionTimings::candidate_assessment),
    field("resolve_projection", &resolution::ResolutionTimings::resolve_projection),
    field("snapshot_save", &resolution::ResolutionTimings::snapshot_save),
    field("provenance_projection", &resolution::ResolutionTimings::provenance_projection),
    field("decision_overlay", &resolution::ResolutionTimings::decision_overlay),
    field("provenance_save", &resolution::ResolutionTimings::provenance_save),
    field("field_count", &resolution::ResolutionTimings::field_count),
    field("candidate_count", &resolution::ResolutionTimings::candidate_count),
    field("attempt_count", &resolution::ResolutionTimings::attempt_count),
    field("snapshot_cache_hit", &resolution::ResolutionTimings::snapshot_cache_hit),
    field("shared_with_provenance", &resolution::ResolutionTimings::shared_with_provenance),
    field("provenance_completed", &resolution::ResolutionTimings::provenance_completed));

}  // namespace kerbonix::records
