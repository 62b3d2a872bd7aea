/*
 * Checks that canonicalize_publish_statuses replaces the older words, such as posted and post,
 * with published and publish in the listings and jobs tables. Rows are written through the
 * database file, converted through the pool and read back as text joined by '|'. The first test
 * uses the full schema and converts twice; the second builds a few tables by hand and leaves one
 * out, so that the step fails half-way.
 */
#include <gtest/gtest.h>

#include "db/migrations.hpp"
#include "startup/publish_statuses.hpp"
#include "db/schema/schema.hpp"
#include "startup_test_support.hpp"

namespace kerbonix::db::testing {
namespace {

using startup::canonicalize_publish_statuses;

TEST(PublishStatuses, OlderVocabularyBecomesTheCanonicalOneAndStaysSo) {
  TempDir dir;
  auto file = dir.path() / "kerbonix.db";
  auto pool = open_pool(file);
  // Migrations and the schema pass both come before the inserts, which need the listings and jobs
  // tables with all the columns named below.
  ASSERT_TRUE(run_embedded_migrations(*pool));
  ASSERT_TRUE(schema::ensure_schema(*pool));
  exec_unchecked(file, R"sql(
    INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
                          created_at, updated_at, job_type, job_status, job_stage) VALUES
      ('l-posted', 't', 'posted', '', '', 0, 'new', '{}', 'c', 'u', NULL, NULL, NULL),
      ('l-posting', 't', 'posting', '', '', 0, 'new', '{}', 'c', 'u', NULL, NULL, NULL),
      ('l-draft', 't', 'draft', '', '', 0, 'new', '{}', 'c', 'u', NULL, NULL, NULL),
      ('l-ended', 't', 'ended', '', '', 0, 'new', '{}', 'c', 'u', NULL, NULL, NULL),
      ('l-queued', 't', 'queued', '', '', 0, 'new', '{}', 'c', 'u', 'post', 'queued', 'posting'),
      ('l-import', 't', 'draft', '', '', 0, 'new', '{}', 'c', 'u', 'photo_import', 'queued', 'queued'),
      ('l-publish', 't', 'draft', '', '', 0, 'new', '{}', 'c', 'u', 'publish', 'running', 'post_error');
    INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, created_at, updated_at) VALUES
      ('j-post', 'post', 'listing', 'l1', 'queued', 'post_error', 'c', 'u'),
      ('j-publish', 'publish', 'listing', 'l2', 'running', 'uploading', 'c', 'u'),
      ('j-publish-queued', 'publish', 'listing', 'l3', 'queued', 'queued', 'c', 'u'),
      ('j-import', 'photo_import', 'folder', 'f1', 'queued', 'queued', 'c', 'u');
  )sql");

  // In l-queued all four columns change: queued to publish_staged, post to publish, queued to
  // staged, posting to publishing. l-import keeps its queued job because its type is photo_import.
  // l-publish stays a draft although its job stage is renamed, so the status doesn't follow from
  // the job columns.
  const std::vector<std::string> listings = {
      "l-draft|draft|<null>|<null>|<null>",
      "l-ended|ended|<null>|<null>|<null>",
      "l-import|draft|photo_import|queued|queued",
      "l-posted|published|<null>|<null>|<null>",
      "l-posting|publishing|<null>|<null>|<null>",
      "l-publish|draft|publish|running|publish_error",
      "l-queued|publish_staged|publish|staged|publishing",
  };
  // For publish jobs, queued becomes staged in both status and stage, while running and uploading
  // stay as they are. The photo_import job keeps queued in both places.
  const std::vector<std::string> jobs = {
      "j-import|photo_import|queued|queued",
      "j-post|publish|staged|publish_error",
      "j-publish|publish|running|uploading",
      "j-publish-queued|publish|staged|staged",
  };
  // The second pass meets rows that are already canonical and is held to the same lists, so
  // converting again must change nothing.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    auto done = canonicalize_publish_statuses(*pool);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(lines(*pool, "SELECT id, status, job_type, job_status, job_stage FROM listings ORDER BY id"), listings);
    EXPECT_EQ(lines(*pool, "SELECT id, job_type, status, stage FROM jobs ORDER BY id"), jobs);
  }
}

TEST(PublishStatuses, FirstFailingStatementEndsTheStepWithItsMessage) {
  TempDir dir;
  auto file = dir.path() / "kerbonix.db";
  auto pool = open_pool(file);
  // The jobs table is left out on purpose: the statements on listings succeed and the first one
  // that needs jobs fails. schema_repairs exists, so it can be counted afterwards.
  exec_unchecked(file, "CREATE TABLE listings (id TEXT, status TEXT, job_type TEXT, job_status TEXT, job_stage TEXT);"
                       "CREATE TABLE schema_repairs (repair TEXT PRIMARY KEY, finished_at TEXT NOT NULL);"
                       "INSERT INTO listings VALUES ('l', 'posted', NULL, NULL, NULL);");
  auto done = canonicalize_publish_statuses(*pool);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "error returned from database: (code: 1) no such table: jobs");
  // The listings change made before the failure stays, so the step as a whole is not rolled back.
  // Running it again has to cope with listings that are already converted.
  EXPECT_EQ(lines(*pool, "SELECT status FROM listings"), std::vector<std::string>{"published"});
  // The jobs were not converted, so nothing says they were.
  EXPECT_EQ(lines(*pool, "SELECT count(*) FROM schema_repairs"), std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace kerbonix::db::testing
