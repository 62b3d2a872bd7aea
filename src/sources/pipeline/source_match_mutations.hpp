#pragma once
// Helpers the apply and clear commands of every source share: the keys a
// clear covers, taking cleared selections out of a stored result, dropping
// automatic selections the active cohort no longer backs, the target of a
// use-origin change, and the command's reply.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/authorizing_scores.hpp"
#include "sources/pipeline/source_match_overrides.hpp"
#include "sources/pipeline/source_records.hpp"
#include "sources/pipeline/source_responses.hpp"

namespace kerbonix::sources::pipeline {

// Trimmed and fully lower-cased; none when empty.
std::optional<std::string> into_normalized_key(std::string_view text);

// The existing keys a request names (by their override key form); every
// existing key when the request names no usable key.
std::set<std::string> collect_candidate_key_set(SourceId source, std::span<const std::string> requested,
                                                const std::set<std::string>& existing);

// Adds each evidence entry's result id, trimmed and ASCII lower-cased.
void collect_evidence_result_ids(const std::vector<SourceEvidenceCandidate>& evidence, std::set<std::string>& ids);

// With stored material, overwrites `target` with its snapshot minus the
// selections whose key is cleared; a cleared primary gives way to the most
// recent remaining selection. Without stored material the target stays.
void remove_cleared_selections(SourceResultSnapshot& target, const SourceMatchClearTarget& state,
                               const std::set<std::string>& cleared_keys);

// Keeps the user's selections (an origin-less one counts as the user's) and
// the automation's that the cohort still authorises.
void retain_authorized_automatic_selections(std::vector<SourceSelection>& selections, const ActiveScoreCohort& cohort);

struct SelectionChangeTarget {
  std::string key;
  bool all_origins = true;  // otherwise the user's selections only
  friend bool operator==(const SelectionChangeTarget&, const SelectionChangeTarget&) = default;
};
std::vector<SelectionChangeTarget> selection_change_targets(SourceId source, const std::optional<std::string>& result_id,
                                                            bool skip, bool all_origins);

// The reply of an apply or clear command committed under `token`.
SourceMutationResponse build_mutation_response(const SourceAuthorityToken& token, const SourceResultRevisions& revisions,
                                               std::int64_t projection_revision, SourceFinalizeStatus status,
                                               Json projection);

}  // namespace kerbonix::sources::pipeline
