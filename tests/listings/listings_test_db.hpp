/*
 * Gives each listing test a migrated temporary database and ways to fill and read it. SetUp opens
 * the database and inserts the template t1, which the listing builder refers to, so rows can be
 * added straight away. The builders start from default columns, let the caller override them as
 * SQL literals and run the finished statement through the shared pool. make_app hands that same
 * pool to an application state, so commands and direct queries see the same data.
 */
#pragma once
// A main database with the real schema in a private temp directory, a managed
// application state for the commands, and builders for listing rows.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fixture_sql.hpp"
#include "support/sql_fixture.hpp"
#include "services/app_state.hpp"
#include "core/json.hpp"
#include "db/migrations.hpp"
#include "db/schema/schema.hpp"
#include "db/sqlite.hpp"
#include "support/recording_app_handle.hpp"
#include "support/temp_schema_db.hpp"

namespace kerbonix::listings::testing {

using Columns = std::vector<std::pair<std::string, std::string>>;  // column, SQL literal

// A text as an SQL string literal.
inline std::string lit(std::string_view text) {
  // Doubles single quotes, so it's becomes 'it''s'. Values in Columns are pasted into the
  // statement as they are, so plain text has to pass through here first.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

class ListingsDb : public ::testing::Test {
 protected:
  void SetUp() override {
    db::OpenOptions options;
    // A statement that runs into a lock gives up after about 50 ms, so a locking mistake fails a
    // test quickly.
    options.busy_timeout = std::chrono::milliseconds(50);
    try {
      db_.emplace("kerbonix-listings", options, /*run_migrations=*/true);
    } catch (const std::exception& e) {
      // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an
      // unset pool_. TearDown still runs, and its resets do nothing on empty members.
      FAIL() << e.what();
    }
    dir_ = db_->dir();
    pool_ = db_->pool_ptr();
    exec("INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, "
         "created_at, updated_at) VALUES ('t1', 'Music', '[]', '{}', 'prompt', '{}', "
         "'2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')");
  }

  void TearDown() override {
    // The fixture lets go of its share of the pool before destroying the database object it came
    // from.
    pool_.reset();
    db_.reset();
  }

  db::Pool& pool() { return *pool_; }

  void exec(std::string_view sql) { ::kerbonix::testing::exec_fixture_sql(*pool_, sql); }

  std::vector<db::Row> rows(std::string_view sql) {
    auto conn = pool_->acquire();
    EXPECT_TRUE(conn);
    auto r = (*conn)->query(sql);
    EXPECT_TRUE(r) << r.error().message << "\n" << sql;
    // A failed query is recorded as a test failure and yields no rows, so callers check the size
    // before they use front().
    return r ? *r : std::vector<db::Row>{};
  }

  std::string text(std::string_view sql) {
    auto r = rows(sql);
    // The two placeholders keep a query without rows apart from a row whose first column is NULL.
    if (r.empty()) return "<no row>";
    return r.front().opt_text(0).value_or("<null>");
  }

  // A listing with the required columns filled; `extra` overrides or adds columns.
  static std::string insert_listing_sql(std::string_view id, std::string_view title, const Columns& extra = {}) {
    // The literals are ready-made SQL: price is the number 0, while lit quotes the caller's id and
    // title. An entry in extra with the same column name replaces the one here.
    Columns values{
        {"id", lit(id)},
        {"template_id", "'t1'"},
        {"status", "'draft'"},
        {"title", lit(title)},
        {"description", "''"},
        {"price", "0"},
        {"condition", "''"},
        {"item_specifics_json", "'{}'"},
        {"created_at", "'2024-01-01T00:00:00+00:00'"},
        {"updated_at", "'2024-01-01T00:00:00+00:00'"},
    };
    return ::kerbonix::testing::insert_row_sql("listings", std::move(values), extra);
  }

  void insert_listing(std::string_view id, std::string_view title, const Columns& extra = {}) {
    exec(insert_listing_sql(id, title, extra));
  }

  void insert_photo(std::string_view id, std::string_view listing_id, std::string_view file_path,
                    int order_index, std::string_view created_at = "2024-01-01T00:00:00+00:00",
                    const Columns& extra = {}) {
    // The hash is derived from the id, p1 giving h-p1, so photos with different ids have different
    // hashes unless extra says otherwise.
    Columns values{{"id", lit(id)},
                   {"listing_id", lit(listing_id)},
                   {"file_path", lit(file_path)},
                   {"hash", lit(std::string("h-") + std::string(id))},
                   {"order_index", std::to_string(order_index)},
                   {"created_at", lit(created_at)},
                   {"image_width", "640"},
                   {"image_height", "480"}};
    exec(::kerbonix::testing::insert_row_sql("photos", std::move(values), extra));
  }

  // A file that exists, inside the test's directory.
  std::string make_file(std::string_view name) {
    const auto path = dir_ / name;
    // Mode wb creates the file empty and truncates one that already has this name.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) std::fclose(f);
    return path.string();
  }

  // An application handle whose managed state uses this database.
  std::unique_ptr<kerbonix::testing::RecordingAppHandle> make_app() {
    auto app = std::make_unique<kerbonix::testing::RecordingAppHandle>();
    auto state = std::make_shared<AppState>();
    // The state takes a share of pool_, so a handle still alive keeps the pool open; tests hold it
    // as a local, which is gone before TearDown.
    state->db = pool_;
    app->manage(state);
    return app;
  }

  std::optional<::kerbonix::testing::TempSchemaDb> db_;
  std::filesystem::path dir_;
  db::PoolPtr pool_;
};

}  // namespace kerbonix::listings::testing
