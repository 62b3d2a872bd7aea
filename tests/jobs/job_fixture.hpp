#pragma once
// A started program in a temp directory with its clock pinned, plus readers for
// the jobs table and the "job:progress" events it recorded.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/app_state.hpp"
#include "services/events.hpp"
#include "db/pool_statements.hpp"
#include "jobs/job.hpp"
#include "listings_sync/fixed_clock.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::testing {

class JobStoreTest : public ::testing::Test {
 protected:
  TempApp app;
  FixedClock clock;  // after the app: start-up runs on the real clock

  db::Pool& pool() { return *app.state().db; }
  platform::AppHandle& handle() { return app.app(); }

  // The stored row, or nullopt when there is none.
  std::optional<jobs::Job> stored(std::string_view id) {
    auto row = db::pool_query_one(pool(), "SELECT * FROM jobs WHERE id = ?1", id);
    EXPECT_TRUE(row) << (row ? "" : row.error().message);
    if (!row || !*row) return std::nullopt;
    auto job = jobs::decode_job_row(**row);
    EXPECT_TRUE(job) << (job ? "" : job.error().message);
    if (!job) return std::nullopt;
    return *job;
  }

  std::size_t job_count() {
    auto row = db::pool_query_one(pool(), "SELECT COUNT(*) AS n FROM jobs");
    return row && *row ? static_cast<std::size_t>((*row)->get_int(0)) : 0;
  }

  std::vector<RecordedEvent> progress_events() { return app.app().events_named(services::kJobProgressEvent); }

  static std::string text(const jobs::Job& job) {
    std::string out;
    jobs::serialize_job(job, out);
    return out;
  }

  static std::string payload_of(const jobs::Job& job) {
    return services::encode_payload(jobs::to_job_progress_payload(job)).dump();
  }

  void advance() { clock.advance(std::chrono::seconds(1)); }
};

}  // namespace kerbonix::testing
