#pragma once
// An automatic selection names the stored score that allowed it: the request
// signature and the candidate key of a row of resolver_panel_score_snapshots,
// kept as "authorizing_score" in the selection's metadata. It counts only while
// that row belongs to the listing's active score cohort.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "sources/pipeline/source_records.hpp"

namespace kerbonix::sources::pipeline {

// The request signature of a listing's (?1) newest active score cohort: of the
// signatures whose rows still hold authority, the highest sequence, then the
// latest update, then the greatest signature. Every reader of the active cohort
// selects it this way, so they all agree on which cohort that is.
inline constexpr std::string_view kNewestActiveCohortSignatureSql =
    "SELECT cohort.request_signature FROM resolver_panel_score_snapshots AS cohort\n"
    "    WHERE cohort.listing_id = ?1 AND cohort.score_authority_active = 1\n"
    "    GROUP BY cohort.request_signature\n"
    "    ORDER BY MAX(cohort.request_sequence) DESC, MAX(cohort.updated_at) DESC, cohort.request_signature DESC\n"
    "    LIMIT 1";


struct AuthorizingScoreRef {
  std::string request_signature;  // trimmed, never empty
  std::string candidate_key;      // trimmed, never empty
  friend bool operator==(const AuthorizingScoreRef&, const AuthorizingScoreRef&) = default;
};

struct ActiveScoreCohort {
  std::optional<std::string> request_signature;
  std::set<std::string> candidate_keys;  // trimmed
};

// The newest active request of the listing: highest request sequence, then
// latest update, then greatest signature.
Result<ActiveScoreCohort> load_active_score_cohort(db::Connection& conn, std::string_view listing_id);

// None when absent, not two texts, or either blank.
std::optional<AuthorizingScoreRef> authorizing_score_reference(const SourceSelection& selection);

// Writes the reference into the metadata (metadata that is no object is
// replaced); false when the same reference was there.
bool stamp_authorizing_score_reference(const AuthorizingScoreRef& reference, SourceSelection& selection);

// An observed selection's assessment score with the stored score that allowed it.
struct ObservedSelectionScore {
  double assessment_score = 0;
  AuthorizingScoreRef reference;
  friend bool operator==(const ObservedSelectionScore&, const ObservedSelectionScore&) = default;
};

// Adds an observed selection that has a candidate id, a score within 0 to 100
// and a reference, under its candidate id trimmed and ASCII lower-cased; any
// other selection is passed over. A later call replaces the entry of the same
// key, so callers fold the listed selections first and the primary one last.
void collect_observed_selection_score(std::map<std::string, ObservedSelectionScore>& scores,
                                      const SourceSelection& selection);

bool matches_authorizing_score(const ActiveScoreCohort& cohort, const SourceSelection& selection);

// Removes the observed selections the cohort does not authorise (one without
// an origin is the user's and stays); true when the snapshot changed.
bool drop_selections_authorized_by_scores(SourceResultSnapshot& snapshot, const ActiveScoreCohort& cohort);

}  // namespace kerbonix::sources::pipeline
