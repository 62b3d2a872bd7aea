#pragma once
// Preparing the Auto Fill plan of a selection batch before the batch commits.
//
// The batch command starts a preparation before it takes any lock: a task that
// applies the batch's updates to copies of the stored source results by the
// batch's own rules, predicts the revisions the commit will leave, and asks the
// planner for the plan of that state. After its commit the command schedules a
// promotion, which waits for the prepared plan and stores it as the listing's
// plan snapshot, only when the commit left exactly the predicted revisions and
// the same inputs fingerprint. The app's registry of at most 16 preparations
// (AutoFillPlanState) joins the two; a newer preparation of the same listing
// supersedes an older one, and a full registry evicts its oldest entry.
// Superseded and evicted tasks stop at their next step and send nothing.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/listing_id.hpp"
#include "auto_fill/plan/proposed_plan.hpp"
#include "core/clock.hpp"
#include "core/result.hpp"
#include "sources/pipeline/source_responses.hpp"
#include "sources/pipeline/source_result_store.hpp"

namespace kerbonix {
struct AppState;
}

namespace kerbonix::platform {
class Runtime;
}

namespace kerbonix::auto_fill::plan {

using sources::pipeline::SourceResultSelectionUseOriginUpdate;
using sources::pipeline::SourceRevisionState;

inline constexpr std::size_t kProposedPreparationCapacity = 16;

inline constexpr std::string_view kPreparationSuperseded =
    "Proposed Auto Fill preparation was superseded before completion.";
inline constexpr std::string_view kPreparationEndedWithoutResult =
    "Proposed Auto Fill preparation ended before producing a result.";

// A source whose updates were applied, as the preparation hands it to the
// planner: the projected snapshot, its time stamp, the stored material revision
// and the predicted authority and based-on revisions.
using ProposedSourceResultOverride = ProposedSourceResult;

// What a finished preparation sends.
struct ProposedPreparedPlan {
  ProposedAutoFillReadiness readiness;
  std::string input_signature;  // the stored-snapshot fingerprint text of `readiness.signatures`
  std::vector<SourceRevisionState> predicted_revisions;
};
using ProposedPreparationResult = Result<ProposedPreparedPlan>;

// A one-shot channel: the task sends at most once, or closes without sending;
// one receiver takes the value.
class ProposedPreparationChannel {
 public:
  // False, and the value dropped, when the receiver is gone or a value was sent.
  bool send(ProposedPreparationResult result);
  // The sender is done without a value; a waiting receiver wakes.
  void close();
  // The receiver gives up; later sends are dropped.
  void drop_receiver();

  enum class ReceiveState : std::uint8_t { value, closed_before_receive, closed_while_waiting };
  struct Received {
    ReceiveState state = ReceiveState::closed_before_receive;
    std::optional<ProposedPreparationResult> value;
  };
  // The sent value at once when there is one; otherwise waits for a value or
  // for the close.
  Received receive();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<ProposedPreparationResult> value_;
  bool closed_ = false;
  bool receiver_dropped_ = false;
};

// One registered preparation, shared by the registry, its starter and the
// promotion.
struct ProposedAutoFillPreparation {
  std::string id;
  std::string listing_id;           // trimmed
  std::string request_fingerprint;  // canonical text of the update list
  std::string operation_timestamp;  // RFC 3339, "+00:00"; the batch writes with it
  SteadyTime started;

  std::shared_ptr<ProposedPreparationChannel> channel;
  // Taken by the one promotion that uses the preparation.
  std::mutex slot_mutex;
  bool slot_taken = false;
  // The running task's stop flag; taken to abort it, dropped on release.
  std::mutex task_mutex;
  std::shared_ptr<std::atomic<bool>> task_stop;
};
using SharedProposedPreparation = std::shared_ptr<ProposedAutoFillPreparation>;

// The registered preparations by id: few entries, each looked up by id;
// insertion order is kept by the start instants, which eviction reads.
struct ProposedPreparationRegistry {
  std::mutex mutex;
  std::map<std::string, SharedProposedPreparation> entries;
};

// Starts the preparation task for the batch and registers it, superseding the
// listing's earlier ones and evicting the oldest entry when 16 would be
// exceeded; their tasks are told to stop. Answers the new id, or "Listing not
// found. Refresh the list." for a blank listing id. The task runs on `runtime`.
Result<std::string> start_proposed_auto_fill_preparation(platform::Runtime& runtime, AppState& state,
                                                         const ListingId& listing_id,
                                                         std::vector<SourceResultSelectionUseOriginUpdate> updates,
                                                         ProposedPlanner planner = default_proposed_planner());

// The entry under the trimmed id when its listing id and fingerprint are
// byte-equal to the given ones.
SharedProposedPreparation find_proposed_auto_fill_preparation(const AppState& state, std::string_view preparation_id,
                                                              std::string_view listing_id,
                                                              std::string_view request_fingerprint);

// Removes the registry entry under the id only when it is this very entry, and
// lets its task run on without a receiver.
void release_proposed_auto_fill_preparation(const AppState& state, std::string_view preparation_id,
                                            const SharedProposedPreparation& entry);

// The same revision states with the same multiplicities, in any order.
bool source_revision_states_equal(std::span<const SourceRevisionState> a, std::span<const SourceRevisionState> b);

// The revisions a commit leaves on a source: projection and authority one up
// when `changed` (the authority starting at 1 without a row), the based-on
// revision catching up with the material one; every addition saturates.
SourceRevisionState predict_source_revisions(const SourceRevisionState& stored, bool has_authority_row, bool changed);

// The preparation task's work, stopping before its next step once `stop` is
// set (then its answer is never sent). Each failure is one message.
ProposedPreparationResult prepare_proposed_auto_fill_plan(AppState& state, const ListingId& listing_id,
                                                          std::span<const SourceResultSelectionUseOriginUpdate> updates,
                                                          const std::string& operation_timestamp,
                                                          const ProposedPlanner& planner,
                                                          const std::atomic<bool>& stop);

// How a promotion ended.
enum class ProposedPromotionOutcome : std::uint8_t {
  preparation_gone,      // superseded, evicted or released before it looked
  slot_taken,            // another promotion took the result
  preparation_failed,    // the task answered a message, or ended without one
  revisions_differ,      // the commit left other revisions than predicted
  signature_differs,     // or another inputs fingerprint
  save_refused,          // the snapshot save failed or found the inputs moved
  promoted,
};

// Spawns the promotion when the preparation is registered for this listing and
// request, on `runtime`; false otherwise (never started, superseded, evicted,
// not matching).
bool schedule_proposed_auto_fill_promotion(platform::Runtime& runtime, AppState& state, std::string_view listing_id,
                                           std::string_view request_fingerprint,
                                           const std::optional<std::string>& preparation_id,
                                           std::string committed_input_signature,
                                           std::vector<SourceRevisionState> committed_revisions);

// The promotion task's work: waits for the prepared plan and stores it as the
// listing's plan snapshot when the commit matches the prediction.
ProposedPromotionOutcome promote_proposed_auto_fill_plan(AppState& state, const std::string& listing_id,
                                                         const std::string& request_fingerprint,
                                                         const std::string& preparation_id,
                                                         const std::string& committed_input_signature,
                                                         const std::vector<SourceRevisionState>& committed_revisions);

}  // namespace kerbonix::auto_fill::plan
