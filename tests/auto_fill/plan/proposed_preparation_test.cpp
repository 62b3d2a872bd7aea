// The proposed Auto Fill preparation: the revision prediction and its
// comparison, the one-shot channel, the registry's supersede and eviction, the
// preparation task against a real database with a planner of the test's own,
// and the promotion that stores the prepared plan only when the commit matches.

#include <atomic>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "discogs_result_fixtures.hpp"
#include "auto_fill/plan/proposed_preparation.hpp"
#include "db/pool_statements.hpp"
#include "resolution/inputs/input_signatures.hpp"
#include "resolution/inputs/inputs_state.hpp"
#include "resolution/inputs/plan_snapshots.hpp"
#include "services/app_state.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/source_selection_helpers.hpp"
#include "support/fixture_sql.hpp"
#include "support/spin_wait.hpp"
#include "support/temp_app.hpp"

namespace kerbonix {
namespace {

using auto_fill::plan::ProposedAutoFillReadiness;
using auto_fill::plan::ProposedPreparationChannel;
using auto_fill::plan::ProposedPromotionOutcome;
using auto_fill::plan::ProposedSourceResult;
using auto_fill::plan::SourceRevisionState;
using sources::pipeline::SourceResultSelectionUseOriginUpdate;
using sources::pipeline::SourceSelectionUseOrigin;
using kerbonix::testing::TempApp;

// The largest 64-bit revision, used to show that a prediction stays at the limit where adding one
// would overflow a signed integer.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// ---- revision states ----

TEST(ProposedRevisions, EqualityIgnoresOrderButCountsEveryStateAndEveryCounter) {
  // The numbers after the source are the material, projection, authority and based-on revisions,
  // in that order. The single-counter cases below change one of them to 9 each.
  const SourceRevisionState a{"discogs", 1, 2, 3, 1};
  const SourceRevisionState b{"ebay", 4, 5, 0, 4};
  struct Case {
    const char* name;
    std::vector<SourceRevisionState> left;
    std::vector<SourceRevisionState> right;
    bool equal;
  };
  // The duplicate case is the subtle one: {a, a} and {a, b} have the same length and each state on
  // the left occurs on the right, so a plain containment test would call them equal. Each state
  // has to be matched as often as it occurs.
  const std::vector<Case> cases = {
      {"same order", {a, b}, {a, b}, true},
      {"other order", {b, a}, {a, b}, true},
      {"both empty", {}, {}, true},
      {"one missing", {a, b}, {a}, false},
      {"a duplicate is not the other state", {a, a}, {a, b}, false},
      {"source text", {{"Discogs", 1, 2, 3, 1}}, {a}, false},
      {"material", {{"discogs", 9, 2, 3, 1}}, {a}, false},
      {"projection", {{"discogs", 1, 9, 3, 1}}, {a}, false},
      {"authority", {{"discogs", 1, 2, 9, 1}}, {a}, false},
      {"based on", {{"discogs", 1, 2, 3, 9}}, {a}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(auto_fill::plan::source_revision_states_equal(c.left, c.right), c.equal) << c.name;
    // The swapped call catches a comparison that looks from one side only. With {a, b} against {a,
    // a}, for example, b has no partner.
    EXPECT_EQ(auto_fill::plan::source_revision_states_equal(c.right, c.left), c.equal) << c.name << " (swapped)";
  }
}

TEST(ProposedRevisions, APredictionRaisesWhatACommitRaisesAndSaturates) {
  struct Case {
    const char* name;
    SourceRevisionState stored;
    bool has_authority;
    bool changed;
    SourceRevisionState expected;
  };
  // In the second case, material 3 stays, projection goes from 7 to 8, authority from 2 to 3, and
  // based-on jumps from 1 to the material revision 3. Without a change the lagging 1 is left
  // alone. A counter already at kMax stays there while the others still move on.
  const std::vector<Case> cases = {
      {"unchanged keeps everything", {"s", 3, 7, 2, 1}, true, false, {"s", 3, 7, 2, 1}},
      {"a change raises projection and authority and catches up", {"s", 3, 7, 2, 1}, true, true, {"s", 3, 8, 3, 3}},
      {"a first authority starts at 1", {"s", 3, 7, 0, 3}, false, true, {"s", 3, 8, 1, 3}},
      {"no authority and no change stays 0", {"s", 3, 7, 0, 3}, false, false, {"s", 3, 7, 0, 3}},
      {"the largest authority revision stays", {"s", 3, 7, kMax, 3}, true, true, {"s", 3, 8, kMax, 3}},
      {"the largest projection revision stays", {"s", 3, kMax, 2, 3}, true, true, {"s", 3, kMax, 3, 3}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(auto_fill::plan::predict_source_revisions(c.stored, c.has_authority, c.changed), c.expected) << c.name;
  }
}

// ---- the request fingerprint ----

TEST(ProposedRequestFingerprint, IsTheCompactSortedFormWithEveryKeyAndKeepsTheUpdateOrder) {
  // One update with several optional fields set and one with nearly none show between them how
  // present and absent values are written.
  SourceResultSelectionUseOriginUpdate scored;
  scored.sourceId = "discogs";
  scored.resultId = "release:1";
  scored.useOrigin = SourceSelectionUseOrigin::manual;
  scored.assessmentScore = 80;
  scored.evidence = sources::pipeline::SourceResultSelectionEvidenceUpdate{{{"title", "One"}}, std::nullopt};
  SourceResultSelectionUseOriginUpdate bare;
  bare.sourceId = "ebay";
  bare.used = false;
  // Keys are sorted and unset fields are written as null, so equal updates give equal text. That
  // matters because a registered preparation is found by comparing this text. The score 80 comes
  // out as 80.0, so a change in number formatting would also change the fingerprint.
  EXPECT_EQ(sources::pipeline::canonical_selection_updates_json(std::vector{scored, bare}),
            R"([{"assessmentRefreshOnly":null,"assessmentScore":80.0,"clearScope":null,)"
            R"("evidence":{"evidenceRef":null,"fieldValues":{"title":"One"}},"expectedAuthorityRevision":null,)"
            R"("resultId":"release:1","sourceId":"discogs","supportingSourceIds":null,"useOrigin":"manual",)"
            R"("used":null},{"assessmentRefreshOnly":null,"assessmentScore":null,"clearScope":null,"evidence":null,)"
            R"("expectedAuthorityRevision":null,"resultId":null,"sourceId":"ebay","supportingSourceIds":null,)"
            R"("useOrigin":null,"used":false}])");
  EXPECT_NE(sources::pipeline::canonical_selection_updates_json(std::vector{bare, scored}),
            sources::pipeline::canonical_selection_updates_json(std::vector{scored, bare}))
      << "the same updates in another order are another request";
}

// ---- the one-shot channel ----

TEST(ProposedChannel, DeliversOnceAndTellsAnEarlyCloseFromOneWhileWaiting) {
  {
    ProposedPreparationChannel channel;
    // An error is a value like any other for the channel: it is delivered through receive, and the
    // states below tell it from a close without a value.
    EXPECT_TRUE(channel.send(fail("first")));
    EXPECT_FALSE(channel.send(fail("second"))) << "a second value must not replace the first";
    // Closing after a successful send must not lose the value that is still waiting to be
    // received.
    channel.close();
    auto got = channel.receive();
    ASSERT_EQ(got.state, ProposedPreparationChannel::ReceiveState::value);
    EXPECT_EQ(got.value->error(), "first");
  }
  {
    ProposedPreparationChannel channel;
    channel.close();
    // The channel was closed before anyone received, so the answer comes at once and has its own
    // state.
    EXPECT_EQ(channel.receive().state, ProposedPreparationChannel::ReceiveState::closed_before_receive);
    EXPECT_FALSE(channel.send(fail("late"))) << "nothing is sent into a closed channel";
  }
  {
    ProposedPreparationChannel channel;
    // The receiver runs on another thread, so the close may come before or during its wait. The
    // test therefore accepts either closed state and rejects just the value.
    auto waiting = std::async(std::launch::async, [&] { return channel.receive().state; });
    // The receiver may or may not be waiting yet; either way no value arrives.
    channel.close();
    // This get also proves that close wakes a waiting receiver; without the wake-up the test would
    // hang here.
    const auto state = waiting.get();
    EXPECT_NE(state, ProposedPreparationChannel::ReceiveState::value);
  }
  {
    ProposedPreparationChannel channel;
    // Once the receiver has gone, send reports false, so the sender learns that its result is not
    // wanted.
    channel.drop_receiver();
    EXPECT_FALSE(channel.send(fail("nobody listens")));
  }
}

// ---- against a real database ----


SourceResultSelectionUseOriginUpdate manual_use(const std::string& source, const std::string& result) {
  // The used flag stays unset, and the preparation treats that as a use. Tests that want a clear
  // set it to false themselves.
  SourceResultSelectionUseOriginUpdate update;
  update.sourceId = source;
  update.resultId = result;
  update.useOrigin = SourceSelectionUseOrigin::manual;
  return update;
}

// What the test's planners saw, and a gate that holds them until released.
struct PlannerProbe {
  // Guards calls, which the planner fills on the preparation's thread while the test may be
  // reading it.
  std::mutex mutex;
  std::vector<std::vector<ProposedSourceResult>> calls;
  // A default-constructed shared future is not valid, and the planner then skips the wait. A test
  // that wants to hold the planner assigns a gate before starting it.
  std::shared_future<void> gate;
  // Raised as the planner's last step before it returns, so a test that sees 1 knows the
  // signatures have been taken.
  std::atomic<int> finished{0};
};

// A planner that signs the proposals as the real one does and answers one field.
auto_fill::plan::ProposedPlanner signing_planner(std::shared_ptr<PlannerProbe> probe) {
  // The probe is captured by shared pointer because some tests pass a temporary one, and the task
  // may still use it after the test's own handle is gone.
  return [probe](AppState& state, const std::string& listing_id,
                 std::vector<ProposedSourceResult> proposals) -> Result<ProposedAutoFillReadiness> {
    {
      std::lock_guard guard(probe->mutex);
      // The call is recorded before the gate, which lets a test wait until the planner has been
      // reached while it is still held.
      probe->calls.push_back(proposals);
    }
    // The wait is outside the lock. Holding the mutex here would block the test when it reads
    // calls, and it would then never get to release the gate.
    if (probe->gate.valid()) probe->gate.wait();
    auto conn = TRY(state.db->acquire());
    ProposedAutoFillReadiness readiness;
    // The signatures are computed from the database with the proposals standing in, after any gate
    // has opened. The promotion can then compare them with what the listing holds by that time.
    readiness.signatures = TRY(resolution::inputs::compute_resolution_input_signatures(
        resolution::inputs::signature_hash_memo(state), *conn, listing_id, proposals));
    readiness.source_snapshot_hash = readiness.signatures.evidence_signature;
    resolution::inputs::ResolvedFieldEntry title;
    title.field_path = "title";
    title.current_value = "A record";
    readiness.resolved_fields.push_back(title);
    ++probe->finished;
    return readiness;
  };
}

// Gives each test one listing with a stored discogs result and the user's manual pick, and helpers
// that start preparations in the app's own registry. Tests either go through the registry and
// channel or call the preparation directly on their own thread.
class ProposedPreparation : public ::testing::Test {
 protected:
  void SetUp() override {
    exec("INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, "
         "services_json, created_at, updated_at) VALUES ('t-src', 'Records', '[]', '{}', '', '{}', "
         "'[\"kerboai\",\"discogs\",\"ebay\"]', 'x', 'x')");
    add_listing("l-1");
    // The stored pick is release:2 at authority revision 1. Using release:1 or release:3 therefore
    // asks for something new, while using release:2 again leaves the revisions as they are.
    add_discogs_with_manual_pick("l-1");
  }

  // Every task this test started has ended before the app goes.
  void TearDown() override {
    // receive blocks until the task has delivered or closed its channel. The channels are kept by
    // the test because a superseded, evicted or promoted preparation is no longer in the registry,
    // though its task may still be using the app.
    for (const auto& channel : channels_) (void)channel->receive();
  }

  void exec(const std::string& sql) { kerbonix::testing::exec_fixture_sql(*app.state().db, sql); }
  void add_listing(const std::string& id) {
    exec("INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json, "
         "created_at, updated_at) VALUES ('" + id + "', 't-src', 'draft', 'A record', '', 0, '', '{}', 'x', 'x')");
  }
  // Material, projection and based-on revisions are all stored as 1, so the authority is up to
  // date with the material. The tests' predictions count on from these values.
  void add_discogs_with_manual_pick(const std::string& listing, std::int64_t authority_revision = 1) {
    exec("INSERT INTO listing_source_results (listing_id, source_id, status, run_id, snapshot_json, updated_at, "
         "created_at, material_revision, projection_revision) VALUES ('" + listing + "', 'discogs', 'success', "
         "NULL, " + kerbonix::testing::sql_text_literal(kerbonix::testing::discogs_snapshot().dump()) +
         ", '2024-01-01T00:00:00+00:00', 'x', 1, 1)");
    const Json authority = kerbonix::testing::discogs_manual_pick_authority();
    exec("INSERT INTO listing_source_selection_authority (listing_id, source_id, authority_json, authority_revision, "
         "based_on_material_revision, created_at, updated_at) VALUES ('" + listing + "', 'discogs', " +
         kerbonix::testing::sql_text_literal(authority.dump()) + ", " + std::to_string(authority_revision) +
         ", 1, 'x', '2024-01-01T00:00:00+00:00')");
  }

  auto_fill::plan::SharedProposedPreparation start(const std::string& listing,
                                                  const std::vector<SourceResultSelectionUseOriginUpdate>& updates,
                                                  auto_fill::plan::ProposedPlanner planner) {
    // Starts through the public entry point, which gives back an id and not the entry. The entry
    // is then looked up with the fingerprint of the same updates, as the batch command would do.
    auto id = auto_fill::plan::start_proposed_auto_fill_preparation(app.app().runtime(), app.state(), ListingId::read(listing).value(), updates,
                                                                   std::move(planner));
    EXPECT_TRUE(id) << id.error();
    auto entry = find(*id, listing, sources::pipeline::canonical_selection_updates_json(updates));
    EXPECT_TRUE(entry) << "a new preparation is registered under its id";
    // Keeping the channel here is what makes TearDown wait for this task. A null entry is returned
    // to the caller, and the tests assert on it before using it.
    if (entry) channels_.push_back(entry->channel);
    return entry;
  }

  // The app's registered preparation under the id, as the batch command finds it.
  auto_fill::plan::SharedProposedPreparation find(std::string_view id, std::string_view listing,
                                                 std::string_view fingerprint) {
    return auto_fill::plan::find_proposed_auto_fill_preparation(app.state(), id, listing, fingerprint);
  }

  std::vector<SourceRevisionState> stored_revisions(const std::string& listing) {
    auto conn = app.state().db->acquire();
    EXPECT_TRUE(conn);
    // Reads the revisions in the form the commit hands to the promotion, so a test can pass them
    // on unchanged or alter one counter.
    auto revisions = sources::pipeline::read_listing_source_revisions(**conn, listing);
    EXPECT_TRUE(revisions);
    return revisions.value_or(std::vector<SourceRevisionState>{});
  }

  std::string current_signature_text(const std::string& listing) {
    // Signs the listing as it is stored now, without proposals, and gives the text form that a
    // promotion compares with the prepared one.
    auto signatures = resolution::inputs::load_resolution_input_signatures(resolution::inputs::signature_hash_memo(app.state()), *app.state().db, listing);
    EXPECT_TRUE(signatures) << signatures.error();
    return signatures ? resolution::inputs::plan_snapshot_signature_text(*signatures) : std::string();
  }

  std::int64_t snapshot_rows(const std::string& listing) {
    auto rows = db::pool_query(*app.state().db,
                               "SELECT COUNT(*) FROM listing_auto_fill_plan_snapshots WHERE listing_id = '" + listing +
                                   "'");
    EXPECT_TRUE(rows);
    // A failed query gives -1, which no count can equal, so a comparison with 0 cannot pass by
    // accident.
    return rows ? (*rows)[0].get_int(0) : -1;
  }

  TempApp app;
  // Declared after app and so destroyed before it.
  std::vector<std::shared_ptr<ProposedPreparationChannel>> channels_;
};

TEST_F(ProposedPreparation, FindNeedsTheSameListingAndRequestAndTrimsOnlyTheId) {
  const std::vector updates{manual_use("discogs", "release:1")};
  auto probe = std::make_shared<PlannerProbe>();
  auto entry = start("l-1", updates, signing_planner(probe));
  ASSERT_TRUE(entry);
  const std::string fingerprint = sources::pipeline::canonical_selection_updates_json(updates);
  struct Case {
    const char* name;
    std::string id;
    std::string listing;
    std::string fingerprint;
    bool found;
  };
  // The id is the only part that may carry blanks; the listing and the fingerprint have to match
  // exactly. The first two cases both find the entry, so a lookup does not take it out of the
  // registry.
  const std::vector<Case> cases = {
      {"exact", entry->id, "l-1", fingerprint, true},
      {"padded id", "  " + entry->id + "\t", "l-1", fingerprint, true},
      {"blank id", "  ", "l-1", fingerprint, false},
      {"other listing", entry->id, "l-2", fingerprint, false},
      {"padded listing", entry->id, " l-1", fingerprint, false},
      {"other request", entry->id, "l-1", sources::pipeline::canonical_selection_updates_json(
                                              std::vector{manual_use("discogs", "release:3")}),
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find(c.id, c.listing, c.fingerprint) != nullptr, c.found)
        << c.name;
  }
  EXPECT_EQ(entry->listing_id, "l-1");
  // The timestamp has to parse as RFC 3339 and carry the numeric UTC offset, the form of the
  // stored timestamps it is later compared with.
  EXPECT_TRUE(parse_timestamp_rfc3339(entry->operation_timestamp)) << entry->operation_timestamp;
  EXPECT_TRUE(entry->operation_timestamp.ends_with("+00:00")) << entry->operation_timestamp;
}

TEST_F(ProposedPreparation, ANewerRequestOfTheListingSupersedesAndStopsTheOlderOne) {
  // If an assertion ends the test early, destroying this promise makes the gate ready with a
  // broken promise. The held planner then goes on, and TearDown does not wait for it forever.
  std::promise<void> release;
  auto held = std::make_shared<PlannerProbe>();
  held->gate = release.get_future().share();
  auto first = start("l-1", {manual_use("discogs", "release:1")}, signing_planner(held));
  ASSERT_TRUE(first);
  // The second request must arrive while the first is inside its planner. Without this wait the
  // first task could be stopped before planning, and the late result would go untested.
  ASSERT_TRUE(kerbonix::testing::spin_until([&] {
    std::lock_guard guard(held->mutex);
    return held->calls.size() == 1;
  })) << "the first preparation reaches its planner";

  // The same listing with another result is a new request. It gets an ungated planner and can
  // finish while the first is still held.
  auto second = start("l-1", {manual_use("discogs", "release:3")}, signing_planner(std::make_shared<PlannerProbe>()));
  ASSERT_TRUE(second);
  // The older entry leaves the registry as soon as the newer one starts, although its planner has
  // not returned yet.
  EXPECT_FALSE(find(first->id, "l-1", first->request_fingerprint));
  // The gate opens after the supersede, so the first planner completes with a good result that has
  // to be thrown away.
  release.set_value();
  // The stopped task finished its planner but sends nothing.
  EXPECT_NE(first->channel->receive().state, ProposedPreparationChannel::ReceiveState::value);
  // The id is looked up first: the empty signature and revision list would match no commit, yet
  // the outcome is that the preparation is gone and not that something differs.
  EXPECT_EQ(auto_fill::plan::promote_proposed_auto_fill_plan(app.state(), "l-1", first->request_fingerprint, first->id,
                                                            "", {}),
            ProposedPromotionOutcome::preparation_gone);
  // The failed promotion of the first preparation must leave the second one registered.
  EXPECT_TRUE(find(second->id, "l-1", second->request_fingerprint));
  // So the first batch finds nothing to promote and leaves the plan to Auto Fill.
  EXPECT_FALSE(auto_fill::plan::schedule_proposed_auto_fill_promotion(app.app().runtime(), app.state(), "l-1",
                                                                     first->request_fingerprint, first->id, "", {}));
  // Here the fingerprint belongs to a live preparation but the batch carries no id, so nothing is
  // scheduled. A matching request alone does not pick up a preparation.
  EXPECT_FALSE(auto_fill::plan::schedule_proposed_auto_fill_promotion(app.app().runtime(), app.state(), "l-1",
                                                                     second->request_fingerprint, std::nullopt, "", {}));
}

TEST_F(ProposedPreparation, TheSeventeenthPreparationEvictsTheOldestOfOtherListings) {
  // Listings without stored results: each task fails at once, which the
  // registry does not mind.
  std::vector<auto_fill::plan::SharedProposedPreparation> entries;
  // The indices 0 to 16 make 17 starts. Each has a listing of its own, so none supersedes another
  // and just the limit of 16 can remove an entry.
  for (int i = 0; i <= 16; ++i) {
    entries.push_back(start("l-evict-" + std::to_string(i), {manual_use("discogs", "release:1")},
                            signing_planner(std::make_shared<PlannerProbe>())));
    ASSERT_TRUE(entries.back());
  }
  EXPECT_FALSE(find(entries[0]->id, entries[0]->listing_id, entries[0]->request_fingerprint))
      << "the earliest start is evicted";
  // A null stop handle means the registry has taken it to stop the task. The mutex is needed
  // because the task's side of the entry is shared between threads.
  auto stop_handle_taken = [](const auto& entry) {
    std::lock_guard guard(entry->task_mutex);
    return entry->task_stop == nullptr;
  };
  EXPECT_TRUE(stop_handle_taken(entries[0])) << "and its task told to stop";
  // The handle is still present even if the task has already failed for want of stored results, so
  // the check does not depend on how fast the tasks end.
  EXPECT_FALSE(stop_handle_taken(entries[16])) << "the newest keeps running";
  // Exactly one entry goes for the seventeenth start; the other sixteen, the newest included, can
  // still be found.
  for (int i = 1; i <= 16; ++i) {
    EXPECT_TRUE(find(entries[i]->id, entries[i]->listing_id, entries[i]->request_fingerprint))
        << "entry " << i << " stays";
  }
}

TEST_F(ProposedPreparation, EveryUseThatCannotBeProjectedFailsAndOtherUpdatesAreSkipped) {
  // Works on a copy and returns it, so calls can be nested: the clear with a stale authority below
  // combines two changes in one update.
  auto with = [](SourceResultSelectionUseOriginUpdate u, auto change) {
    change(u);
    return u;
  };
  auto not_used = [](auto& u) { u.used = false; };
  auto refresh_only = [](auto& u) { u.assessmentRefreshOnly = true; };
  // The stored authority revision is 1, so an expectation of 7 stands for a caller that saw
  // another state.
  auto expecting_7 = [](auto& u) { u.expectedAuthorityRevision = 7; };
  struct Case {
    const char* name;
    std::vector<SourceResultSelectionUseOriginUpdate> updates;
    std::string error;  // empty: the planner runs
  };
  // The pairs show that the checks belong to uses: an unknown source, missing results or a moved
  // authority fail a use, but the same update as a clear or a refresh is skipped. The first
  // message quotes the source with its blanks, so the input is reported untrimmed.
  const std::vector<Case> cases = {
      {"unparsable source used", {manual_use(" MySpace ", "x")}, "Unknown proposed source result ' MySpace '."},
      {"unparsable source not used", {with(manual_use(" MySpace ", "x"), not_used)}, ""},
      {"unparsable source refreshed", {with(manual_use("MySpace", "x"), refresh_only)}, ""},
      {"used source without results",
       {manual_use("ebay", "v1|5|0")},
       "ebay source results are no longer available for proposed Auto Fill preparation."},
      {"unused source without results", {with(manual_use("ebay", "v1|5|0"), not_used)}, ""},
      {"authority moved under a use",
       {with(manual_use("discogs", "release:1"), expecting_7)},
       "discogs source authority changed before proposed Auto Fill preparation."},
      {"authority moved under a clear",
       {with(with(manual_use("discogs", "release:1"), expecting_7), not_used)},
       ""},
      {"missing candidate",
       {manual_use("discogs", "release:9")},
       "discogs source selection could not be projected for Auto Fill preparation."},
  };
  const std::atomic<bool> running{false};
  for (const auto& c : cases) {
    auto probe = std::make_shared<PlannerProbe>();
    // Called directly, without registry or channel, so the result can be checked at once and the
    // stop flag is the test's own.
    auto result = auto_fill::plan::prepare_proposed_auto_fill_plan(
        app.state(), ListingId::trusted("l-1"), c.updates, "2030-01-01T00:00:00+00:00", signing_planner(probe), running);
    if (c.error.empty()) {
      // The streamed error is read only when the expectation fails, so a successful result is not
      // asked for an error it does not have.
      EXPECT_TRUE(result) << c.name << ": " << result.error();
      // A skipped update does not end the preparation: the planner still runs once, with an empty
      // list of proposals.
      ASSERT_EQ(probe->calls.size(), 1u) << c.name;
      EXPECT_TRUE(probe->calls[0].empty()) << c.name << ": nothing changed, so nothing stands in";
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
      EXPECT_TRUE(probe->calls.empty()) << c.name << ": no plan after a failure";
    }
  }
  auto probe = std::make_shared<PlannerProbe>();
  // The flag is set before the call and the update itself is valid, so the superseded error can
  // come from nothing but the stop check ahead of the planner.
  const std::atomic<bool> stopped{true};
  auto result = auto_fill::plan::prepare_proposed_auto_fill_plan(app.state(), ListingId::trusted("l-1"),
                                                                std::vector{manual_use("discogs", "release:1")},
                                                                "2030-01-01T00:00:00+00:00", signing_planner(probe),
                                                                stopped);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), auto_fill::plan::kPreparationSuperseded);
  EXPECT_TRUE(probe->calls.empty()) << "a stopped task does not plan";
}

TEST_F(ProposedPreparation, AChangedSourceIsProjectedWithThePredictedRevisionsAndTimeStamp) {
  struct Case {
    const char* name;
    std::string operation_timestamp;
    std::string written_at;
  };
  // The written time has to come after the stored 2024-01-01T00:00:00. The 2030 time does and is
  // kept with its fraction as given; the 2020 time does not, so the stored time plus one
  // nanosecond is used.
  const std::vector<Case> cases = {
      {"a later operation time is written as it is", "2030-01-01T00:00:00.5+00:00", "2030-01-01T00:00:00.5+00:00"},
      {"an earlier one moves the stored time on by a nanosecond", "2020-01-01T00:00:00+00:00",
       "2024-01-01T00:00:00.000000001+00:00"},
  };
  for (const auto& c : cases) {
    auto probe = std::make_shared<PlannerProbe>();
    const std::atomic<bool> running{false};
    auto result = auto_fill::plan::prepare_proposed_auto_fill_plan(
        app.state(), ListingId::trusted("l-1"), std::vector{manual_use("discogs", "release:1")}, c.operation_timestamp,
        signing_planner(probe), running);
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    ASSERT_EQ(probe->calls.size(), 1u);
    ASSERT_EQ(probe->calls[0].size(), 1u);
    // This is what the planner was handed in place of the stored row. Its fields have to match
    // what the commit will write, or the signature of the plan cannot match afterwards.
    const ProposedSourceResult& proposal = probe->calls[0][0];
    EXPECT_EQ(proposal.source_id, "discogs");
    EXPECT_EQ(proposal.updated_at, c.written_at) << c.name;
    // Selecting a result does not touch the material, so the base stays at the stored 1, while the
    // authority revision below is the stored 1 plus one.
    EXPECT_EQ(proposal.base_material_revision, 1);
    EXPECT_EQ(proposal.authority_revision, 2);
    EXPECT_EQ(proposal.based_on_material_revision, 1);
    ASSERT_TRUE(proposal.snapshot.selection);
    EXPECT_EQ(proposal.snapshot.selection->candidate_id, "release:1") << "the newly used result is the primary one";
    // The two selections are the stored pick release:2 and the new release:1. A manual use adds to
    // the user's picks and does not replace them.
    EXPECT_EQ(proposal.snapshot.selections.size(), 2u) << "the user's earlier pick stays";
    // From stored revisions of 1 throughout, a change gives material 1, projection 2, authority 2
    // and based-on 1. The promotion later compares this list with the committed one.
    EXPECT_EQ(result->predicted_revisions, (std::vector<SourceRevisionState>{{"discogs", 1, 2, 2, 1}}));
    // The signature text is taken from the signatures the planner returned, so the promotion
    // compares the commit with the very inputs the plan was computed on.
    EXPECT_EQ(result->input_signature,
              resolution::inputs::plan_snapshot_signature_text(result->readiness.signatures));
  }
}

TEST_F(ProposedPreparation, APromotionStoresThePlanOnlyWhenTheCommitMatchesThePrediction) {
  // Using the result the user already uses changes nothing, so the stored
  // state is the committed one and the prepared plan may be kept.
  const std::vector updates{manual_use("discogs", "release:2")};
  const auto stored = stored_revisions("l-1");
  const std::string signature = current_signature_text("l-1");
  auto changed = stored;
  // Raises the authority revision from 1 to 2, as if the commit had changed something this
  // preparation did not predict.
  changed[0].authority_revision += 1;

  struct Case {
    const char* name;
    std::vector<SourceRevisionState> committed;
    std::string committed_signature;
    ProposedPromotionOutcome outcome;
  };
  // The first case passes the right signature and the second the right revisions, so each failure
  // has a single cause. The matching case comes last and leaves the one row that is read back
  // after the loop.
  const std::vector<Case> cases = {
      {"other revisions", changed, signature, ProposedPromotionOutcome::revisions_differ},
      {"another fingerprint", stored, signature + "x", ProposedPromotionOutcome::signature_differs},
      {"the predicted commit", stored, signature, ProposedPromotionOutcome::promoted},
  };
  for (const auto& c : cases) {
    // Each case needs a preparation of its own, because a promotion uses up the entry whatever its
    // outcome.
    auto entry = start("l-1", updates, signing_planner(std::make_shared<PlannerProbe>()));
    ASSERT_TRUE(entry);
    const std::int64_t rows_before = snapshot_rows("l-1");
    // The test does not wait for the planner first. The promotion has to wait for the prepared
    // result itself before it can compare signatures or store the plan.
    EXPECT_EQ(auto_fill::plan::promote_proposed_auto_fill_plan(app.state(), "l-1", entry->request_fingerprint,
                                                              entry->id, c.committed_signature, c.committed),
              c.outcome)
        << c.name;
    EXPECT_FALSE(find(entry->id, "l-1", entry->request_fingerprint))
        << c.name << ": a promotion takes the preparation out of the registry";
    if (c.outcome != ProposedPromotionOutcome::promoted) {
      // Comparing with the count taken before the call keeps this check independent of the order
      // of the cases.
      EXPECT_EQ(snapshot_rows("l-1"), rows_before) << c.name << ": nothing stored";
    }
  }
  ASSERT_EQ(snapshot_rows("l-1"), 1);
  // The signatures are loaded again after the promotion, so freshness is judged against the
  // listing's present inputs and not against the text used for the comparison.
  auto current = resolution::inputs::load_resolution_input_signatures(resolution::inputs::signature_hash_memo(app.state()), *app.state().db, "l-1");
  ASSERT_TRUE(current);
  auto load = resolution::inputs::load_auto_fill_plan_snapshot(*app.state().db, "l-1", *current);
  ASSERT_TRUE(load);
  // The load can succeed without a fresh snapshot, and get_if is null then. That keeps a stored
  // but unusable row from passing the test.
  auto* fresh = std::get_if<resolution::inputs::PlanSnapshotFresh>(&*load);
  ASSERT_TRUE(fresh) << "the promoted snapshot is fresh for the listing's inputs";
  // The single title field is the one signing_planner answers, which shows that the prepared plan
  // was stored and not one resolved anew.
  ASSERT_EQ(fresh->fields.size(), 1u);
  EXPECT_EQ(fresh->fields[0].field_path, "title");
}

TEST_F(ProposedPreparation, InputsThatMoveAfterThePreparationMakeTheSaveRefuse) {
  const std::vector updates{manual_use("discogs", "release:2")};
  // The revisions and the signature are both taken before the title changes, so they agree with
  // the prediction when they are handed to the promotion below.
  const auto stored = stored_revisions("l-1");
  const std::string signature = current_signature_text("l-1");
  auto probe = std::make_shared<PlannerProbe>();
  auto entry = start("l-1", updates, signing_planner(probe));
  ASSERT_TRUE(entry);
  // The plan is ready; then the listing changes before the promotion saves it.
  ASSERT_TRUE(kerbonix::testing::spin_until([&] { return probe->finished.load() == 1; }));
  // The title belongs to the listing and not to a source result, so no source revision moves and
  // comparing revisions cannot notice the change.
  exec("UPDATE listings SET title = 'Another record' WHERE id = 'l-1'");
  // Both comparisons pass, since they use the values from before the update. The refusal comes
  // from the save, which sees that the listing's inputs no longer match the plan's signatures.
  EXPECT_EQ(auto_fill::plan::promote_proposed_auto_fill_plan(app.state(), "l-1", entry->request_fingerprint, entry->id,
                                                            signature, stored),
            ProposedPromotionOutcome::save_refused);
  EXPECT_EQ(snapshot_rows("l-1"), 0);
}

}  // namespace
}  // namespace kerbonix
