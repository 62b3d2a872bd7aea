/*
 * Drives schedule_field_confidence_refresh through a recording app and checks how requests for one
 * listing are folded together. A request starts a task that asks the provider port for a table and
 * emits one event per run; a request that lands while that listing's task runs sets a flag in a
 * shared map, and the task then runs once more. HeldProvider blocks each computation until the
 * test lets it go, which fixes the overlap instead of leaving it to timing. The last tests cover a
 * call with no registered state and the flag logic by itself.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "services/app_state.hpp"
#include "services/events.hpp"
#include "support/recording_app_handle.hpp"

namespace kerbonix::services {
namespace {

using kerbonix::testing::RecordingAppHandle;
using namespace std::chrono_literals;

// Stands in for the confidence computation: records each call and holds it until
// the test lets one (or all) through.
class HeldProvider {
 public:
  Result<Json> compute(const std::string& listing_id) {
    std::unique_lock lock(mutex_);
    // Counted before the wait, so wait_entered() can see a computation that is still held.
    ++entered_[listing_id];
    ++total_entered_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_ || permits_ > 0; });
    // A permit is used up by one computation; once open, computations pass without taking any.
    if (!open_) --permits_;
    // Read after the wait, so fail_all() also reaches computations that are already held.
    if (failing_) return fail("no sources");
    return Json{{"listingId", listing_id}, {"run", entered_[listing_id]}};
  }
  bool wait_entered(int total, std::chrono::milliseconds timeout = 20s) {
    std::unique_lock lock(mutex_);
    // Counts computations of all listings together and gives false when the time runs out.
    return changed_.wait_for(lock, timeout, [&] { return total_entered_ >= total; });
  }
  void release_one() {
    std::lock_guard lock(mutex_);
    ++permits_;
    // Held computations and wait_entered() share this condition variable, so waking a single
    // waiter could pick the wrong one.
    changed_.notify_all();
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void fail_all() {
    std::lock_guard lock(mutex_);
    failing_ = true;
  }
  int entered(const std::string& id) {
    std::lock_guard lock(mutex_);
    return entered_[id];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, int> entered_;
  int total_entered_ = 0;
  int permits_ = 0;
  bool open_ = false;
  bool failing_ = false;
};

// A listing has an entry here for as long as its task is under way, whatever the value of its
// rerun flag.
bool is_pending(AppState& state, const std::string& id) {
  auto& pending = *state.field_confidence_refreshes;
  std::lock_guard lock(pending.mutex);
  return pending.reruns.contains(id);
}

class FieldConfidenceRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    state->ports->field_confidence_table_provider = [this](AppState&, const ListingId& id) {
      return provider.compute(id.str());
    };
    // Scheduling finds the state through the app, so without this call it would take the start-up
    // path and emit a null table.
    app.manage(state);
  }
  // Lets go of anything still held, for example after a failed assertion, so that no task blocks
  // while the app is torn down.
  void TearDown() override { provider.open(); }

  // Waits for the listing's last event; a task leaves the map before it emits
  // its last event, so by then the listing must be gone from it.
  void wait_done(const std::string& id, std::size_t events) {
    // The count covers the events of all listings, not just this id.
    ASSERT_TRUE(app.wait_for_events_named(kListingFieldConfidenceChangedEvent, events));
    ASSERT_FALSE(is_pending(*state, id));
  }

  HeldProvider provider;  // outlives the app, whose runtime may still run tasks
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  RecordingAppHandle app;
};

TEST_F(FieldConfidenceRefresh, RequestsDuringAComputationCauseExactlyOneMoreRun) {
  ASSERT_TRUE(schedule_field_confidence_refresh(app, ListingId::trusted("L-ten")));
  // The first run has to be under way before the ten requests, or they would not all fall inside
  // it.
  ASSERT_TRUE(provider.wait_entered(1));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(schedule_field_confidence_refresh(app, ListingId::trusted("L-ten")));
  provider.release_one();
  // The second run shows that the flag was seen; ten requests set the same flag, so one more run
  // serves them all.
  ASSERT_TRUE(provider.wait_entered(2));
  provider.release_one();
  wait_done("L-ten", 2);
  EXPECT_EQ(provider.entered("L-ten"), 2);

  auto events = app.events_named(kListingFieldConfidenceChangedEvent);
  ASSERT_EQ(events.size(), 2u);
  // Compares the dumped text, which fixes the key order as well as the values.
  EXPECT_EQ(events[0].payload.dump(), R"({"listing_id":"L-ten","table":{"listingId":"L-ten","run":1}})");
  EXPECT_EQ(events[1].payload["table"]["run"], 2);
}

TEST_F(FieldConfidenceRefresh, TwoQuickRequestsGiveTwoRunsAndALaterOneStartsAnewTask) {
  provider.open();
  // Whether the second request lands during the first run or after it, it
  // causes one more computation and one more event.
  ASSERT_TRUE(schedule_field_confidence_refresh(app, ListingId::trusted("L-two")));
  ASSERT_TRUE(schedule_field_confidence_refresh(app, ListingId::trusted("L-two")));
  wait_done("L-two", 2);
  EXPECT_EQ(provider.entered("L-two"), 2);

  // The listing has left the map by now, so this request cannot join an earlier task.
  ASSERT_TRUE(schedule_field_confidence_refresh(app, ListingId::trusted("L-two")));
  wait_done("L-two", 3);
  EXPECT_EQ(provider.entered("L-two"), 3);
  EXPECT_EQ(app.events().size(), 3u);
}

TEST_F(FieldConfidenceRefresh, DifferentListingsRunSideBySide) {
  ASSERT_TRUE(schedule_field_confidence_refresh(app, ListingId::trusted("L-a")));
  ASSERT_TRUE(schedule_field_confidence_refresh(app, ListingId::trusted("L-b")));
  // Both computations are under way at once before either is let go.
  ASSERT_TRUE(provider.wait_entered(2));
  EXPECT_EQ(provider.entered("L-a"), 1);
  EXPECT_EQ(provider.entered("L-b"), 1);
  provider.open();
  // Two events in total means one for each listing.
  wait_done("L-a", 2);
  wait_done("L-b", 2);
}

TEST_F(FieldConfidenceRefresh, IdIsTrimmedAndABlankIdDoesNothing) {
  provider.open();
  ASSERT_TRUE(schedule_field_confidence_refresh(app, ListingId::read(" \t ").value()));
  ASSERT_TRUE(schedule_field_confidence_refresh(app, ListingId::trusted("")));
  // The no-break space U+00A0 is trimmed like the ASCII blanks. Of the three requests this one
  // alone leads to an event.
  ASSERT_TRUE(schedule_field_confidence_refresh(app, ListingId::read("\u00a0 L-trim \n").value()));
  wait_done("L-trim", 1);
  EXPECT_EQ(provider.entered("L-trim"), 1);
  auto events = app.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload["listing_id"], "L-trim");
}

TEST_F(FieldConfidenceRefresh, FailedComputationStillEmitsWithANullTable) {
  provider.fail_all();
  provider.open();
  ASSERT_TRUE(schedule_field_confidence_refresh(app, ListingId::trusted("L-fail")));
  wait_done("L-fail", 1);
  EXPECT_EQ(app.events()[0].payload.dump(), R"({"listing_id":"L-fail","table":null})");
}

TEST_F(FieldConfidenceRefresh, ThrowingComputationDoesNotStrandTheListing) {
  // The exception must end up like a failed computation: if it escaped, the listing would stay in
  // the map and later requests would merely set its flag.
  state->ports->field_confidence_table_provider = [](AppState&, const ListingId&) -> Result<Json> {
    throw std::runtime_error("boom");
  };
  ASSERT_TRUE(schedule_field_confidence_refresh(app, ListingId::trusted("L-throw")));
  wait_done("L-throw", 1);
  EXPECT_TRUE(app.events()[0].payload["table"].is_null());
}

TEST_F(FieldConfidenceRefresh, WithoutAProviderTheTableIsNull) {
  state->ports->field_confidence_table_provider = {};
  ASSERT_TRUE(schedule_field_confidence_refresh(app, ListingId::trusted("L-none")));
  wait_done("L-none", 1);
  EXPECT_TRUE(app.events()[0].payload["table"].is_null());
}

TEST(FieldConfidenceRefreshBeforeStartUp, EmitsOnceWithANullTableAndStartsNoTask) {
  RecordingAppHandle app;
  // A state that would compute, but is not registered with the app yet.
  AppState unregistered;
  int calls = 0;
  unregistered.ports->field_confidence_table_provider = [&](AppState&, const ListingId&) -> Result<Json> {
    ++calls;
    return Json::object();
  };
  ASSERT_TRUE(schedule_field_confidence_refresh(app, ListingId::read(" L-early ").value()));
  // The event is emitted before the call returns.
  auto events = app.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload.dump(), R"({"listing_id":"L-early","table":null})");
  EXPECT_FALSE(is_pending(unregistered, "L-early"));

  // With no task in between, the emit error comes straight back to the caller.
  app.fail_emits("no window");
  auto r = schedule_field_confidence_refresh(app, ListingId::trusted("L-early"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no window");
  EXPECT_EQ(calls, 0);
}

// True means the task is finished and the entry is gone; false means a rerun was asked for. Entry
// "a" starts as true: the first call clears the flag and gives false, the second erases it and
// gives true. An id that is not in the map counts as finished.
TEST(FinishFieldConfidenceRefresh, RerunFlagDecides) {
  std::unordered_map<std::string, bool> pending{{"a", true}, {"b", false}};
  EXPECT_FALSE(finish_field_confidence_refresh(pending, "a"));
  EXPECT_EQ(pending.at("a"), false);
  EXPECT_TRUE(finish_field_confidence_refresh(pending, "a"));
  EXPECT_FALSE(pending.contains("a"));
  EXPECT_TRUE(finish_field_confidence_refresh(pending, "b"));
  EXPECT_TRUE(finish_field_confidence_refresh(pending, "missing"));
  EXPECT_TRUE(pending.empty());
}

}  // namespace
}  // namespace kerbonix::services
