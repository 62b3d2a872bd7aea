#pragma once
// Which candidates belong to the listing's newest cohort that still holds
// active scores: read-only, no lock.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/listing_id.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::resolution::runs {

// Every text trimmed, empty ones dropped; absent gives the empty set.
std::set<std::string> collect_trimmed_key_set(const std::optional<std::vector<std::string>>& texts);

// The keys a stored row is narrowed by; no keys at all means every row passes.
struct ScoreKeyFilter {
  std::set<std::string> candidate_keys;
  std::set<std::string> persist_keys;
  bool active() const { return !candidate_keys.empty() || !persist_keys.empty(); }
  bool passes(std::string_view candidate_key, const std::vector<std::string>& row_persist_keys) const;
};

// The JSON list's texts trimmed, blanks, repeats and non-texts dropped, first
// order kept; unreadable text gives none.
std::vector<std::string> parse_stored_persist_keys(std::string_view text);

// A list of {"requestSignature", "candidateKey", "persistKeys"} in stored
// order; [] for a blank listing id or when no active score is left.
Result<Json> list_score_cohort_members(db::Pool& pool, const ListingId& listing_id, const ScoreKeyFilter& filter);

}  // namespace kerbonix::resolution::runs
