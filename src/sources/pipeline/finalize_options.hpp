#pragma once
// What a source finalize does besides storing the result: which event row it
// writes, whether the listing's provenance is refreshed, which announcements go
// out after the commit, and whether the result is an explicit selection change.
// Built by value before the write transaction and read-only afterwards.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kerbonix::sources::pipeline {

struct SourceFinalizeOptions {
  // The finalize fails unless the pair's authority revision (0 without one) equals it.
  std::optional<std::int64_t> expected_authority_revision;
  std::string event_type = "finalized";
  bool record_event = true;
  bool refresh_provenance = true;
  bool announce_source_results = true;
  bool announce_listings = false;
  // The new selections replace the stored ones instead of being reconciled with them.
  bool selection_mutation = false;
  // Merge the new candidates into the stored ones of the same request.
  bool rekey_selections = false;
  // The ids of the results the seller applied by hand (in any form the
  // source's keys normalise): they stay the seller's even where the
  // automation had chosen the same result before.
  std::vector<std::string> seller_picks;
};

// Record the "finalized" event, refresh provenance, announce the source result.
inline SourceFinalizeOptions new_source_finalize_options() { return {}; }

// The same with the given event type, as an explicit selection change.
inline SourceFinalizeOptions new_source_finalize_options_with_event(std::string event_type) {
  SourceFinalizeOptions options;
  options.event_type = std::move(event_type);
  options.selection_mutation = true;
  return options;
}

// A selection change whose caller may skip the provenance refresh.
inline SourceFinalizeOptions new_finalized_source_operation(std::string event_type, bool without_provenance) {
  SourceFinalizeOptions options = new_source_finalize_options_with_event(std::move(event_type));
  if (without_provenance) options.refresh_provenance = false;
  return options;
}

}  // namespace kerbonix::sources::pipeline
