/*
 * Computes ahead of a commit the plan a selection batch should lead to, then stores it once the
 * commit proves the prediction right. Starting spawns a task and registers an entry; the task
 * projects the updates onto decoded snapshots, runs the planner and sends the outcome through the
 * entry's one-shot channel. A promotion finds the entry by id, listing and fingerprint, claims its
 * slot, waits on the channel and compares revisions and signature before saving. The task shares
 * only the channel and a stop flag with its entry, so removing an entry from the registry never
 * pulls state from under running work. Registry, slot, channel and stop flag each have their own
 * lock or atomic, and no two of these locks are held together here.
 */
#include "auto_fill/plan/proposed_preparation.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "auto_fill/plan/plan_state.hpp"
#include "common/uuid.hpp"
#include "core/utf8_text.hpp"
#include "platform/runtime.hpp"
#include "resolution/inputs/inputs_state.hpp"
#include "resolution/inputs/plan_snapshots.hpp"
#include "resolution/inputs/resolved_field_entry.hpp"
#include "services/app_state.hpp"
#include "settings/automation_setting_reads.hpp"
#include "settings/source_auto_use.hpp"
#include "settings/source_automation_gates.hpp"
#include "source_coordinator/source_scope.hpp"
#include "sources/pipeline/selection_evaluation.hpp"
#include "sources/pipeline/source_selection_helpers.hpp"
#include "services/not_found.hpp"

namespace kerbonix::auto_fill::plan {

namespace sp = sources::pipeline;

namespace {


// At the largest 64-bit value the number stays put, because signed overflow is undefined behaviour
// in C++.
std::int64_t saturating_increment(std::int64_t value, bool by_one) {
  if (!by_one) return value;
  return value == std::numeric_limits<std::int64_t>::max() ? value : value + 1;
}

// The three readers below fix what an absent field means: an update without `used` is a use, one
// without `assessmentRefreshOnly` is not refresh-only, and one without `useOrigin` is observed.
bool is_use(const SourceResultSelectionUseOriginUpdate& u) { return u.used.value_or(true); }
bool is_refresh_only(const SourceResultSelectionUseOriginUpdate& u) { return u.assessmentRefreshOnly.value_or(false); }
bool is_observed(const SourceResultSelectionUseOriginUpdate& u) {
  return u.useOrigin.value_or(sp::SourceSelectionUseOrigin::observed) == sp::SourceSelectionUseOrigin::observed;
}
// An update whose failure to project spoils the prediction; the others may be
// skipped, since the batch writes nothing for them either.
bool must_project(const SourceResultSelectionUseOriginUpdate& u) { return is_use(u) && !is_refresh_only(u); }

// Tells a removed preparation's task to stop; it then sends nothing.
void abort_preparation(const SharedProposedPreparation& entry) {
  // The flag is taken out under the lock and set after it. It is null when a promotion has already
  // released the entry, and then there is nothing to stop.
  std::shared_ptr<std::atomic<bool>> stop;
  {
    std::lock_guard guard(entry->task_mutex);
    stop = std::exchange(entry->task_stop, nullptr);
  }
  if (stop) stop->store(true);
}

}  // namespace

// ---- channel ----

bool ProposedPreparationChannel::send(ProposedPreparationResult result) {
  {
    std::lock_guard guard(mutex_);
    // A value still waiting is not overwritten, and a closed channel accepts nothing, so a false
    // answer means this result is gone.
    if (receiver_dropped_ || closed_ || value_) return false;
    value_ = std::move(result);
  }
  // Notifying after the lock is released spares the woken receiver from blocking on the mutex at
  // once.
  changed_.notify_all();
  return true;
}

// Closing leaves a value already sent in place. The task relies on this, since it closes right
// after sending and the receiver may only look later.
void ProposedPreparationChannel::close() {
  {
    std::lock_guard guard(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

void ProposedPreparationChannel::drop_receiver() {
  std::lock_guard guard(mutex_);
  receiver_dropped_ = true;
  // Frees a plan that was sent but not taken, instead of holding it as long as the channel lives.
  value_.reset();
}

ProposedPreparationChannel::Received ProposedPreparationChannel::receive() {
  std::unique_lock guard(mutex_);
  // The value is checked before the closed flag because both are set once a task has finished
  // normally; the other order would lose a good plan.
  if (value_) return {ReceiveState::value, std::exchange(value_, std::nullopt)};
  if (closed_) return {ReceiveState::closed_before_receive, std::nullopt};
  // The predicate covers spurious wakeups, and a send or close that lands before the wait begins.
  changed_.wait(guard, [&] { return value_.has_value() || closed_; });
  if (value_) return {ReceiveState::value, std::exchange(value_, std::nullopt)};
  return {ReceiveState::closed_while_waiting, std::nullopt};
}

// ---- revisions ----

bool source_revision_states_equal(std::span<const SourceRevisionState> a, std::span<const SourceRevisionState> b) {
  if (a.size() != b.size()) return false;
  // Sorting needs copies, since the spans are read-only. Sorted comparison also respects repeats:
  // A, A, B differs from A, B, B although both have three items.
  std::vector<SourceRevisionState> left(a.begin(), a.end());
  std::vector<SourceRevisionState> right(b.begin(), b.end());
  std::ranges::sort(left);
  std::ranges::sort(right);
  return left == right;
}

// With projection 4, authority 2, material 7 and based-on 5, a change gives projection 5,
// authority 3 and based-on 7, while material stays 7. Without an authority row the authority
// becomes 1 on a change and 0 otherwise, whatever `stored` holds.
SourceRevisionState predict_source_revisions(const SourceRevisionState& stored, bool has_authority_row, bool changed) {
  SourceRevisionState out = stored;
  out.projection_revision = saturating_increment(stored.projection_revision, changed);
  out.authority_revision =
      has_authority_row ? saturating_increment(stored.authority_revision, changed) : (changed ? 1 : 0);
  if (changed) out.based_on_material_revision = stored.material_revision;
  return out;
}

// ---- the preparation task ----

ProposedPreparationResult prepare_proposed_auto_fill_plan(AppState& state, const ListingId& listing_id,
                                                          std::span<const SourceResultSelectionUseOriginUpdate> updates,
                                                          const std::string& operation_timestamp,
                                                          const ProposedPlanner& planner,
                                                          const std::atomic<bool>& stop) {
  std::vector<SourceRevisionState> predicted;
  std::vector<ProposedSourceResultOverride> overrides;
  {
    auto conn = TRY(state.db->acquire());
    // Starts as the stored revisions of the whole listing; only sources that change are patched
    // below. The promotion compares the full list, so a commit that touches another source also
    // defeats the prediction.
    predicted = TRY(sp::read_listing_source_revisions(*conn, listing_id.view()));

    // Groups per source in the order of each source's first update.
    std::vector<SourceId> order;
    // The map iterates in id order, hence the separate `order` list: updates for B, A, B are
    // handled as B with two updates, then A. The pointers refer into `updates`, which outlives
    // this block.
    std::map<SourceId, std::vector<const SourceResultSelectionUseOriginUpdate*>> groups;
    for (const auto& u : updates) {
      // An unknown source fails the whole preparation only when the update has to project; a
      // refresh-only or non-use update is passed over.
      const auto source = parse_source_id(u.sourceId);
      if (!source) {
        if (!must_project(u)) continue;
        return fail("Unknown proposed source result '" + u.sourceId + "'.");
      }
      if (!groups.contains(*source)) order.push_back(*source);
      groups[*source].push_back(&u);
    }

    // The batch reads the cohort only when some update is an observed use, and
    // evaluates with an empty context otherwise; the prediction does the same.
    sp::SelectionAuthorityContext context = sp::empty_selection_authority_context();
    if (std::ranges::any_of(updates, [](const auto& u) { return is_observed(u) && is_use(u); })) {
      const auto availability = TRY(settings::query_listing_source_availability(*conn, listing_id.view()));
      const auto keys = settings::source_auto_use_setting_keys();
      const auto values = TRY(settings::query_automation_setting_values(*conn, listing_id.view(), keys));
      // A listing without an availability answer is scored with a default-constructed one rather
      // than failing.
      context = TRY(settings::load_selection_score_cohort(*conn, listing_id.view(),
                                                          availability.value_or(settings::SourceAvailability{}),
                                                          values));
    }

    for (SourceId source : order) {
      // Checked once per source, so a superseded task ends between sources instead of reading the
      // rest.
      if (stop.load()) return fail(std::string(kPreparationSuperseded));
      const std::string source_text(source_id_text(source));
      const auto& group = groups[source];
      auto row = TRY(sp::fetch_source_result_state(*conn, listing_id.view(), source));
      if (!row) {
        // One update that must project is enough to fail for a missing row; a group of purely
        // skippable updates just drops the source.
        if (std::ranges::any_of(group, [](const auto* u) { return must_project(*u); })) {
          return fail(source_text + " source results are no longer available for proposed Auto Fill preparation.");
        }
        continue;
      }
      sp::SourceResultSnapshot snapshot = TRY(sp::decode_state_snapshot(*row));
      // A row without an authority revision counts as 0, so an update that expects 0 matches it.
      const std::int64_t stored_authority = row->authority_revision.value_or(0);
      bool changed = false;
      // The updates of one source run in order against the same snapshot. Each expectation is
      // checked against the stored authority, not a running one: with 3 stored, two updates that
      // both expect 3 both pass.
      for (const auto* u : group) {
        if (u->expectedAuthorityRevision && *u->expectedAuthorityRevision != stored_authority) {
          if (must_project(*u)) {
            return fail(source_text + " source authority changed before proposed Auto Fill preparation.");
          }
          continue;
        }
        const auto evaluation = sp::evaluate_source_selection_update(snapshot, source, *u, context);
        // Statuses are told apart by enumerator order: anything before `unchanged` counts as a
        // failed projection, so reordering that enum changes what fails here. One applied update
        // is enough to mark the source changed.
        if (evaluation.status == sp::SelectionUpdateStatus::applied) {
          changed = true;
        } else if (evaluation.status < sp::SelectionUpdateStatus::unchanged && must_project(*u)) {
          return fail(source_text + " source selection could not be projected for Auto Fill preparation.");
        }
      }
      // An unchanged source keeps its stored row, which is what the commit
      // leaves of it too: the planner reads that row itself.
      if (!changed) continue;

      // This takes the snapshot before it is stamped and moved into the proposal, so the planner
      // sees the result of this step too.
      sp::promote_latest_claimed_selection(*state.source_coordinator, listing_id, source, snapshot);
      // The stamp is derived from both the operation's time and the row's present one, and the
      // same text goes into the snapshot and the proposal so that the two agree.
      const std::string written_at = sp::next_snapshot_updated_at(operation_timestamp, row->updated_at);
      snapshot.updated_at = written_at;

      // A row without a based-on revision is read as based on its current material revision.
      const SourceRevisionState stored{row->source_id, row->material_revision, row->projection_revision,
                                       stored_authority,
                                       row->based_on_material_revision.value_or(row->material_revision)};
      // Runs once per source, so three applied updates still raise its revisions by one. Unchanged
      // sources have already left the loop, hence the fixed `true`.
      const SourceRevisionState after = predict_source_revisions(stored, row->authority_revision.has_value(), true);
      // The material revision is left alone, as a selection change does not alter it in this
      // prediction.
      for (auto& entry : predicted) {
        if (entry.source_id != source_text) continue;
        entry.projection_revision = after.projection_revision;
        entry.authority_revision = after.authority_revision;
        entry.based_on_material_revision = after.based_on_material_revision;
      }
      ProposedSourceResultOverride proposal;
      proposal.source_id = source_text;
      proposal.snapshot = std::move(snapshot);
      proposal.updated_at = written_at;
      proposal.base_material_revision = row->material_revision;
      proposal.authority_revision = after.authority_revision;
      proposal.based_on_material_revision = after.based_on_material_revision;
      overrides.push_back(std::move(proposal));
    }
  }  // the connection goes back before planning

  // Last check before planning; the flag is not read again until the planner has returned.
  if (stop.load()) return fail(std::string(kPreparationSuperseded));
  ProposedAutoFillReadiness readiness = TRY(planner(state, listing_id.str(), std::move(overrides)));
  ProposedPreparedPlan plan;
  // The signature text must be built before the next line moves `readiness` away.
  plan.input_signature = resolution::inputs::plan_snapshot_signature_text(readiness.signatures);
  plan.readiness = std::move(readiness);
  plan.predicted_revisions = std::move(predicted);
  return plan;
}

// ---- registry ----

Result<std::string> start_proposed_auto_fill_preparation(platform::Runtime& runtime, AppState& state,
                                                         const ListingId& listing_id,
                                                         std::vector<SourceResultSelectionUseOriginUpdate> updates,
                                                         ProposedPlanner planner) {
  const std::string& id_of_listing = listing_id.str();
  // Refused before anything is spawned or registered, so a blank id cannot supersede another
  // preparation.
  if (id_of_listing.empty()) return fail(ErrorKind::not_found, std::string(services::kListingNotFound));

  auto entry = std::make_shared<ProposedAutoFillPreparation>();
  entry->id = common::new_uuid_v4();
  entry->listing_id = id_of_listing;
  // Must come before the task is spawned, because the updates are moved into it. A promotion has
  // to present the same text to find this entry.
  entry->request_fingerprint = sp::canonical_selection_updates_json(updates);
  entry->operation_timestamp = now_rfc3339();
  entry->started = now_steady();
  entry->channel = std::make_shared<ProposedPreparationChannel>();
  // Entry and task share ownership of the flag, so the entry can drop its pointer while the task
  // still reads it.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  entry->task_stop = stop;

  // The task may run before the entry is registered. That does no harm, as it holds its own copies
  // plus the channel and the flag, and never looks in the registry.
  runtime.spawn([state = AppState(state), listing = listing_id,
                                     updates = std::move(updates), timestamp = entry->operation_timestamp,
                                     planner = std::move(planner), channel = entry->channel, stop]() mutable {
    ProposedPreparationResult result =
        prepare_proposed_auto_fill_plan(state, listing, updates, timestamp, planner, *stop);
    // A stopped task sends nothing: its receiver reads "superseded".
    if (!stop->load()) (void)channel->send(std::move(result));
    // Closing happens whether or not a result was sent; without it a promotion waiting on a
    // stopped task would wait forever.
    channel->close();
  });

  // Removed entries are collected here and aborted after the registry lock is released, which
  // keeps the registry mutex and an entry's task mutex from nesting.
  std::vector<SharedProposedPreparation> removed;
  {
    auto& reg = auto_fill_plan_state(state).proposed_preparations;
    std::lock_guard guard(reg.mutex);
    for (auto it = reg.entries.begin(); it != reg.entries.end();) {
      if (it->second->listing_id == entry->listing_id) {
        removed.push_back(it->second);
        it = reg.entries.erase(it);
      } else {
        ++it;
      }
    }
    // Checked after the listing's own entries are gone, so a replacement evicts nobody. With 16
    // entries, one of them for this listing, 15 remain and the new one fits; with 16 for other
    // listings, the earliest started goes first.
    if (reg.entries.size() >= kProposedPreparationCapacity) {
      auto oldest = std::ranges::min_element(reg.entries, {}, [](const auto& kv) { return kv.second->started; });
      removed.push_back(oldest->second);
      reg.entries.erase(oldest);
    }
    reg.entries.emplace(entry->id, entry);
  }
  // A task that has already sent is unaffected by the flag; one still working stops at its next
  // check and closes its channel.
  for (const auto& old : removed) abort_preparation(old);
  return entry->id;
}

SharedProposedPreparation find_proposed_auto_fill_preparation(const AppState& state, std::string_view preparation_id,
                                                              std::string_view listing_id,
                                                              std::string_view request_fingerprint) {
  const std::string id(trim_unicode_whitespace(preparation_id));
  if (id.empty()) return nullptr;
  auto& reg = auto_fill_plan_state(state).proposed_preparations;
  std::lock_guard guard(reg.mutex);
  auto found = reg.entries.find(id);
  if (found == reg.entries.end()) return nullptr;
  // An id that exists but belongs to another listing or request answers exactly like an unknown
  // id.
  if (found->second->listing_id != listing_id || found->second->request_fingerprint != request_fingerprint) {
    return nullptr;
  }
  // The caller gets shared ownership, so the entry stays usable even if it is evicted right after
  // the lock is released.
  return found->second;
}

void release_proposed_auto_fill_preparation(const AppState& state, std::string_view preparation_id,
                                            const SharedProposedPreparation& entry) {
  {
    auto& reg = auto_fill_plan_state(state).proposed_preparations;
    std::lock_guard guard(reg.mutex);
    auto found = reg.entries.find(std::string(preparation_id));
    // Comparing the pointer as well as the id keeps a caller that holds an old entry from removing
    // another one. An entry already superseded is simply no longer found.
    if (found != reg.entries.end() && found->second == entry) reg.entries.erase(found);
  }
  std::lock_guard guard(entry->task_mutex);
  // The flag is dropped without being set, so an abort that comes later finds null and does
  // nothing.
  entry->task_stop.reset();
}

// ---- promotion ----

ProposedPromotionOutcome promote_proposed_auto_fill_plan(AppState& state, const std::string& listing_id,
                                                         const std::string& request_fingerprint,
                                                         const std::string& preparation_id,
                                                         const std::string& committed_input_signature,
                                                         const std::vector<SourceRevisionState>& committed_revisions) {
  // Holding the shared pointer keeps the channel and slot alive through the wait, even if a newer
  // preparation removes the entry meanwhile.
  const SharedProposedPreparation entry =
      find_proposed_auto_fill_preparation(state, preparation_id, listing_id, request_fingerprint);
  if (!entry) return ProposedPromotionOutcome::preparation_gone;
  {
    // The entry stays registered while a promotion waits, so a second promotion with the same id
    // can still find it; the slot turns that one away.
    std::lock_guard guard(entry->slot_mutex);
    if (entry->slot_taken) return ProposedPromotionOutcome::slot_taken;
    entry->slot_taken = true;
  }
  // Blocks until the task sends or closes, with no registry, slot or task lock held. The entry is
  // released only afterwards, so a newer preparation can still supersede it during the wait, which
  // then ends as `preparation_failed`.
  ProposedPreparationChannel::Received received = entry->channel->receive();
  entry->channel->drop_receiver();
  release_proposed_auto_fill_preparation(state, entry->id, entry);

  // Covers both a channel closed without a value and a value that carries an error.
  if (received.state != ProposedPreparationChannel::ReceiveState::value || !received.value ||
      !*received.value) {
    return ProposedPromotionOutcome::preparation_failed;
  }
  // The first dereference opens the optional, the second the result; both were checked just above.
  const ProposedPreparedPlan& plan = **received.value;
  // The signature alone would not do: the commit must also have left each source at the predicted
  // revisions.
  if (!source_revision_states_equal(plan.predicted_revisions, committed_revisions)) {
    return ProposedPromotionOutcome::revisions_differ;
  }
  if (plan.input_signature != committed_input_signature) return ProposedPromotionOutcome::signature_differs;
  auto saved = resolution::inputs::save_auto_fill_plan_snapshot(
      resolution::inputs::signature_hash_memo(state), *state.db, listing_id, plan.readiness.signatures,
      resolution::inputs::snapshot_fields_from_entries(plan.readiness.resolved_fields));
  return saved ? ProposedPromotionOutcome::promoted : ProposedPromotionOutcome::save_refused;
}

bool schedule_proposed_auto_fill_promotion(platform::Runtime& runtime, AppState& state, std::string_view listing_id,
                                           std::string_view request_fingerprint,
                                           const std::optional<std::string>& preparation_id,
                                           std::string committed_input_signature,
                                           std::vector<SourceRevisionState> committed_revisions) {
  if (!preparation_id) return false;
  // An early refusal that saves spawning a pointless task. The promotion looks the entry up again,
  // since it may vanish before the task runs.
  if (!find_proposed_auto_fill_preparation(state, *preparation_id, listing_id, request_fingerprint)) return false;
  // The views are copied into strings because the task can outlive the caller's buffers.
  runtime.spawn_follow_up("the stored Auto Fill plan of listing " + std::string(listing_id),
                          [state = AppState(state), listing = std::string(listing_id),
                           fingerprint = std::string(request_fingerprint), id = *preparation_id,
                           signature = std::move(committed_input_signature),
                           revisions = std::move(committed_revisions)]() mutable {
                            // Every ending is ordinary here: without a promotion the next plan builds its own.
                            (void)promote_proposed_auto_fill_plan(state, listing, fingerprint, id, signature,
                                                                  revisions);
                          });
  // True means only that a promotion was scheduled; its outcome is not reported back.
  return true;
}

}  // namespace kerbonix::auto_fill::plan
