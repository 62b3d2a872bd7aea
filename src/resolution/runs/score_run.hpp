#pragma once
// Scoring the resolver panel's candidates for one listing, and keeping the
// scores as the listing's score cohort when asked. Work is saved three ways:
// a stored score of the same request and candidate content is reused (when no
// explanations are wanted), identical scoring already running in another
// request is joined, and candidates the gates block are never scored. Per
// listing the newest request wins: an older one, or one that a clear of the
// listing's scores overtook, answers "superseded" and stores nothing.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/listing_id.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "resolution/runs/score_cohort.hpp"
#include "resolution/runs/score_persist.hpp"
#include "resolution/scoring/panel_records.hpp"
#include "resolution/scoring/panel_scoring.hpp"
#include "resolution/scoring/tuning.hpp"
#include "services/app_state.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::resolution::runs {

struct ScoreCandidatesRequest {
  ListingId listing_id;
  std::vector<resolution::scoring::ResolverPanelCandidateInput> candidates;
  std::optional<resolution::scoring::ResolverTuningOverrides> tuning_overrides;
  std::optional<std::string> listing_title_hint;
  std::optional<resolution::scoring::ResolverPanelLocalInput> local_input;
  std::optional<resolution::scoring::ResolverPanelScoringListingValues> scoring_listing_values;
  std::optional<resolution::scoring::ResolverPanelScorePersistenceInput> score_persistence;
  bool include_assessments = false;
  bool include_explanation_payloads = true;
};

// The candidates to score, in order; one result per candidate, in the same order.
using PanelScorer = std::function<Result<std::vector<resolution::scoring::ResolverPanelCandidateScore>>(
    const std::vector<resolution::scoring::ResolverPanelCandidateInput>&)>;

// Seams for tests; every member may be left empty.
struct ScoreRunHooks {
  // Wraps the real scorer (given as the second argument).
  std::function<Result<std::vector<resolution::scoring::ResolverPanelCandidateScore>>(
      const std::vector<resolution::scoring::ResolverPanelCandidateInput>&, const PanelScorer&)>
      score;
  // After the work list was offered to the in-flight register: how many
  // candidates lead and how many follow another request's scoring.
  std::function<void(std::size_t leaders, std::size_t followers)> registered;
  // After all scores are in hand, before the listing write lock is taken.
  std::function<void()> before_persist;
  ScoreRequestRegistry* registry = nullptr;  // the app's register when null
};

// The candidate keys in first-seen order and what became of the ones not scored.
struct CandidateOutcomeTracker {
  std::vector<std::string> keys;
  std::map<std::string, ScoreCandidateState> states;

  void set(std::string_view key, ScoreCandidateStatus status, std::optional<ScoreCandidateStatusReason> reason);
  void mark_all_superseded();
};

CandidateOutcomeTracker build_candidate_outcome_tracker(
    const std::vector<resolution::scoring::ResolverPanelCandidateInput>& candidates);

// True when the request may go on: the listing has no newer request with other
// inputs. Records the request as the listing's latest (same signature: the
// higher sequence; another signature: only when not lower).
bool offer_latest_score_request(ScoreRequestRegistry& registry, std::string_view listing_key,
                                std::string_view request_signature, std::int64_t request_sequence);

// The local input without candidates of known sources the listing may not use;
// candidates of unknown sources stay.
resolution::scoring::ResolverPanelLocalInput restrict_local_input_to_available_sources(
    resolution::scoring::ResolverPanelLocalInput local_input, const settings::SourceAvailability& available);

// The whole command: the answer's JSON, or one message.
Result<Json> score_resolver_panel_candidates(platform::AppHandle& app, const AppState& state,
                                             const ScoreCandidatesRequest& request, const ScoreRunHooks& hooks = {});

}  // namespace kerbonix::resolution::runs
