/*
 * Builds the JSON of a successful Discogs result with three releases, and separately the authority
 * that goes with a manual pick of release:2. The snapshot has no selection of its own, so a test
 * that wants a chosen release combines the two objects. Evidence in both comes from the same
 * helper, which keeps the picked release's entry equal to the one in the snapshot.
 */
#pragma once
// A listing's stored Discogs result for the proposed-preparation tests: three
// releases with their evidence, and the user's pick as a manual selection.

#include <string>

#include <nlohmann/json.hpp>

#include "core/json.hpp"

namespace kerbonix::testing {

inline Json discogs_evidence(const std::string& result_id, const std::string& title) {
  return Json{{"source_id", "discogs"}, {"source_family", "discogs"}, {"display_label", "Discogs"},
              {"result_id", result_id}, {"result_status", nullptr},   {"evidence_kind", "cached_result"},
              {"field_values", {{"title", title}}}, {"support_count", 1}, {"score", nullptr}, {"raw_ref", nullptr}};
}

// The braces around the one reason make a JSON array with a single string, the same list shape
// that the candidates' empty reasons have.
inline Json manual_selection(const std::string& id) {
  return Json{{"candidate_id", id}, {"score", nullptr}, {"reasons", {"User selected this source result."}},
              {"metadata", nullptr}, {"use_origin", "manual"}};
}

inline Json discogs_snapshot() {
  Json candidates = Json::array();
  for (const char* id : {"release:1", "release:2", "release:3"}) {
    candidates.push_back(Json{{"id", id}, {"label", id}, {"description", nullptr}, {"score", nullptr},
                              {"reasons", Json::array()}, {"payload", nullptr}});
  }
  return Json{{"status", "success"},
              {"summary", nullptr},
              {"notes", Json::array()},
              {"request_context", nullptr},
              {"candidates", candidates},
              {"evidence",
               {discogs_evidence("release:1", "One"), discogs_evidence("release:2", "Two"),
                discogs_evidence("release:3", "Three")}},
              {"selection", nullptr},
              {"selections", Json::array()},
              {"run_id", "run-1"},
              {"updated_at", "2024-01-01T00:00:00+00:00"}};
}

// The authority of a Discogs result whose release:2 the user chose.
inline Json discogs_manual_pick_authority() {
  // The id and the title "Two" have to match the snapshot's second evidence entry; a change on one
  // side needs the same change on the other.
  return Json{{"selection", manual_selection("release:2")},
              {"selections", {manual_selection("release:2")}},
              {"selected_evidence", {discogs_evidence("release:2", "Two")}}};
}

}  // namespace kerbonix::testing
