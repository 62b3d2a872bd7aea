// Getting a prepared projection core: the core id and shard of a key, the
// resident registry, and the admission of builds (one per key, joins, 64
// admitted, 2 running), driven by a builder the test holds back and releases.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "auto_fill/plan/core_builds.hpp"
#include "auto_fill/inputs/records.hpp"

namespace kerbonix::auto_fill::plan {
namespace {

// Polls a condition that another thread makes true; fails the test instead of
// hanging when it never does.
template <class Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::shared_ptr<const ResidentProjectionCore> resident_core(std::string key, std::string core_id) {
  auto core = std::make_shared<auto_fill::inputs::AutoFillPreparedProjectionCore>();
  core->core_id = std::move(core_id);
  auto resident = std::make_shared<ResidentProjectionCore>();
  resident->key = std::move(key);
  resident->core = std::move(core);
  return resident;
}

// A builder whose calls wait until the test opens them, key by key or all at
// once; it counts calls and how many ran at the same time. A call nobody opens
// goes on after a while, so a failing test ends instead of hanging.
class HeldBuilder {
 public:
  ProjectionCoreBuilder builder() {
    return [this](std::string_view core_id, std::string_view key,
                  const ProjectionCoreBuildInputs&) -> Result<BuiltProjectionCore> {
      std::unique_lock lock(mutex_);
      ++calls_[std::string(key)];
      ++running_;
      max_running_ = std::max(max_running_, running_);
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(30),
                        [&] { return open_all_ || open_.contains(std::string(key)); });
      --running_;
      if (failing_.contains(std::string(key))) {
        failing_.erase(std::string(key));
        return fail(std::string("the step builder gave up"));
      }
      return BuiltProjectionCore{resident_core(std::string(key), std::string(core_id)), 4};
    };
  }
  void open(const std::string& key) {
    std::lock_guard lock(mutex_);
    open_.insert(key);
    changed_.notify_all();
  }
  void open_all() {
    std::lock_guard lock(mutex_);
    open_all_ = true;
    changed_.notify_all();
  }
  void fail_once(const std::string& key) {
    std::lock_guard lock(mutex_);
    failing_.insert(key);
  }
  int calls(const std::string& key) {
    std::lock_guard lock(mutex_);
    return calls_[key];
  }
  int running() {
    std::lock_guard lock(mutex_);
    return running_;
  }
  int max_running() {
    std::lock_guard lock(mutex_);
    return max_running_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, int> calls_;
  std::set<std::string> open_;
  std::set<std::string> failing_;
  bool open_all_ = false;
  int running_ = 0;
  int max_running_ = 0;
};

std::future<Result<ProjectionCoreDelivery>> request(ProjectionCoreBuilds& builds, std::string key) {
  return std::async(std::launch::async, [&builds, key] {
    return builds.prepare_projection_core(key, ProjectionCoreBuildInputs{});
  });
}

TEST(ProjectionCoreIds, CoreIdAndShardOfAKey) {
  // The empty key leaves both hash seeds untouched; its shard is 0x25.
  EXPECT_EQ(projection_core_id(""), "auto-fill-projection-core-v1-cbf29ce48422232584222325cbf29ce4");
  EXPECT_EQ(projection_core_id("").size(), 61U);
  EXPECT_EQ(projection_core_key_shard(""), 37U);
  // FNV-1a 64 of "a" is af63dc4c8601ec8c: shard 0x0c.
  EXPECT_EQ(projection_core_key_shard("a"), 12U);
  EXPECT_EQ(projection_core_id("listing\x01sig"), projection_core_id("listing\x01sig"));
  EXPECT_NE(projection_core_id("listing\x01sig"), projection_core_id("listing\x01sih"));
}

TEST(ResidentProjectionCores, RegistryTrimsIdsAndEvictsOneOtherEntryWhenFull) {
  ProjectionCoreBuilds builds;
  builds.register_resident_projection_core(resident_core("k", "  core-a  "));
  ASSERT_NE(builds.find_resident_projection_core("core-a"), nullptr);
  EXPECT_NE(builds.find_resident_projection_core(" core-a\t"), nullptr);
  builds.register_resident_projection_core(resident_core("k", "   "));  // no id: not kept
  EXPECT_EQ(builds.resident_core_count(), 1U);

  for (int i = 1; i < 12; ++i) builds.register_resident_projection_core(resident_core("k", "core-" + std::to_string(i)));
  ASSERT_EQ(builds.resident_core_count(), 12U);
  // A rebuild of a resident id replaces it without evicting another.
  builds.register_resident_projection_core(resident_core("k2", "core-5"));
  EXPECT_EQ(builds.resident_core_count(), 12U);
  EXPECT_EQ(builds.find_resident_projection_core("core-5")->key, "k2");
  EXPECT_NE(builds.find_resident_projection_core("core-a"), nullptr);
  // A new id evicts exactly one other entry.
  builds.register_resident_projection_core(resident_core("k", "core-new"));
  EXPECT_EQ(builds.resident_core_count(), 12U);
  EXPECT_NE(builds.find_resident_projection_core("core-new"), nullptr);
}

TEST(FifoSemaphores, PermitsGoToTheLineInOrderAndACancelledGrantPassesOn) {
  FifoSemaphore semaphore(1);
  std::vector<std::string> woken;
  auto a = semaphore.enqueue([&] { woken.push_back("a"); });
  auto b = semaphore.enqueue([&] { woken.push_back("b"); });
  auto c = semaphore.enqueue([&] { woken.push_back("c"); });
  EXPECT_EQ(woken, std::vector<std::string>{"a"});
  EXPECT_FALSE(semaphore.take(b));
  auto permit_a = semaphore.take(a);
  ASSERT_TRUE(permit_a);
  EXPECT_FALSE(semaphore.take(a));  // a grant is taken once
  permit_a.release();
  EXPECT_EQ(woken, (std::vector<std::string>{"a", "b"}));
  // b leaves without taking its permit: it passes to c, not back to the pool.
  semaphore.cancel(b);
  EXPECT_EQ(woken, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(semaphore.available(), 0U);
  semaphore.cancel(c);
  EXPECT_EQ(semaphore.available(), 1U);
  EXPECT_EQ(semaphore.waiting(), 0U);
}

TEST(ProjectionCoreAdmission, TwoRequestsForOneKeyShareOneBuildAndALaterOneFindsItResident) {
  HeldBuilder held;
  ProjectionCoreBuilds builds(held.builder());
  auto first = request(builds, "key-1");
  ASSERT_TRUE(eventually([&] { return held.running() == 1; }));
  auto second = request(builds, "key-1");
  ASSERT_TRUE(eventually([&] { return builds.requests_waiting_on("key-1") == 2; }));
  held.open("key-1");

  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(held.calls("key-1"), 1);
  EXPECT_EQ(a->outcome, "built");
  EXPECT_EQ(a->plan_build_count, 4U);
  EXPECT_FALSE(a->cache_hit);
  EXPECT_EQ(b->outcome, "joined");
  EXPECT_EQ(b->plan_build_count, 0U);
  EXPECT_TRUE(b->cache_hit);
  EXPECT_EQ(a->core_build_ms, b->core_build_ms);
  EXPECT_EQ(a->core, b->core);
  // The build lets go of its slot and permit just after it hands out the core.
  EXPECT_TRUE(eventually([&] { return builds.build_slot_count() == 0; }));

  auto again = builds.prepare_projection_core("key-1", {});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->outcome, "resident");
  EXPECT_EQ(again->core_build_ms, 0U);
  EXPECT_TRUE(again->cache_hit);
  EXPECT_EQ(again->core, a->core);
  EXPECT_EQ(held.calls("key-1"), 1);
  EXPECT_TRUE(eventually([&] { return builds.free_admission_permits() == kProjectionBuildAdmissionPermits; }));
}

TEST(ProjectionCoreAdmission, AResidentCoreOfAnotherKeyUnderTheSameIdIsRebuiltAndReplaced) {
  HeldBuilder held;
  held.open_all();
  ProjectionCoreBuilds builds(held.builder());
  builds.register_resident_projection_core(resident_core("other key", projection_core_id("key-2")));
  auto delivery = builds.prepare_projection_core("key-2", {});
  ASSERT_TRUE(delivery);
  EXPECT_EQ(delivery->outcome, "built");
  EXPECT_EQ(held.calls("key-2"), 1);
  EXPECT_EQ(builds.find_resident_projection_core(projection_core_id("key-2"))->key, "key-2");
  EXPECT_EQ(builds.resident_core_count(), 1U);
}

TEST(ProjectionCoreAdmission, AFailedBuildReachesOwnerAndJoinerAndTheNextRequestBuildsAgain) {
  HeldBuilder held;
  held.fail_once("key-3");
  ProjectionCoreBuilds builds(held.builder());
  auto owner = request(builds, "key-3");
  ASSERT_TRUE(eventually([&] { return held.running() == 1; }));
  auto joiner = request(builds, "key-3");
  ASSERT_TRUE(eventually([&] { return builds.requests_waiting_on("key-3") == 2; }));
  held.open("key-3");
  const std::string message = "Auto Fill projection build failed: the step builder gave up";
  auto a = owner.get();
  auto b = joiner.get();
  ASSERT_FALSE(a);
  ASSERT_FALSE(b);
  EXPECT_EQ(a.error(), message);
  EXPECT_EQ(b.error(), message);
  EXPECT_EQ(builds.resident_core_count(), 0U);
  ASSERT_TRUE(eventually([&] { return builds.build_slot_count() == 0; }));

  auto retry = builds.prepare_projection_core("key-3", {});
  ASSERT_TRUE(retry);
  EXPECT_EQ(retry->outcome, "built");
  EXPECT_EQ(held.calls("key-3"), 2);
}

TEST(ProjectionCoreAdmission, ReleasingAnOlderSlotLeavesTheRunningBuildInPlace) {
  HeldBuilder held;
  ProjectionCoreBuilds builds(held.builder());
  auto owner = request(builds, "key-4");
  ASSERT_TRUE(eventually([&] { return held.running() == 1; }));
  builds.remove_projection_build_slot("key-4", std::make_shared<ProjectionBuildSlot>());
  EXPECT_EQ(builds.build_slot_count(), 1U);
  // A request arriving now still joins the running build.
  auto joiner = request(builds, "key-4");
  ASSERT_TRUE(eventually([&] { return builds.requests_waiting_on("key-4") == 2; }));
  held.open("key-4");
  ASSERT_TRUE(owner.get());
  auto joined = joiner.get();
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->outcome, "joined");
  EXPECT_EQ(held.calls("key-4"), 1);
}

TEST(ProjectionCoreAdmission, SixtyFourBuildsAreAdmittedTwoRunAndTheNextKeyWaitsForAPermit) {
  HeldBuilder held;
  ProjectionCoreBuilds builds(held.builder());
  std::vector<std::future<Result<ProjectionCoreDelivery>>> requests;
  for (int i = 0; i < 64; ++i) requests.push_back(request(builds, "key-" + std::to_string(i)));
  ASSERT_TRUE(eventually([&] { return builds.build_slot_count() == 64 && held.running() == 2; }));
  ASSERT_TRUE(eventually([&] { return builds.build_queue_line_length() == 62; }));
  EXPECT_EQ(builds.free_admission_permits(), 0U);

  auto late = request(builds, "key-late");
  ASSERT_TRUE(eventually([&] { return builds.admission_line_length() == 1; }));
  EXPECT_EQ(builds.build_slot_count(), 64U);
  EXPECT_EQ(held.calls("key-late"), 0);

  held.open_all();
  for (auto& r : requests) {
    auto delivery = r.get();
    ASSERT_TRUE(delivery);
    EXPECT_EQ(delivery->outcome, "built");
  }
  auto late_delivery = late.get();
  ASSERT_TRUE(late_delivery);
  EXPECT_EQ(late_delivery->outcome, "built");
  EXPECT_EQ(held.max_running(), 2);
  EXPECT_TRUE(eventually([&] { return builds.free_admission_permits() == kProjectionBuildAdmissionPermits; }));
  EXPECT_EQ(builds.resident_core_count(), kResidentProjectionCoreLimit);
}

TEST(ProjectionCoreAdmission, ARequestWaitingForAPermitJoinsWhenAnotherStartsItsKey) {
  HeldBuilder held;
  ProjectionCoreBuildLimits limits;
  limits.admission_permits = 1;
  ProjectionCoreBuilds builds(held.builder(), limits);
  auto blocker = request(builds, "blocker");
  ASSERT_TRUE(eventually([&] { return held.running() == 1; }));
  auto first = request(builds, "shared");
  ASSERT_TRUE(eventually([&] { return builds.admission_line_length() == 1; }));
  auto second = request(builds, "shared");
  ASSERT_TRUE(eventually([&] { return builds.admission_line_length() == 2; }));

  // The permit goes to the first in line, which starts "shared"; the second
  // hears of the new build on its shard and joins it while it still runs.
  held.open("blocker");
  ASSERT_TRUE(eventually([&] { return builds.requests_waiting_on("shared") == 2; }));
  EXPECT_EQ(builds.admission_line_length(), 0U);
  held.open("shared");

  ASSERT_TRUE(blocker.get());
  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->outcome, "built");
  EXPECT_EQ(b->outcome, "joined");
  EXPECT_EQ(held.calls("shared"), 1);
  EXPECT_TRUE(eventually([&] { return builds.free_admission_permits() == 1; }));
}

}  // namespace
}  // namespace kerbonix::auto_fill::plan
