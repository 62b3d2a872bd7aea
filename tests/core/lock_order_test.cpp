/*
 * Checks the reports made when one thread takes tagged locks in a forbidden order. The fixture
 * installs a handler that stores each message and returns, so a test can go on after a violation
 * and look at reports_. The mutexes come from tagged(), and what counts is the set of tagged locks
 * the thread holds at the moment it takes another. The death test runs without the fixture,
 * because it needs the behavior that applies when no handler is set.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/fair_mutex.hpp"
#include "core/lock_order.hpp"

namespace kerbonix {
namespace {

// Both tags share one rank, so the text decides between them: "discogs" has to be taken before
// "ebay".
constexpr LockOrderTag kCommitDiscogs{LockOrderRank::source_commit, "discogs"};
constexpr LockOrderTag kCommitEbay{LockOrderRank::source_commit, "ebay"};

// Collects the reports instead of ending the process.
class LockOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lock_order_checks_enabled()) GTEST_SKIP() << "release builds do not check the lock order";
    // The handler captures this fixture, so it must be replaced before the fixture is destroyed;
    // TearDown puts the former one back.
    previous_ = set_lock_order_violation_handler([this](const std::string& message) { reports_.push_back(message); });
  }
  void TearDown() override {
    // TearDown also runs after SetUp has skipped the test. The check is repeated so that an empty
    // previous_ is not installed when nothing was replaced.
    if (lock_order_checks_enabled()) set_lock_order_violation_handler(std::move(previous_));
  }

  std::vector<std::string> reports_;
  LockOrderViolationHandler previous_;
};

std::unique_ptr<FairMutex> tagged(const LockOrderTag* tag) {
  auto mutex = std::make_unique<FairMutex>();
  mutex->set_lock_order(tag);
  return mutex;
}

struct OrderCase {
  const char* name;
  // A null entry stands for a mutex without a tag. A repeated tag means a second mutex with the
  // same tag, not the same mutex again.
  std::vector<const LockOrderTag*> order;  // taken one after another, all held
  bool reported;
};

TEST_F(LockOrder, TheLastLockTakenIsCheckedAgainstEveryLockHeld) {
  // The permitted order is write, authority, then commit locks by text, and steps may be left out.
  // Provenance fits with none of the others: the rows report it both under another tagged lock and
  // with another taken under it.
  const std::vector<OrderCase> cases = {
      {"write, authority, commits by source text",
       {&kListingWriteLockOrder, &kSourceAuthorityLockOrder, &kCommitDiscogs, &kCommitEbay},
       false},
      {"authority then commit, no write lock", {&kSourceAuthorityLockOrder, &kCommitEbay}, false},
      {"provenance alone", {&kListingProvenanceLockOrder}, false},
      {"untagged locks are not checked", {&kCommitEbay, nullptr, nullptr}, false},
      {"write after authority", {&kSourceAuthorityLockOrder, &kListingWriteLockOrder}, true},
      {"authority after a commit lock", {&kCommitDiscogs, &kSourceAuthorityLockOrder}, true},
      {"write after a commit lock", {&kListingWriteLockOrder, &kCommitDiscogs, &kListingWriteLockOrder}, true},
      {"commit locks against source text", {&kCommitEbay, &kCommitDiscogs}, true},
      {"provenance under the write lock", {&kListingWriteLockOrder, &kListingProvenanceLockOrder}, true},
      {"write lock under provenance", {&kListingProvenanceLockOrder, &kListingWriteLockOrder}, true},
      {"commit lock under provenance", {&kListingProvenanceLockOrder, &kCommitDiscogs}, true},
      {"provenance under the authority lock", {&kSourceAuthorityLockOrder, &kListingProvenanceLockOrder}, true},
  };
  for (const auto& c : cases) {
    // One fixture serves all rows, so reports from an earlier row would otherwise count for the
    // next.
    reports_.clear();
    std::vector<std::unique_ptr<FairMutex>> mutexes;
    for (const auto* tag : c.order) {
      mutexes.push_back(tagged(tag));
      mutexes.back()->lock();
    }
    EXPECT_EQ(!reports_.empty(), c.reported) << c.name;
    // A mutex must not be destroyed while it is locked, so all are released before the vector goes
    // out of scope, the last one taken first.
    for (auto it = mutexes.rbegin(); it != mutexes.rend(); ++it) (*it)->unlock();
  }
}

TEST_F(LockOrder, AReportNamesBothLocks) {
  auto commit = tagged(&kCommitEbay);
  auto authority = tagged(&kSourceAuthorityLockOrder);
  std::lock_guard held(*commit);
  // The handler returns, so the lock is really taken despite the report and has to be released
  // again.
  authority->lock();
  authority->unlock();
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0],
            "Lock order violated: taking the source authority lock while holding the source commit lock (ebay).");
}

TEST_F(LockOrder, ReleasedLocksNoLongerCount) {
  auto write = tagged(&kListingWriteLockOrder);
  auto provenance = tagged(&kListingProvenanceLockOrder);
  // The refresh task's way: the projection releases provenance, then the write lock is taken.
  provenance->lock();
  provenance->unlock();
  write->lock();
  write->unlock();
  provenance->lock();
  provenance->unlock();
  // A try that succeeds is a hold like any other.
  ASSERT_TRUE(write->try_lock());
  // This is the one report expected at the end: provenance is taken while the write lock from the
  // try is still held. The earlier pairs never overlapped and added nothing.
  provenance->lock();
  provenance->unlock();
  write->unlock();
  EXPECT_EQ(reports_.size(), 1u);
}

TEST_F(LockOrder, HoldsAreCheckedPerThreadAndForgottenWhereverReleased) {
  auto write = tagged(&kListingWriteLockOrder);
  auto provenance = tagged(&kListingProvenanceLockOrder);
  // Another thread's hold does not constrain this one.
  provenance->lock();
  // The same two locks nested in one thread would be reported. The thread is joined while
  // provenance is still held here, so the holds do overlap in time.
  std::thread([&] {
    write->lock();
    write->unlock();
  }).join();
  provenance->unlock();
  EXPECT_TRUE(reports_.empty());

  // A hold handed to another thread and released there is forgotten here.
  write->lock();
  // Unlike std::mutex, a FairMutex may be released by a thread that did not lock it. The record of
  // the hold belongs to the locking thread and must go too, or taking provenance next would be
  // reported.
  std::thread([&] { write->unlock(); }).join();
  provenance->lock();
  provenance->unlock();
  EXPECT_TRUE(reports_.empty());
}

TEST_F(LockOrder, TakingAHeldLockAgainIsReported) {
  auto write = tagged(&kListingWriteLockOrder);
  std::lock_guard held(*write);
  // Checked without waiting: the real second lock() would never return.
  lock_order::check_acquire(write.get(), kListingWriteLockOrder);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_NE(reports_[0].find("itself"), std::string::npos);
}

TEST(LockOrderDeathTest, WithoutAHandlerAWrongOrderEndsTheProcess) {
  if (!lock_order_checks_enabled()) GTEST_SKIP() << "release builds do not check the lock order";
  // In this style the child process starts the test program afresh and runs only this test,
  // instead of continuing from a fork that may have inherited other threads' state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in the child, which has to end with an error status and print text that matches
  // the pattern. The locks taken there do not affect this process.
  EXPECT_DEATH(
      {
        auto authority = tagged(&kSourceAuthorityLockOrder);
        auto write = tagged(&kListingWriteLockOrder);
        std::lock_guard held(*authority);
        write->lock();
      },
      "Lock order violated: taking the listing write lock while holding the source authority lock");
}

}  // namespace
}  // namespace kerbonix
