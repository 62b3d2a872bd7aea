#include <gtest/gtest.h>

#include "jobs/cancel_registry.hpp"

namespace kerbonix::jobs {
namespace {

TEST(JobCancelRegistry, LookUpSharesTheFlagTheJobHolds) {
  JobCancelFlags registry;
  CancelFlag held = register_job_cancel_flag(registry, "job-1");
  ASSERT_TRUE(held);
  EXPECT_FALSE(is_canceled(held));

  CancelFlag looked_up = lookup_job_cancel_flag(registry, "job-1");
  ASSERT_TRUE(looked_up);
  looked_up->store(true);
  looked_up.reset();  // the canceller lets its share go at once
  EXPECT_TRUE(is_canceled(held));

  EXPECT_FALSE(lookup_job_cancel_flag(registry, "job-2"));
  EXPECT_FALSE(lookup_job_cancel_flag(registry, "JOB-1"));
}

TEST(JobCancelRegistry, RegisteringAnIdAgainStartsAFreshFlag) {
  JobCancelFlags registry;
  CancelFlag first = register_job_cancel_flag(registry, "job-1");
  first->store(true);
  CancelFlag second = register_job_cancel_flag(registry, "job-1");
  EXPECT_FALSE(is_canceled(second));
  EXPECT_EQ(lookup_job_cancel_flag(registry, "job-1"), second);

  first->store(false);
  lookup_job_cancel_flag(registry, "job-1")->store(true);
  EXPECT_TRUE(is_canceled(second));
  EXPECT_FALSE(is_canceled(first));  // the old flag is no longer reachable by id
}

TEST(JobCancelRegistry, RemovalDropsOnlyTheRegistrysShare) {
  JobCancelFlags registry;
  CancelFlag held = register_job_cancel_flag(registry, "job-1");
  lookup_job_cancel_flag(registry, "job-1")->store(true);
  remove_job_cancel_flag(registry, "job-1");
  EXPECT_TRUE(is_canceled(held));
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_FALSE(lookup_job_cancel_flag(registry, "job-1"));

  remove_job_cancel_flag(registry, "job-1");  // again, and never registered: nothing happens
  remove_job_cancel_flag(registry, "never");
  EXPECT_TRUE(registry.map.empty());
}

// Two runs of one job: the later run's flag replaces the earlier one's, and the
// earlier run ending must not take the later run's flag out of reach of a cancel.
TEST(JobCancelRegistry, ARunRemovesOnlyItsOwnFlag) {
  JobCancelFlags registry;
  CancelFlag earlier = register_job_cancel_flag(registry, "job-1");
  EXPECT_TRUE(is_current_job_cancel_flag(registry, "job-1", earlier));
  CancelFlag later = register_job_cancel_flag(registry, "job-1");
  EXPECT_FALSE(is_current_job_cancel_flag(registry, "job-1", earlier));
  EXPECT_TRUE(is_current_job_cancel_flag(registry, "job-1", later));

  remove_own_job_cancel_flag(registry, "job-1", earlier);
  EXPECT_EQ(lookup_job_cancel_flag(registry, "job-1"), later);
  remove_own_job_cancel_flag(registry, "job-1", later);
  EXPECT_FALSE(lookup_job_cancel_flag(registry, "job-1"));
  EXPECT_FALSE(is_current_job_cancel_flag(registry, "job-1", later));
  EXPECT_FALSE(is_current_job_cancel_flag(registry, "job-1", nullptr));
}

}  // namespace
}  // namespace kerbonix::jobs
