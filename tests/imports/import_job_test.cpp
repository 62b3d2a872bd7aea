// The import job's own rules: how many files run at once for a machine's
// processor count and the cores the process may use, and how task endings
// are counted.
#include <gtest/gtest.h>

#include <atomic>

#include "imports/import_job.hpp"
#include "services/app_state.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::imports {
namespace {

// Half the machine's logical processors (hyperthreads share a core), within
// 1 and 8, and never more than the cores the process may use.
TEST(ImportConcurrency, HalfTheProcessorsWithinOneAndEightBoundedByTheAllowedCores) {
  struct Case {
    unsigned machine;
    unsigned allowed;
    unsigned expected;
  };
  const Case cases[] = {
      {15, 15, 7}, {15, 3, 3}, {2, 2, 1},  {16, 16, 8}, {1, 1, 1},  {32, 4, 4},  {32, 32, 8}, {4, 4, 2},
      {5, 5, 2},   {3, 3, 1},  {17, 17, 8}, {16, 1, 1}, {64, 12, 8},
      // A machine that reports no count counts as 8 processors; a count of
      // allowed cores that tells nothing leaves one file at a time.
      {0, 1, 1},   {0, 6, 4},  {0, 0, 1},  {8, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(import_concurrency(c.machine, c.allowed), c.expected)
        << c.machine << " logical processors, " << c.allowed << " allowed";
  }
}

TEST(ImportOutcome, FailuresAndTaskErrorsCountAsSkippedWithTheirMessage) {
  ImportResult result;
  result.skipped = 2;  // set aside while planning
  Photo photo;
  photo.id = "p1";
  record_import_outcome(result, TaskEnding::imported(photo));
  record_import_outcome(result, TaskEnding::skipped());
  record_import_outcome(result, TaskEnding::failed("cannot decode"));
  record_import_outcome(result, TaskEnding::task_error("ZIP entry is a directory."));
  EXPECT_EQ(result.imported, 1U);
  EXPECT_EQ(result.skipped, 5U);
  EXPECT_EQ(result.errors, (std::vector<std::string>{"cannot decode", "ZIP entry is a directory."}));
  ASSERT_EQ(result.photos.size(), 1U);
  EXPECT_EQ(result.photos[0].id, "p1");
}

}  // namespace
}  // namespace kerbonix::imports

namespace kerbonix::imports {
namespace {

struct CancelCase {
  ImportKind kind;
  const char* label;
};

// Every item cancels the job as it runs and ends skipped, so scheduling stops
// at the first free permit and every join sees the cancel.
TEST(ImportJobCancel, ACancelWhileItemsRunClosesTheJobByEachImportsRule) {
  for (const auto& c : {CancelCase{ImportKind::Files, "files"}, CancelCase{ImportKind::Zip, "zip"},
                        CancelCase{ImportKind::Drop, "drop"}}) {
    testing::TempApp app;
    const auto mark = app.app().events().size();
    std::atomic<int> ran{0};
    const auto result = run_import_job(
        app.state(), app.app(), c.kind, ImportTarget{},
        [](const std::string&) -> Result<ImportPlan> { return ImportPlan{20, 0, {}}; },
        [&](std::size_t, const ImportTaskContext& context) {
          ++ran;
          context.cancel->store(true);
          return TaskEnding::skipped();
        });
    ASSERT_TRUE(result) << c.label << ": " << result.error();
    const auto joined = static_cast<std::int64_t>(ran.load());
    EXPECT_LE(joined, static_cast<std::int64_t>(import_concurrency()))
        << c.label << ": items after the cancel must not start";
    EXPECT_EQ(result->skipped, static_cast<std::uint64_t>(joined)) << c.label;

    std::vector<Json> job_events;
    std::vector<Json> progress;
    const auto all = app.app().events();
    for (std::size_t i = mark; i < all.size(); ++i) {
      if (all[i].name == "job:progress") job_events.push_back(all[i].payload);
      if (all[i].name == "photo_import:progress") progress.push_back(all[i].payload);
    }
    ASSERT_FALSE(job_events.empty());
    const auto& last = job_events.back();
    EXPECT_EQ(last["status"], "canceled") << c.label;
    EXPECT_EQ(last["stage"], "canceled") << c.label;
    EXPECT_EQ(last["error"], "Canceled by user") << c.label;
    // A ZIP import counts its progress from the entries handled and stops
    // moving its row once it sees the cancel; the others count imported files.
    if (c.kind == ImportKind::Zip) {
      EXPECT_EQ(last["progress"], joined * 100 / 20) << c.label;
      EXPECT_EQ(job_events.size(), 2U) << "created and closed, no running updates after the cancel";
    } else {
      EXPECT_EQ(last["progress"], 0) << c.label;
      EXPECT_EQ(job_events.size(), static_cast<std::size_t>(2 + joined)) << c.label;
    }
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back()["status"], "canceled") << c.label;
    EXPECT_EQ(progress.back()["completed"], joined) << c.label;
    EXPECT_TRUE(app.state().job_cancel_flags->map.empty()) << c.label;
  }
}

}  // namespace
}  // namespace kerbonix::imports

namespace kerbonix::imports {
namespace {

// A thousand items move the job row a hundred times, once per percentage
// step, each step higher than the last; the row is created at 0 and closed at 100.
TEST(ImportJobProgress, TheJobRowMovesOncePerPercentageStepNotOncePerItem) {
  testing::TempApp app;
  const auto mark = app.app().events().size();
  const auto result = run_import_job(
      app.state(), app.app(), ImportKind::Files, ImportTarget{},
      [](const std::string&) -> Result<ImportPlan> { return ImportPlan{1000, 0, {}}; },
      [](std::size_t, const ImportTaskContext&) { return TaskEnding::skipped(); });
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->skipped, 1000U);

  std::vector<std::int64_t> steps;
  const auto all = app.app().events();
  for (std::size_t i = mark; i < all.size(); ++i) {
    if (all[i].name == "job:progress") steps.push_back(all[i].payload["progress"].get<std::int64_t>());
  }
  ASSERT_EQ(steps.size(), 102U) << "created, 1 % to 100 %, closed";
  EXPECT_EQ(steps.front(), 0);
  for (std::size_t i = 1; i + 1 < steps.size(); ++i) EXPECT_EQ(steps[i], static_cast<std::int64_t>(i)) << i;
  EXPECT_EQ(steps.back(), 100);
  EXPECT_EQ(all.back().name, "listings:changed");
}

}  // namespace
}  // namespace kerbonix::imports
