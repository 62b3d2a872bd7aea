/*
 * Answers one scoring request for a listing: it narrows the candidates, reuses or computes their
 * scores, optionally stores them, and builds the JSON answer. Concurrent requests share work
 * through a register of slots, where one request leads the scoring of a key and the others wait
 * for its value. A request publishes everything it leads before it waits on anyone else, so two
 * requests that follow each other cannot block one another. Reasons for candidates without a score
 * collect in a tracker, which is merged with the scored entries when the answer is built. Clear
 * generations read early are compared again under the listing's write lock, so scores a clear
 * overtook are not stored.
 */
#include "resolution/runs/score_run.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "db/write_retry.hpp"
#include "resolution/provenance/confidence_assessment.hpp"
#include "resolution/runs/cohort_folds.hpp"
#include "resolution/runs/score_authority.hpp"
#include "resolution/runs/score_cohort_output.hpp"
#include "resolution/runs/score_context.hpp"
#include "resolution/runs/runs_state.hpp"
#include "resolution/runs/score_response.hpp"
#include "resolution/runs/score_signature.hpp"
#include "services/events.hpp"
#include "services/score_clear_generations.hpp"
#include "sources/pipeline/resolver_panel_result.hpp"

namespace kerbonix::resolution::runs {

using resolution::scoring::ResolverPanelCandidateInput;
using resolution::scoring::ResolverPanelCandidateScore;

// What one scoring publishes to every request waiting on the same work. A
// waiter that comes after publication still finds the value; a slot whose
// owner went away without publishing is closed, and its waiters score alone.
struct ScoreInflightSlot {
  // A slot leaves pending once, for either published or closed, and never changes again; value is
  // set only on the way to published.
  enum class State { pending, published, closed };
  std::mutex mutex;
  std::condition_variable changed;
  State state = State::pending;
  std::optional<ResolverPanelCandidateScore> value;

  // Does nothing once the slot is settled, so the first outcome stands and a waiter can't see the
  // value change.
  void publish(const ResolverPanelCandidateScore& score) {
    {
      std::lock_guard lock(mutex);
      if (state != State::pending) return;
      value = score;
      state = State::published;
    }
    // Notified after the inner block has released the mutex, so a woken waiter does not run
    // straight into a lock still held here.
    changed.notify_all();
  }
  // After a successful publish this returns at the state check, which lets the leader's destructor
  // call it unconditionally.
  void close() {
    {
      std::lock_guard lock(mutex);
      if (state != State::pending) return;
      state = State::closed;
    }
    changed.notify_all();
  }
  // None when the slot was closed without a value.
  std::optional<ResolverPanelCandidateScore> wait() {
    std::unique_lock lock(mutex);
    // The predicate covers both a spurious wake-up and a slot settled before the wait began, where
    // no further notification would come.
    changed.wait(lock, [&] { return state != State::pending; });
    // Copied while the lock is held, so each waiter gets its own value and the slot keeps one for
    // those still to come.
    return value;
  }
};

namespace {

constexpr std::string_view kListingNotFound = "Listing not found. Refresh the list.";
constexpr std::string_view kUnexpectedResultCount = "Resolver scoring returned an unexpected result count.";

std::string trimmed(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

// A leader's hold on its in-flight entry. Going away removes the entry (when it
// is still this registration's) and closes the slot unless it was published.
class InflightRegistration {
 public:
  // Expects the entry to be in the registry already, under the same key and registration number;
  // it only takes over the duty of removing it. The registry is held by reference and must outlive
  // this object.
  InflightRegistration(ScoreRequestRegistry& registry, ScoreInflightKey key, std::uint64_t registration,
                       std::shared_ptr<ScoreInflightSlot> slot)
      : registry_(registry), key_(std::move(key)), registration_(registration), slot_(std::move(slot)) {}
  // Not copyable, since the first copy destroyed would remove the entry and close the slot while
  // the other still meant to publish.
  InflightRegistration(const InflightRegistration&) = delete;
  InflightRegistration& operator=(const InflightRegistration&) = delete;
  // Runs on every way out, including an early error return that destroys the work list, so
  // followers are woken even when the leader's scoring failed. It takes inflight_mutex and must
  // not run while the same thread holds it.
  ~InflightRegistration() {
    {
      std::lock_guard lock(registry_.inflight_mutex);
      auto found = registry_.inflight.find(key_);
      // The number is compared as well as the key, so an entry registered later under the same key
      // is left alone.
      if (found != registry_.inflight.end() && found->second.registration == registration_) {
        registry_.inflight.erase(found);
      }
    }
    // Closed after the entry is gone and outside the registry lock: a new request can no longer
    // find this slot and starts a registration of its own instead of joining a dead one.
    slot_->close();
  }
  void publish(const ResolverPanelCandidateScore& score) { slot_->publish(score); }

 private:
  ScoreRequestRegistry& registry_;
  ScoreInflightKey key_;
  std::uint64_t registration_;
  std::shared_ptr<ScoreInflightSlot> slot_;
};

// One candidate to score: it either leads the scoring of its key or follows
// another request's (or an earlier candidate's) scoring of the same key.
struct WorkItem {
  // Position in the remaining candidates after filtering, not in the request's own list.
  std::size_t candidate_index = 0;
  // Registration sets exactly one of lead and follow. The lead is dropped again once its score is
  // published, so later steps go by result.
  std::unique_ptr<InflightRegistration> lead;
  std::shared_ptr<ScoreInflightSlot> follow;
  // Filled by the leader's batch, by the followed slot, or by the retry batch, whichever applies.
  std::optional<ResolverPanelCandidateScore> result;
};

// Makes the item a follower when the key is already being scored and its leader otherwise. The
// item must arrive without a lead, because replacing one would run a destructor that takes the
// mutex held here.
void register_work_item(ScoreRequestRegistry& registry, const ScoreInflightKey& key, WorkItem& item) {
  // Lookup and insertion share one lock; with two separate locks, two requests could both miss the
  // entry and both believe they lead.
  std::lock_guard lock(registry.inflight_mutex);
  if (auto found = registry.inflight.find(key); found != registry.inflight.end()) {
    item.follow = found->second.slot;
    return;
  }
  // fetch_add returns the old count, so a counter at 7 gives this registration number 8.
  const std::uint64_t registration = registry.registrations.fetch_add(1) + 1;
  auto slot = std::make_shared<ScoreInflightSlot>();
  registry.inflight.emplace(key, ScoreInflightEntry{registration, slot});
  item.lead = std::make_unique<InflightRegistration>(registry, key, registration, std::move(slot));
}

// One scored (or reused) candidate on its way into the answer.
struct ScoreEntry {
  // Points into the request's candidate list, which outlives the entries because the request is
  // held by reference for the whole call.
  const ResolverPanelCandidateInput* candidate = nullptr;
  std::string key;
  SourceId source = SourceId::kerboai;
  std::optional<resolution::scoring::ResolverPanelConfidenceResult> confidence;
  std::vector<resolution::scoring::CategoryFieldProjection> projections;
  std::vector<std::string> families;
};

// Reports a status for each distinct candidate key, in request order. Being among the entries wins
// over any recorded state; a key with neither is reported as blocked for missing comparable
// evidence. Entries removed later therefore need a state of their own to show the true reason.
Json outcome_json(const CandidateOutcomeTracker& tracker, const std::vector<ScoreEntry>& entries) {
  std::set<std::string> scored;
  // A set, so two candidates with the same key count as one scored candidate, in line with the
  // requested count, which is also taken from distinct keys.
  for (const auto& entry : entries) scored.insert(entry.key);
  ResolverPanelScoreOutcome outcome;
  outcome.requested_count = tracker.keys.size();
  outcome.scored_count = scored.size();
  for (const auto& key : tracker.keys) {
    ScoreCandidateStatusEntry status{key, ScoreCandidateStatus::blocked,
                                     ScoreCandidateStatusReason::comparable_evidence_missing};
    if (scored.contains(key)) {
      status.status = ScoreCandidateStatus::scored;
      // The initial reason belongs to the blocked default and must not be left on a scored
      // candidate.
      status.reason.reset();
    } else if (auto found = tracker.states.find(key); found != tracker.states.end()) {
      status.status = found->second.status;
      status.reason = found->second.reason;
    }
    outcome.candidates.push_back(std::move(status));
  }
  return score_outcome_to_json(outcome);
}

Result<Json> build_response(const CandidateOutcomeTracker& tracker, const std::vector<ScoreEntry>& entries,
                            const std::optional<std::string>& revision, bool include_assessments,
                            const std::optional<resolution::scoring::ResolverPanelScorePersistenceInput>& persistence) {
  // A borrowed pointer into the persistence input, null when there is no persistence or it names
  // no persist keys.
  const std::map<std::string, std::vector<std::string>>* persist_keys = nullptr;
  if (persistence && persistence->candidate_persist_keys) persist_keys = &*persistence->candidate_persist_keys;

  // One table serves all entries and goes into the envelope after the loop, so it has to be filled
  // by compacting each entry first.
  ExplanationPayloadTable table;
  Json entries_json = Json::array();
  for (const auto& entry : entries) {
    // Stays JSON null when the request did not ask for assessments.
    Json assessment(nullptr);
    if (include_assessments) {
      assessment = resolution::provenance::compute_field_confidence_assessment(*entry.candidate, entry.confidence,
                                                                         persist_keys);
    }
    CompactedConfidence compacted = TRY(compact_confidence_explanations(table, entry.confidence));
    ResolverPanelScoreEntry item;
    item.id = entry.candidate->id;
    item.confidence = std::move(compacted.confidence);
    // The signature is copied only when it is text; otherwise the item's field keeps its default.
    if (compacted.confidence_signature.is_string()) {
      item.confidence_signature = compacted.confidence_signature.get<std::string>();
    }
    for (const auto& projection : entry.projections) {
      item.field_projections.push_back(resolution::scoring::category_field_projection_to_json(projection));
    }
    item.assessment = std::move(assessment);
    item.comparison_source_family_ids = entry.families;
    entries_json.push_back(score_entry_to_json(item));
  }
  return score_response_envelope(std::move(entries_json), table, outcome_json(tracker, entries), revision);
}

// Stored scores of this request whose candidate content is unchanged and whose
// buckets are sound; anything else is scored again.
Result<std::unordered_map<std::string, resolution::scoring::ResolverPanelConfidenceResult>> load_reusable_scores(
    db::Pool& pool, const std::string& listing_key, const std::string& signature,
    const CandidateContentHashMap& hashes) {
  std::unordered_map<std::string, resolution::scoring::ResolverPanelConfidenceResult> stored;
  // With no candidates to look up, the answer is empty and no connection is taken from the pool.
  if (hashes.empty()) return stored;
  std::vector<std::string> keys;
  keys.reserve(hashes.size());
  for (const auto& [key, hash] : hashes) keys.push_back(key);
  // The map has no fixed order; sorting makes the bind order the same for the same set of keys.
  std::ranges::sort(keys);

  std::string sql =
      "SELECT candidate_key, candidate_content_hash, confidence_json FROM resolver_panel_score_snapshots "
      "WHERE listing_id = ?1 AND request_signature = ?2 AND candidate_key IN (";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) sql += ", ";
    // Parameters 1 and 2 are the listing and the signature, so key i takes number i + 3: two keys
    // give "?3, ?4". Only numbers go into the SQL text, and the keys themselves are bound below.
    sql += "?" + std::to_string(i + 3);
  }
  sql += ")";
  auto conn = TRY(pool.acquire());
  auto statement = TRY(conn->prepare(sql));
  TRY_VOID(statement.bind(1, listing_key));
  TRY_VOID(statement.bind(2, signature));
  int index = 3;
  // Must walk the keys in the order used for the placeholders and start at 3, the first number
  // after the fixed parameters.
  for (const auto& key : keys) TRY_VOID(statement.bind(index++, key));
  std::vector<StoredScoreRow> rows;
  while (TRY(statement.step())) {
    db::Row row = statement.row();
    rows.push_back(StoredScoreRow{row.get_text("candidate_key"), row.get_text("candidate_content_hash"),
                                  row.get_text("confidence_json")});
  }
  return collect_reusable_stored_scores(rows, hashes);
}

Result<std::vector<ResolverPanelCandidateScore>> score_batch(const PanelScorer& scorer,
                                                             const ScoreRunHooks& hooks,
                                                             const std::vector<ResolverPanelCandidateInput>& batch) {
  Result<std::vector<ResolverPanelCandidateScore>> scores =
      hooks.score ? hooks.score(batch, scorer) : scorer(batch);
  if (!scores) return scores;
  // Callers match scores to candidates by position, so a batch of 3 answered with 2 scores has to
  // fail here rather than be indexed past its end or paired wrongly.
  if (scores->size() != batch.size()) return fail(std::string(kUnexpectedResultCount));
  return scores;
}

}  // namespace

void CandidateOutcomeTracker::set(std::string_view key, ScoreCandidateStatus status,
                                  std::optional<ScoreCandidateStatusReason> reason) {
  // The tracker's keys are trimmed too, so a raw candidate id and an already trimmed key reach the
  // same state. Blank keys are dropped, and a later call for the same key replaces the earlier
  // reason.
  std::string trimmed_key = trimmed(key);
  if (trimmed_key.empty()) return;
  states.insert_or_assign(std::move(trimmed_key), ScoreCandidateState{status, reason});
}

void CandidateOutcomeTracker::mark_all_superseded() {
  // Also overwrites reasons recorded earlier, such as a disabled source: once the whole request is
  // superseded, that is the one status reported.
  for (const auto& key : keys) {
    states.insert_or_assign(key, ScoreCandidateState{ScoreCandidateStatus::superseded,
                                                     ScoreCandidateStatusReason::superseded});
  }
}

CandidateOutcomeTracker build_candidate_outcome_tracker(const std::vector<ResolverPanelCandidateInput>& candidates) {
  CandidateOutcomeTracker tracker;
  std::unordered_set<std::string> seen;
  for (const auto& candidate : candidates) {
    std::string key = trimmed(candidate.id);
    // Ids are compared after trimming, so " a ", "a" and "" leave the single key "a".
    if (key.empty() || !seen.insert(key).second) continue;
    tracker.keys.push_back(std::move(key));
  }
  return tracker;
}

bool offer_latest_score_request(ScoreRequestRegistry& registry, std::string_view listing_key,
                                std::string_view request_signature, std::int64_t request_sequence) {
  // Comparing and recording happen under one lock, so two requests arriving together are judged
  // one after the other.
  std::lock_guard lock(registry.latest_mutex);
  auto found = registry.latest.find(std::string(listing_key));
  if (found == registry.latest.end()) {
    registry.latest.emplace(std::string(listing_key),
                            LatestScoreRequest{std::string(request_signature), request_sequence});
    return true;
  }
  LatestScoreRequest& latest = found->second;
  if (latest.request_signature == request_signature) {
    // Example with signature A stored at sequence 5: A at 3 may go on and the stored number stays
    // 5; B at 4 is refused; B at 5 goes on and replaces A, since a tie favours the newcomer.
    latest.request_sequence = std::max(latest.request_sequence, request_sequence);
    return true;
  }
  if (latest.request_sequence > request_sequence) return false;
  latest = LatestScoreRequest{std::string(request_signature), request_sequence};
  return true;
}

resolution::scoring::ResolverPanelLocalInput restrict_local_input_to_available_sources(
    resolution::scoring::ResolverPanelLocalInput local_input, const settings::SourceAvailability& available) {
  // A source name that does not parse gives false here, which is what keeps candidates of unknown
  // sources.
  auto unavailable = [&](std::string_view source) {
    const auto id = parse_source_id(source);
    return id && !available.contains(*id);
  };
  if (local_input.source_panel_comparison_candidates) {
    // A list that loses all its candidates stays present but empty. The signature code tells that
    // apart from an absent list, so this must not reset it.
    std::erase_if(*local_input.source_panel_comparison_candidates,
                  [&](const auto& candidate) { return unavailable(candidate.source); });
  }
  for (auto& [field, entry] : local_input.field_provenance) {
    if (!entry.candidates) continue;
    std::erase_if(*entry.candidates, [&](const auto& candidate) { return unavailable(candidate.source); });
  }
  return local_input;
}

// Runs the numbered steps in order; several depend on it. Generations are read before the work
// they protect, the signature needs the restricted local input, and leaders publish before
// followers wait. Errors return as a message, while blocked or superseded candidates still give a
// normal answer through respond.
Result<Json> score_resolver_panel_candidates(platform::AppHandle& app, const AppState& state,
                                             const ScoreCandidatesRequest& request, const ScoreRunHooks& hooks) {
  ScoreRequestRegistry& registry =
      hooks.registry != nullptr ? *hooks.registry : resolution_runs_state(state).score_requests;
  const auto& persistence = request.score_persistence;
  const bool include_payloads = request.include_explanation_payloads;

  // 1. Prepare.
  const ListingId& listing_key = request.listing_id;
  CandidateOutcomeTracker tracker = build_candidate_outcome_tracker(request.candidates);
  std::vector<ScoreEntry> entries;
  // Captures by reference, so each call answers with the tracker and entries as they stand at that
  // moment.
  auto respond = [&](const std::optional<std::string>& revision) {
    return build_response(tracker, entries, revision, request.include_assessments, persistence);
  };
  std::uint64_t listing_start_generation = 0;
  // Read before the listing is loaded, so a clear that lands during loading or scoring shows as a
  // changed number in step 14.
  if (persistence) listing_start_generation = services::read_listing_score_clear_generation(state, listing_key);

  // 2. The listing as the panel sees it.
  auto loaded = TRY(load_resolver_panel_listing_context(*state.db, listing_key.view(), request.scoring_listing_values,
                                                        request.tuning_overrides));
  if (!loaded) return fail(std::string(kListingNotFound));
  const ResolverPanelListingContext& context = *loaded;

  // 3. Only sources the listing may use are scored.
  std::vector<const ResolverPanelCandidateInput*> remaining;
  // Keyed by the candidate's address, so two candidates with the same id keep their own sources.
  std::unordered_map<const ResolverPanelCandidateInput*, SourceId> source_of;
  for (const auto& candidate : request.candidates) {
    const auto source = parse_source_id(candidate.source);
    if (source && context.available_sources.contains(*source)) {
      remaining.push_back(&candidate);
      source_of.emplace(&candidate, *source);
    } else {
      tracker.set(candidate.id, ScoreCandidateStatus::blocked, ScoreCandidateStatusReason::source_disabled);
    }
  }
  // No signature exists at this point, so this answer carries no revision.
  if (remaining.empty()) return respond(std::nullopt);

  // 4. The clear generations each source starts from.
  CandidateSourceMap candidate_sources;
  std::set<SourceId> sources;
  for (const auto* candidate : remaining) {
    candidate_sources.insert_or_assign(trimmed(candidate->id), source_of.at(candidate));
    sources.insert(source_of.at(candidate));
  }
  std::map<SourceId, std::uint64_t> source_start_generations;
  for (SourceId source : sources) {
    // Noted before any scoring, as the value each source's scores are measured against in step 14.
    source_start_generations[source] = services::read_source_score_clear_generation(state, listing_key, source);
  }

  // 5. Automatic requests score only sources whose automatic scoring is on.
  const bool automatic =
      persistence && persistence->request_authority == resolution::scoring::ResolverPanelScoreRequestAuthority::automatic;
  // Stays empty for requests that are not automatic; the persistence batch receives it in that
  // form.
  std::optional<ScoreAuthoritySnapshot> gates;
  if (automatic) {
    {
      // The inner block gives the connection back before the rest of the request goes on to
      // signatures and scoring.
      auto conn = TRY(state.db->acquire());
      gates = TRY(load_score_authority_settings(*conn, listing_key, sources));
    }
    std::erase_if(remaining, [&](const ResolverPanelCandidateInput* candidate) {
      auto gate = gates->find(source_of.at(candidate));
      // A source without a gate row counts as switched off, just like one whose gate is disabled.
      if (gate != gates->end() && gate->second.enabled) return false;
      tracker.set(candidate->id, ScoreCandidateStatus::blocked, ScoreCandidateStatusReason::auto_score_disabled);
      return true;
    });
    if (remaining.empty()) return respond(std::nullopt);
  }

  // 6. The request's signature.
  std::optional<resolution::scoring::ResolverPanelLocalInput> local_input;
  if (request.local_input) {
    // Restricted before signing, so candidates from sources the listing may not use affect neither
    // the signature nor the scoring.
    local_input = restrict_local_input_to_available_sources(*request.local_input, context.available_sources);
  }
  std::optional<std::string> title_hint;
  if (request.listing_title_hint) {
    std::string hint = trimmed(*request.listing_title_hint);
    // A hint of nothing but whitespace becomes no hint, for the signature and for the scorer
    // alike.
    if (!hint.empty()) title_hint = std::move(hint);
  }
  const ScoreRequestSignature signature = compute_score_request_signature(
      score_signature_inputs(context, title_hint, local_input ? &*local_input : nullptr));
  const std::optional<std::string> revision = signature.request_signature;

  // 7. A newer request with other inputs wins.
  const std::int64_t sequence = persistence ? persistence->request_sequence.value_or(0) : 0;
  // Requests without persistence are neither checked nor recorded, so a mere preview can't
  // supersede a request that stores. A missing sequence counts as 0.
  if (persistence && !offer_latest_score_request(registry, listing_key.view(), signature.request_signature, sequence)) {
    tracker.mark_all_superseded();
    return respond(revision);
  }

  // 8. Content hashes.
  CandidateContentHashMap content_hashes;
  for (const auto* candidate : remaining) {
    // Keyed by trimmed id, the same key step 10 looks up, so at(key) finds a hash for every
    // remaining candidate.
    content_hashes.insert_or_assign(trimmed(candidate->id), compute_candidate_content_hash(*candidate));
  }

  // 9. Stored scores, when no explanations are wanted.
  std::unordered_map<std::string, resolution::scoring::ResolverPanelConfidenceResult> stored;
  // Requests that want explanation payloads skip the stored scores and have every remaining
  // candidate scored.
  if (!include_payloads) {
    stored = TRY(load_reusable_scores(*state.db, listing_key.str(), signature.request_signature, content_hashes));
  }

  // 10. The work list, joined to identical work in flight.
  std::vector<WorkItem> work;
  std::size_t leader_count = 0;
  for (std::size_t i = 0; i < remaining.size(); ++i) {
    const std::string key = trimmed(remaining[i]->id);
    if (stored.contains(key)) continue;
    WorkItem item;
    item.candidate_index = i;
    // The key holds everything that must agree before work is shared. The payload flag is part of
    // it, so a request wanting explanations does not join a scoring that runs without them.
    ScoreInflightKey inflight{listing_key.str(), signature.request_signature, key, content_hashes.at(key), include_payloads};
    // A duplicate candidate in this same request follows the earlier one's slot. That is no
    // deadlock, because step 11 publishes before step 12 waits.
    register_work_item(registry, inflight, item);
    if (item.lead) ++leader_count;
    work.push_back(std::move(item));
  }
  if (hooks.registered) hooks.registered(leader_count, work.size() - leader_count);

  // Borrows this function's locals by reference, so a hook may call it while it runs but must not
  // keep a copy for later.
  const PanelScorer scorer = [&](const std::vector<ResolverPanelCandidateInput>& batch)
      -> Result<std::vector<ResolverPanelCandidateScore>> {
    resolution::scoring::ResolverPanelScoringOptions options;
    options.title_hint = title_hint;
    options.local_input = local_input;
    options.excluded_title = context.auto_fill_title;
    options.category_aspects = context.category_aspects;
    options.requested_field_keys = context.template_field_keys;
    options.include_explanation_payloads = include_payloads;
    try {
      return resolution::scoring::run_resolver_panel_scoring(context.listing, context.tuning, batch, options);
    } catch (const std::exception& error) {
      // Turns an exception into an ordinary error result, so it reaches the caller as a message
      // like the other failures.
      return fail("Resolver scoring failed: " + std::string(error.what()));
    }
  };

  // 11. Leaders score together, then wake everyone waiting on their work.
  std::vector<ResolverPanelCandidateInput> leader_batch;
  for (const auto& item : work) {
    if (item.lead) leader_batch.push_back(*remaining[item.candidate_index]);
  }
  if (!leader_batch.empty()) {
    // On failure TRY returns at once; destroying the work list then closes every slot led here,
    // and the followers in other requests score for themselves.
    auto scores = TRY(score_batch(scorer, hooks, leader_batch));
    std::size_t next = 0;
    for (auto& item : work) {
      if (!item.lead) continue;
      // Batch and loop visit the leaders in the same order, so next pairs each score with its
      // item. With items lead, follow, lead, scores 0 and 1 go to items 0 and 2.
      item.result = std::move(scores[next++]);
      item.lead->publish(*item.result);
      // Takes the entry out of the register now instead of at the end of the request. Followers
      // keep the slot alive through their own shared pointer and still find the value.
      item.lead.reset();
    }
  }

  // 12. Followers take the published value; those whose leader failed score here.
  std::vector<WorkItem*> retry;
  for (auto& item : work) {
    if (!item.follow) continue;
    item.result = item.follow->wait();
    // No value means the leader went away without publishing.
    if (!item.result) retry.push_back(&item);
  }
  if (!retry.empty()) {
    // The retry is not registered again, so requests that lost the same leader each score for
    // themselves and none waits a second time.
    std::vector<ResolverPanelCandidateInput> retry_batch;
    for (const auto* item : retry) retry_batch.push_back(*remaining[item->candidate_index]);
    auto scores = TRY(score_batch(scorer, hooks, retry_batch));
    for (std::size_t i = 0; i < retry.size(); ++i) retry[i]->result = std::move(scores[i]);
  }

  // 13. Entries, each comparing at least two of the listing's source families.
  std::unordered_map<std::size_t, const WorkItem*> work_by_index;
  // Holds pointers into the work list, which must not grow or move after this.
  for (const auto& item : work) work_by_index.emplace(item.candidate_index, &item);
  const std::set<std::string> allowed_families = collect_available_source_families(context.available_sources);
  for (std::size_t i = 0; i < remaining.size(); ++i) {
    ScoreEntry entry;
    entry.candidate = remaining[i];
    entry.key = trimmed(remaining[i]->id);
    entry.source = source_of.at(remaining[i]);
    if (auto found = stored.find(entry.key); found != stored.end()) {
      // A stored score brings its confidence only; the entry's projections stay empty.
      entry.confidence = found->second;
    } else if (auto item = work_by_index.find(i); item != work_by_index.end() && item->second->result) {
      entry.confidence = item->second->result->result;
      entry.projections = item->second->result->projections;
    } else {
      continue;
    }
    auto families =
        collect_comparison_source_family_ids(source_id_text(entry.source), entry.confidence, allowed_families);
    // Applies to reused scores as well as fresh ones: without comparable families the candidate
    // leaves the answer's entries and is reported as blocked.
    if (!families) {
      tracker.set(entry.key, ScoreCandidateStatus::blocked, ScoreCandidateStatusReason::comparable_evidence_missing);
      continue;
    }
    entry.families = std::move(*families);
    entries.push_back(std::move(entry));
  }

  // 14. Keep the scores as the listing's cohort, unless a clear overtook them.
  if (persistence) {
    // Called before the lock is taken, so a hook can trigger a clear here and have the checks
    // below notice it.
    if (hooks.before_persist) hooks.before_persist();
    auto write_lock = db::listing_write_lock(*state.listing_write_locks, listing_key);
    // The generation checks and the write happen under one hold of this lock. The lock pointer is
    // declared before the guard and so outlives it.
    std::unique_lock listing_guard(*write_lock);

    std::erase_if(entries, [&](const ScoreEntry& entry) {
      // Compared per source, so clearing one source's scores drops only its entries and leaves the
      // others to be stored.
      if (services::read_source_score_clear_generation(state, listing_key, entry.source) ==
          source_start_generations.at(entry.source)) {
        return false;
      }
      tracker.set(entry.key, ScoreCandidateStatus::superseded, ScoreCandidateStatusReason::superseded);
      return true;
    });
    // A clear of the whole listing voids every entry, and this replaces whatever the per-source
    // pass has just recorded.
    if (services::read_listing_score_clear_generation(state, listing_key) != listing_start_generation) {
      entries.clear();
      tracker.mark_all_superseded();
    } else {
      std::vector<ScoredCandidate> scored;
      scored.reserve(entries.size());
      for (const auto& entry : entries) scored.push_back(ScoredCandidate{entry.key, entry.confidence, {}});
      ScorePersistenceBatch batch;
      batch.listing_key = listing_key;
      batch.signature = signature;
      const std::string request_key = persistence->request_key ? trimmed(*persistence->request_key) : "";
      // A missing or blank request key is passed on as empty text, not as the digest of empty
      // text.
      batch.request_key_hash = request_key.empty() ? std::string() : sha256_hex(request_key);
      batch.rows = TRY(build_score_snapshot_rows(scored, persistence->candidate_persist_keys, candidate_sources,
                                                 content_hashes));
      batch.request_sequence = sequence;
      // The gates and the availability this scoring started from travel with the batch, beside the
      // rows they led to.
      batch.expected_gates = gates;
      batch.expected_availability = context.available_sources;
      const auto written =
          TRY(db::run_write_with_retry([&] { return persist_score_snapshots(*state.db, registry, batch); }));
      // The write is done, so the lock is released before scheduling the refresh and trimming the
      // answer.
      listing_guard.unlock();
      if (written) {
        // A refresh that can't be scheduled is only logged; the scores are already written and the
        // request still answers with them.
        if (auto scheduled = services::schedule_field_confidence_refresh(app, listing_key); !scheduled) {
          log_warn("field confidence refresh of listing {} was not scheduled: {}", listing_key.str(), scheduled.error().message);
        }
        std::erase_if(entries, [&](const ScoreEntry& entry) {
          // Only keys reported as written stay in the answer; the rest are shown as superseded, so
          // the page is not given scores that were not kept.
          if (written->contains(entry.key)) return false;
          tracker.set(entry.key, ScoreCandidateStatus::superseded, ScoreCandidateStatusReason::superseded);
          return true;
        });
      }
    }
  }

  // 15. The answer.
  return respond(revision);
}

}  // namespace kerbonix::resolution::runs
