/*
 * Takes locks obtained from the program's own lookup functions in allowed and forbidden orders,
 * and checks what the order checker reports. The fixture swaps in a handler that collects
 * messages, so a wrong order is recorded and the test carries on. The write lock comes before the
 * authority and commit locks, and the provenance lock before the write lock.
 */
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/lock_order.hpp"
#include "db/write_retry.hpp"
#include "source_coordinator/source_coordinator.hpp"

namespace kerbonix::source_coordinator {
namespace {

// The locks as the program hands them out carry their places in the order.
class HandedOutLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lock_order_checks_enabled()) GTEST_SKIP() << "release builds do not check the lock order";
    previous_ = set_lock_order_violation_handler([this](const std::string& message) { reports_.push_back(message); });
  }
  // TearDown runs even when SetUp skipped the test, so it repeats the check; otherwise it would
  // install the empty previous_. Restoring also drops the handler that captured this fixture.
  void TearDown() override {
    if (lock_order_checks_enabled()) set_lock_order_violation_handler(std::move(previous_));
  }

  SourceCoordinator coordinator_;
  db::ListingWriteLocks write_locks_;
  db::ListingProvenanceLocks provenance_locks_;
  std::vector<std::string> reports_;
  LockOrderViolationHandler previous_;
};

TEST_F(HandedOutLocks, TheDocumentedOrderPasses) {
  auto write = db::listing_write_lock(write_locks_, ListingId::trusted("L1"));
  std::lock_guard hold_write(*write);
  // A multi-source claim takes the authority lock and the commit locks in source-text order.
  const std::vector<SourceAuthorityClaim> claims = {{SourceResultPartition::results(), SourceId::kerboai},
                                                    {SourceResultPartition::results(), SourceId::discogs},
                                                    {SourceResultPartition::results(), SourceId::ebay}};
  (void)claim_source_authorities(coordinator_, ListingId::trusted("L1"), claims);
  // The streamed message is evaluated only on failure, when reports_ has a first element.
  EXPECT_TRUE(reports_.empty()) << reports_.front();
}

TEST_F(HandedOutLocks, WrongOrdersAreReported) {
  {
    // Each block releases its two locks before the next begins, so every wrong pair adds exactly
    // one report. Here ebay is held when discogs, earlier in source-text order, is taken.
    auto ebay = commit_lock_for(coordinator_, ListingId::trusted("L1"), SourceId::ebay);
    auto discogs = commit_lock_for(coordinator_, ListingId::trusted("L1"), SourceId::discogs);
    std::lock_guard first(*ebay);
    std::lock_guard second(*discogs);
  }
  ASSERT_EQ(reports_.size(), 1u);
  {
    auto authority = authority_lock_for(coordinator_, ListingId::trusted("L1"));
    auto write = db::listing_write_lock(write_locks_, ListingId::trusted("L1"));
    std::lock_guard first(*authority);
    std::lock_guard second(*write);
  }
  ASSERT_EQ(reports_.size(), 2u);
  {
    auto write = db::listing_write_lock(write_locks_, ListingId::trusted("L1"));
    auto provenance = db::listing_provenance_lock(provenance_locks_, ListingId::trusted("L1"));
    std::lock_guard first(*write);
    std::lock_guard second(*provenance);
  }
  ASSERT_EQ(reports_.size(), 3u);
  EXPECT_EQ(reports_[2],
            "Lock order violated: taking the listing provenance lock while holding the listing write lock.");
}

}  // namespace
}  // namespace kerbonix::source_coordinator
