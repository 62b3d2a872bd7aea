#pragma once
// The one evaluation every change of a source's selections goes through:
// choosing a candidate, withdrawing selections, refreshing the score of an
// automatic selection, and attaching field evidence. It decides whether the
// change is admissible (automation needs a score of the listing's active
// cohort and never overrides the user), applies it to the snapshot when it is,
// and says what happened. Pure: no database, no events.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "source_coordinator/source_scope.hpp"
#include "sources/pipeline/authorizing_scores.hpp"
#include "sources/pipeline/source_records.hpp"
#include "sources/pipeline/source_responses.hpp"

namespace kerbonix::sources::pipeline {

// The threshold each source's automatic use must reach; `auto_use_active`
// when some source has auto use on (then only those sources are listed,
// otherwise all six).
struct SourceAutoUseThresholds {
  std::map<std::string, double> source_thresholds;
  bool auto_use_active = false;
};

// The listing's threshold for a source text (trimmed, lower-cased), 0 when
// absent, kept within 0..100.
double lookup_lowercase_weight(const std::map<std::string, double>& weights, std::string_view key);

// Auto use is on for the source text.
bool source_auto_use_allowed(const SourceAutoUseThresholds& thresholds, std::string_view source);

// One scored candidate of the active cohort.
struct ScoreCohortMember {
  std::optional<double> score;
  std::string request_signature;
  std::string candidate_key;
  std::vector<SourceResultPartition> persist_keys;
  std::vector<std::string> supporting_source_ids;  // family keys
  bool auto_usable = false;
  SourceId source = SourceId::kerboai;
};

struct SelectionAuthorityContext {
  std::vector<ScoreCohortMember> cohort_members;
  SourceAutoUseThresholds auto_use_thresholds;
  std::set<std::string> auto_use_families;
};

// No members, no thresholds, no families: nothing automatic is authorised.
SelectionAuthorityContext empty_selection_authority_context();

struct AuthorizingScore {
  AuthorizingScoreRef reference;
  std::vector<std::string> supporting_source_ids;
  double score = 0.0;
};

// The codes are fixed: callers map them to answers.
enum class SelectionUpdateStatus : std::uint8_t {
  applied = 0,
  missing_snapshot = 1,
  missing_candidate = 2,
  missing_evidence = 3,
  missing_selection = 4,
  invalid_assessment_score = 5,
  invalid_supporting_sources = 6,
  unchanged = 7,
};

struct SelectionUpdateEvaluation {
  std::optional<AuthorizingScore> authorizing_score;
  bool selection_changed = false;
  bool evidence_changed = false;
  SelectionUpdateStatus status = SelectionUpdateStatus::unchanged;
};

// Evaluates one update; the snapshot is replaced only when the answer is
// `applied`. Never fails: every refusal is a status.
SelectionUpdateEvaluation evaluate_source_selection_update(SourceResultSnapshot& snapshot, SourceId source,
                                                           const SourceResultSelectionUseOriginUpdate& update,
                                                           const SelectionAuthorityContext& context);

// Withdraws every selection that has a candidate id; true when one went.
bool clear_snapshot_selections(SourceResultSnapshot& snapshot, SourceId source,
                               const SelectionAuthorityContext& context);

// ---- snapshot helpers ----

enum class EvidenceMergeOutcome : std::uint8_t { invalid, unchanged, changed };

// Each result key once (trimmed, case kept): evidence, primary, listed, candidates.
std::vector<std::string> collect_snapshot_result_keys(const SourceResultSnapshot& snapshot);
// The known key a requested key stands for: equal ignoring case and blanks,
// else the one known key with the same result key under the first source
// whose rules tell them apart.
std::optional<std::string> resolve_snapshot_result_key(const SourceResultSnapshot& snapshot, std::string_view key);
bool has_result_field_evidence(const std::vector<SourceEvidenceCandidate>& evidence, std::string_view key);
EvidenceMergeOutcome merge_selection_evidence(std::vector<SourceEvidenceCandidate>& evidence,
                                              std::string_view source_text, std::string_view key,
                                              const SourceResultSelectionEvidenceUpdate& update);
void apply_selection_to_snapshot(SourceResultSnapshot& snapshot, std::string_view key,
                                 SourceSelectionUseOrigin origin, std::optional<double> assessment,
                                 const std::vector<std::string>& families);
// Removes the selections matching `key` (all without one) whose origin passes
// `origin` (any without one; a selection without origin passes manual only).
void remove_selections_matching(std::vector<SourceSelection>& selections, const std::optional<std::string>& key,
                                std::optional<SourceSelectionUseOrigin> origin);

}  // namespace kerbonix::sources::pipeline
