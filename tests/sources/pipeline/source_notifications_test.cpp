// Announcements after a source finalize and the coalesced provenance refresh:
// what goes out at once, what waits for the refresh, the single retry of a
// failed emit, and how requests that arrive during a run merge into one rerun.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "services/events.hpp"
#include "services/app_state.hpp"
#include "sources/pipeline/listing_notifications.hpp"
#include "sources/pipeline/provenance_refresh.hpp"
#include "support/recording_app_handle.hpp"
#include "support/spin_wait.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::sources::pipeline {
namespace {

using testing::RecordedEvent;
using testing::RecordingAppHandle;
using testing::TempApp;

// Delegates to a recording handle; its emits fail while `failures_left` > 0.
class FailingEmitsAppHandle final : public platform::AppHandle {
 public:
  explicit FailingEmitsAppHandle(int failures) : failures_left(failures) {}
  Result<void> emit(std::string_view event, const Json& payload) override {
    // fetch_sub returns the value before the decrement. Starting from 1, the first emit sees 1 and
    // fails, the second sees 0 and is delivered. Later calls go below zero and keep being
    // delivered.
    if (failures_left.fetch_sub(1) > 0) return fail(std::string("window closed"));
    return inner.emit(event, payload);
  }
  // From here on the methods only forward, so emit is the one call that can fail.
  void message_dialog(platform::MessageKind k, std::string_view t, std::string_view m) override {
    inner.message_dialog(k, t, m);
  }
  bool ask_dialog(std::string_view t, std::string_view m) override { return inner.ask_dialog(t, m); }
  bool confirm_dialog(std::string_view t, std::string_view m) override { return inner.confirm_dialog(t, m); }
  std::vector<std::filesystem::path> open_dialog(const platform::FileDialogOptions& o) override {
    return inner.open_dialog(o);
  }
  std::optional<std::filesystem::path> save_dialog(const platform::FileDialogOptions& o) override {
    return inner.save_dialog(o);
  }
  Result<void> open_url(std::string_view url) override { return inner.open_url(url); }
  Result<void> open_path(const std::filesystem::path& p) override { return inner.open_path(p); }
  Result<void> reveal_path(const std::filesystem::path& p) override { return inner.reveal_path(p); }
  void exit(int code) override { inner.exit(code); }
  void restart() override { inner.restart(); }
  Result<std::filesystem::path> app_data_dir() const override { return inner.app_data_dir(); }
  std::filesystem::path resource_dir() const override { return inner.resource_dir(); }
  Result<std::filesystem::path> temp_dir() const override { return inner.temp_dir(); }
  platform::Runtime& runtime() const override { return inner.runtime(); }

  // Atomic because a test polls it while the queued retry may be emitting from another thread.
  std::atomic<int> failures_left;
  // Holds only the emits that got through, since a failed one returns before reaching it.
  RecordingAppHandle inner;
};

// Waits until no refresh of the listing is pending or announcing and no
// field-confidence refresh is left, so the app may end.
void settle(TempApp& app, const std::string& listing_id) {
  auto write_lock = db::listing_write_lock(*app.state().listing_write_locks, ListingId::read(listing_id).value());
  EXPECT_TRUE(testing::spin_until([&] {
    // The lock is only probed and given back at once. Failing to get it means that a writer or an
    // announcing task still holds it, so the next spin tries again.
    if (!write_lock->try_lock()) return false;
    write_lock->unlock();
    auto& provenance = source_pipeline_state(app.state()).provenance_refreshes;
    auto& confidence = *app.state().field_confidence_refreshes;
    // Both mutexes are taken together, which avoids a deadlock over their order and lets the two
    // conditions be judged at the same moment. The confidence check covers all listings, not just
    // this one.
    std::scoped_lock lock(provenance.mutex, confidence.mutex);
    return !provenance.entries.contains(listing_id) && confidence.reruns.empty();
  }));
}

// Keeps the recorded order, so comparing the result also checks which event went out first.
std::vector<std::string> names(const std::vector<RecordedEvent>& events) {
  std::vector<std::string> out;
  for (const auto& event : events) out.push_back(event.name);
  return out;
}

TEST(SourceFinalizeAnnouncements, WithoutRefreshBothGoOutAtOnceSourceResultsFirst) {
  RecordingAppHandle app;
  SourceFinalizeOptions options;
  options.refresh_provenance = false;
  options.announce_listings = true;
  notify_source_finalize_committed(app, ListingId::trusted("l-1"), SourceId::discogs, 4, options);
  auto events = app.events();
  ASSERT_EQ(names(events), (std::vector<std::string>{"source-results:changed", "listings:changed"}));
  // Key and value pairs in braces build a JSON object, while the flat list of strings in the next
  // check builds an array.
  EXPECT_EQ(events[0].payload, (Json{{"listing_id", "l-1"}, {"source_id", "discogs"}, {"projection_revision", 4}}));
  EXPECT_EQ(events[1].payload["domains"], (Json{"listing", "resolution", "decisions"}));
}

TEST(SourceFinalizeAnnouncements, BeforeTheStateExistsTheRefreshFormAnnouncesAtOnce) {
  RecordingAppHandle app;  // no managed state: nothing can be scheduled
  notify_source_finalize_committed(app, ListingId::trusted("l-1"), SourceId::ebay, 2, new_source_finalize_options());
  // The whole list is compared, so an additional listings:changed would fail the test too.
  EXPECT_EQ(names(app.events()), (std::vector<std::string>{"source-results:changed"}));
}

TEST(SourceFinalizeAnnouncements, AnEmitterThatFailsOnceIsRetriedOnceAndReported) {
  FailingEmitsAppHandle app(1);
  ::testing::internal::CaptureStderr();
  // The call reports success although its first emit failed, because the retry has been queued by
  // then.
  EXPECT_TRUE(notify_source_results_changed(app, ListingId::trusted("l-9"), SourceId::bestbuy, 3));
  // The retry runs apart from this call, so the test waits for its event before it ends the
  // capture and reads the log.
  ASSERT_TRUE(app.inner.wait_for_events(1));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("source finalize post-commit notification failed; retry queued for bestbuy l-9 "
                     "source-results:changed: window closed"),
            std::string::npos)
      << err;
  // The expected line says "retry queued"; "retry failed" would appear only if the second emit had
  // failed as well.
  EXPECT_EQ(err.find("retry failed"), std::string::npos) << err;
  auto events = app.inner.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload["projection_revision"], 3);
}

TEST(SourceFinalizeAnnouncements, ARetryThatFailsTooIsReportedAndDropped) {
  // Two failures use up the first emit and its retry. The handle lives on the heap so that the
  // test can destroy it before reading the captured output.
  auto app = std::make_unique<FailingEmitsAppHandle>(2);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(notify_listing_domains_changed(*app, ListingId::trusted("l-9"), SourceId::wikidata));
  // The counter reaches 0 inside the retry's emit, before the failure is reported, so this wait
  // alone does not guarantee that the log line is there.
  ASSERT_TRUE(testing::spin_until([&] { return app->failures_left.load() <= 0; }));
  // Must be read before the reset, which destroys the recording handle too.
  const bool recorded_nothing = app->inner.events().empty();
  app.reset();  // waits for the retry task to finish its line
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("source finalize post-commit notification retry failed for wikidata l-9 listings:changed: "
                     "window closed"),
            std::string::npos)
      << err;
  EXPECT_TRUE(recorded_nothing);
}

TEST(ProvenanceRefreshDomains, WhatARunAnnounces) {
  using D = ListingChangeDomain;
  // Packs domains into a mask with one bit per enumerator value, so order and repeats are lost.
  // That is why the last case asks for photos and listing but expects listing first.
  auto bits = [](std::vector<D> ds) {
    std::uint8_t b = 0;
    for (auto d : ds) b |= static_cast<std::uint8_t>(1u << static_cast<unsigned>(d));
    return b;
  };
  const std::optional<std::string> same = "{}", other = "{\"a\":1}", none;
  // In the rows below, provenance is announced when the written projection differs from the
  // previous one, and having no previous one counts as a difference. The fifth row shows that a
  // listing announcement leaves provenance out even though the text changed. In the sixth the run
  // failed, so of resolution, decisions and provenance only decisions remains.
  struct Case {
    std::vector<D> requested;
    bool ok;
    std::optional<std::string> previous, written;
    std::vector<D> announced;
  } cases[] = {
      {{D::Listing, D::Resolution, D::Decisions}, true, same, other, {D::Listing, D::Resolution, D::Decisions}},
      {{D::Provenance}, true, same, same, {}},
      {{D::Provenance}, true, same, other, {D::Provenance}},
      {{D::Provenance}, true, none, same, {D::Provenance}},
      {{D::Listing, D::Provenance}, true, same, other, {D::Listing}},
      {{D::Resolution, D::Decisions, D::Provenance}, false, same, none, {D::Decisions}},
      {{D::Photos, D::Listing}, true, none, none, {D::Listing, D::Photos}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(provenance_refresh_announced_domains(bits(c.requested), c.ok, c.previous, c.written), c.announced);
  }
}

// Holds every projection run until released, counting the runs.
struct GatedRunner {
  // Guards all the fields below, which the refresh task and the test thread both use.
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  // The highest run number allowed to finish, not a count of signals: release(2) lets runs 1 and 2
  // go, even if run 2 has not started yet.
  int released = 0;
  std::vector<bool> forces;

  Result<std::string> run(bool force) {
    std::unique_lock lock(mutex);
    forces.push_back(force);
    int me = ++started;
    // The test waiting for a start and the runs waiting for release share one condition variable,
    // so everyone is woken and rechecks their own condition.
    changed.notify_all();
    changed.wait(lock, [&] { return released >= me; });
    // The run number makes each result text different, so a rerun always counts as a changed
    // projection.
    return std::string("{\"run\":") + std::to_string(me) + "}";
  }
  // Has no timeout: if the expected run never starts, the test hangs here instead of failing.
  void wait_started(int n) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return started >= n; });
  }
  void release(int n) {
    std::lock_guard lock(mutex);
    released = n;
    changed.notify_all();
  }
};

class ProvenanceRefreshTask : public ::testing::Test {
 protected:
  void SetUp() override {
    // Replaces the real projection with the gated runner, so that a test decides when a run ends.
    // Only the force flag is passed on.
    app.state().ports->provenance_projection_runner = [this](AppState&, const ListingId&, bool force) {
      return runner.run(force);
    };
  }
  void TearDown() override {
    // Opens the gate for any run still to come. It has to precede settle, which would otherwise
    // wait for a run that is blocked in the runner.
    runner.release(1000);
    settle(app, "l-1");
    settle(app, "l-2");
  }
  GatedRunner runner;  // outlives the app, whose tasks may still be in a run
  // Members are destroyed in reverse order of declaration, so this must stay below the runner.
  TempApp app;
};

TEST_F(ProvenanceRefreshTask, RequestsDuringARunCostOneRerunAndOneAnnouncement) {
  auto& handle = app.app();
  // The id is given with blanks around it but must land on the same entry as the plain "l-1" used
  // below, or the requests would not merge.
  ASSERT_TRUE(schedule_listing_provenance_refresh(handle, ListingId::read(" l-1 ").value(), SourceNotice{"discogs", 3},
                                                  {ListingChangeDomain::Provenance}));
  // Ensures that the first run has begun, so the requests below arrive during it and cannot simply
  // join it.
  runner.wait_started(1);
  // Two finalizes of different sources and a forced field write while the first run works.
  schedule_listing_provenance_refresh(handle, ListingId::trusted("l-1"), SourceNotice{"discogs", 5}, {ListingChangeDomain::Provenance});
  schedule_listing_provenance_refresh(handle, app.state(), ListingId::trusted("l-1"),
                                      std::vector<SourceNotice>{{"ebay", 2}, {"discogs", 4}},
                                      {ListingChangeDomain::Resolution});
  // This is the only forced request. One is enough to force the merged rerun, hence the expected
  // flags false, true.
  schedule_listing_provenance_refresh(handle, app.state(), ListingId::trusted("l-1"), true, {ListingChangeDomain::Decisions});
  runner.release(1);
  // Once run 2 has started, all requests made so far are merged into it, and no third run may
  // follow.
  runner.wait_started(2);
  runner.release(2);
  ASSERT_TRUE(handle.wait_for_events_named("source-results:changed", 2));
  EXPECT_EQ(runner.started, 2);
  EXPECT_EQ(runner.forces, (std::vector<bool>{false, true}));

  auto listings = handle.events_named("listings:changed");
  // One event for two runs: the first run announces nothing because newer requests were waiting.
  // Its provenance request is carried over and joins resolution and decisions.
  ASSERT_EQ(listings.size(), 1u);
  // Only a run that changed the projection announces it.
  EXPECT_EQ(listings[0].payload["domains"], (Json{"resolution", "decisions", "provenance"}));
  std::map<std::string, std::int64_t> announced;
  for (const auto& e : handle.events_named("source-results:changed")) {
    EXPECT_EQ(e.payload["listing_id"], "l-1");
    announced[e.payload["source_id"].get<std::string>()] = e.payload["projection_revision"].get<std::int64_t>();
  }
  // The discogs notices came as 3, 5 and 4, and the highest revision wins, not the latest to
  // arrive. The ebay notice passes through with its 2.
  EXPECT_EQ(announced, (std::map<std::string, std::int64_t>{{"discogs", 5}, {"ebay", 2}}));
  auto& pending = source_pipeline_state(app.state()).provenance_refreshes;
  std::lock_guard lock(pending.mutex);
  // The entry is expected to be gone once the announcements are out, so a later request starts
  // afresh.
  EXPECT_FALSE(pending.entries.contains("l-1"));
}

TEST_F(ProvenanceRefreshTask, AWriterHoldingTheListingLockDelaysTheAnnouncementAndCausesARerun) {
  auto& handle = app.app();
  auto lock = db::listing_write_lock(*app.state().listing_write_locks, ListingId::trusted("l-2"));
  schedule_listing_provenance_refresh(handle, app.state(), ListingId::trusted("l-2"), false, {ListingChangeDomain::Listing});
  runner.wait_started(1);
  // Succeeds while run 1 is still held at the gate, so a run must not keep the listing's write
  // lock. If it did, this line would never return.
  lock->lock();
  runner.release(1);  // the run ends; the task now waits for the write lock
  // Waits until the task has lined up behind the test's lock. The photos request then arrives
  // after the run has ended but before its announcement, the narrow gap this test is about.
  ASSERT_TRUE(testing::spin_until([&] { return lock->queued() >= 2; }));
  schedule_listing_provenance_refresh(handle, app.state(), ListingId::trusted("l-2"), false, {ListingChangeDomain::Photos});
  lock->unlock();
  runner.wait_started(2);
  // Run 2 is held at the gate here, so nothing can be announced meanwhile and the check is not a
  // matter of timing.
  EXPECT_TRUE(handle.events_named("listings:changed").empty());
  runner.release(2);
  ASSERT_TRUE(handle.wait_for_events_named("listings:changed", 1));
  // The listing domain from the first request was kept for the rerun and goes out together with
  // photos.
  EXPECT_EQ(handle.events_named("listings:changed")[0].payload["domains"], (Json{"listing", "photos"}));
}

TEST(ProvenanceRefreshWithoutProjection, AnUnchangedProjectionAnnouncesOnlyTheSourceNotice) {
  // No gated runner is installed, so the app's own projection runs here.
  TempApp app;
  auto& handle = app.app();
  SourceFinalizeOptions options;  // refresh, source results, no listings
  notify_source_finalize_committed(handle, ListingId::trusted("l-3"), SourceId::wikipedia, 7, options);
  ASSERT_TRUE(handle.wait_for_events_named("source-results:changed", 1));
  ASSERT_TRUE(handle.wait_for_events_named("listing-field-confidence:changed", 1));
  // The absence check below means something only after all background work has ended; before that,
  // a late listings:changed could still slip past it.
  settle(app, "l-3");
  EXPECT_TRUE(handle.events_named("listings:changed").empty());
  EXPECT_EQ(handle.events_named("source-results:changed")[0].payload["projection_revision"], 7);
}

TEST(ProvenanceRefreshWithoutProjection, ABlankListingSchedulesAndAnnouncesNothing) {
  TempApp app;
  // A blank id is accepted and reported as success, so callers need not treat it as an error.
  EXPECT_TRUE(schedule_listing_provenance_refresh(app.app(), ListingId::read("  ").value(), SourceNotice{"ebay", 1},
                                                  {ListingChangeDomain::Listing}));
  settle(app, "  ");
  EXPECT_TRUE(app.app().events_named("source-results:changed").empty());
}

}  // namespace
}  // namespace kerbonix::sources::pipeline
