// The import job's own rules: how many files run at once for a machine's
// processor count, and how task endings are counted.
#include <gtest/gtest.h>

#include "imports/import_job.hpp"

namespace kerbonix::imports {
namespace {

TEST(ImportConcurrency, HalfTheProcessorsWithinOneAndEight) {
  const std::vector<std::pair<unsigned, unsigned>> cases = {{0, 4}, {1, 1},  {2, 1},  {3, 1},  {4, 2},
                                                            {5, 2}, {16, 8}, {17, 8}, {32, 8}, {15, 7}};
  for (const auto& [processors, expected] : cases) {
    EXPECT_EQ(import_concurrency(processors), expected) << processors << " processors";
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
