#pragma once
// A schema database with a fixed clock, fixture rows for policy previews and
// snapshots, and small readers of what the policy commands wrote.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "db/pool_statements.hpp"
#include "listings_sync/fixed_clock.hpp"
#include "support/recording_app_handle.hpp"
#include "support/sql_fixture.hpp"
#include "support/temp_schema_db.hpp"

namespace kerbonix::testing {

class PolicyDbTest : public ::testing::Test {
 protected:
  FixedClock clock;
  TempSchemaDb db{"kerbonix-policy"};
  RecordingAppHandle app;

  db::Pool& pool() { return db.pool(); }
  // The clock's time moved by `offset`, as the policy rows write it.
  std::string time_text(std::chrono::nanoseconds offset) const {
    return format_timestamp_rfc3339(clock.now() + std::chrono::duration_cast<SystemTime::duration>(offset));
  }

  // A pending preview made just now by a power user; `extra` overrides columns.
  void add_preview(std::string_view id, const SqlColumns& extra = {}) {
    db.exec(insert_row_sql("field_resolution_policy_previews",
                           {{"id", "'" + std::string(id) + "'"},
                            {"policy_change_id", "'change-1'"},
                            {"setting", "'resolver_consensus_boost'"},
                            {"from_value", "'2'"},
                            {"to_value", "'3'"},
                            {"created_at", "'" + clock.text() + "'"},
                            {"confirm_token", "'tok'"},
                            {"requested_by_role", "'power_user'"},
                            {"requested_by_actor_id", "'local_user'"}},
                           extra));
  }

  void set_setting(std::string_view key, std::string_view value) {
    db.exec("INSERT INTO settings (key, value, updated_at) VALUES ('" + std::string(key) + "', '" +
            std::string(value) + "', 'before') ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  }

  std::optional<std::string> setting(std::string_view key) {
    auto row = db::pool_query_one(pool(), "SELECT value FROM settings WHERE key = ?1", key);
    EXPECT_TRUE(row) << row.error().message;
    if (!row || !*row) return std::nullopt;
    return (*row)->opt_text(0);
  }

  std::optional<std::string> text(std::string_view sql) {
    auto row = db::pool_query_one(pool(), sql);
    EXPECT_TRUE(row) << row.error().message;
    if (!row || !*row) return std::nullopt;
    return (*row)->opt_text(0);
  }

  std::int64_t count(std::string_view table) {
    auto row = db::pool_query_one(pool(), "SELECT COUNT(*) FROM " + std::string(table));
    EXPECT_TRUE(row && *row);
    return (row && *row) ? (*row)->get_int(0) : -1;
  }
};

}  // namespace kerbonix::testing
