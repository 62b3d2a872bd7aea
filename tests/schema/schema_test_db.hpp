/*
 * Gives each schema test a database file of its own and the means to build, fill and read it.
 * SetUp() opens a pool on an empty file; a test then applies the baseline, runs the schema pass,
 * or does one after the other, and reads the outcome through rows(), on which the text, name and
 * dump helpers are built. Some tests call TearDown() and SetUp() themselves to start again with an
 * empty database, so the two must work as a pair at any point.
 */
#pragma once
// A main database in a private temp directory, with small query helpers.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/fixture_sql.hpp"
#include "core/json.hpp"
#include "db/schema/schema.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::db::schema::testing {

class SchemaDb : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kerbonix-schema-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs a mutable string, and dir_
    // can be set only afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    auto pool = Pool::open(dir_ / "kerbonix.db", OpenOptions{}, PoolOptions{});
    ASSERT_TRUE(pool) << pool.error().message;
    pool_ = *pool;
  }
  void TearDown() override {
    // The pool goes first, so its hold on the database file ends before the directory is removed.
    // The error code keeps a failed removal from throwing.
    pool_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  Pool& pool() { return *pool_; }

  void apply_baseline() {
    auto conn = pool_->acquire();
    ASSERT_TRUE(conn);
    auto done = (*conn)->exec(baseline_migration_sql());
    ASSERT_TRUE(done) << done.error().message;
  }
  void ensure() {
    auto done = ensure_schema(*pool_);
    ASSERT_TRUE(done) << done.error();
  }
  // Statements that set up a scene; foreign keys are off so that rows can
  // stand without their parents, as they may in databases of older builds.
  void exec_unchecked(std::string_view sql) {
    // A connection of its own, because the setting belongs to the connection and the pool's are
    // opened with the default options.
    auto conn = Connection::open(dir_ / "kerbonix.db", OpenOptions{.foreign_keys = false});
    ASSERT_TRUE(conn) << conn.error().message;
    auto done = conn->exec(sql);
    ASSERT_TRUE(done) << done.error().message << "\n" << sql;
  }
  void exec(std::string_view sql) { ::kerbonix::testing::exec_fixture_sql(*pool_, sql); }
  // Hands the error back instead of failing the test, for statements that are expected to be
  // refused.
  DbResult<void> try_exec(std::string_view sql) {
    auto conn = pool_->acquire();
    if (!conn) return std::unexpected(conn.error());
    return (*conn)->exec(sql);
  }
  std::vector<Row> rows(std::string_view sql) {
    auto conn = pool_->acquire();
    EXPECT_TRUE(conn);
    auto r = (*conn)->query(sql);
    EXPECT_TRUE(r) << r.error().message << "\n" << sql;
    return r ? *r : std::vector<Row>{};
  }
  // Reads the first column of the first row. The two markers keep "no row" and NULL apart from an
  // empty string.
  std::string text(std::string_view sql) {
    auto r = rows(sql);
    if (r.empty()) return "<no row>";
    return r.front().opt_text(0).value_or("<null>");
  }
  std::vector<std::string> texts(std::string_view sql) {
    std::vector<std::string> out;
    for (const Row& row : rows(sql)) out.push_back(row.opt_text(0).value_or("<null>"));
    return out;
  }
  // The search index keeps its data in tables named listings_fts_ and a suffix; the pattern hides
  // those but not listings_fts itself, as it asks for at least one more character.
  std::vector<std::string> object_names(std::string_view type) {
    return texts("SELECT name FROM sqlite_master WHERE type = '" + std::string(type) +
                 "' AND name NOT LIKE 'sqlite_%' AND name NOT LIKE 'listings_fts_%' ORDER BY name");
  }
  std::vector<std::string> columns(std::string_view table) {
    return texts("SELECT name FROM pragma_table_info('" + std::string(table) + "') ORDER BY cid");
  }

  // Every row of every ordinary table, for before/after comparisons.
  Json data_dump() {
    Json out = Json::object();
    for (const std::string& table :
         texts("SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%' "
               "AND name NOT LIKE 'listings_fts_%' ORDER BY name")) {
      Json list = Json::array();
      for (const Row& row : rows("SELECT * FROM " + quote_identifier(table) + " ORDER BY rowid"))
        list.push_back(row.to_json());
      out[table] = std::move(list);
    }
    // The index is read separately and with its rowid, so a row filed under the wrong listing
    // counts as a difference. If there is no index, the list is empty.
    Json fts = Json::array();
    if (!texts("SELECT name FROM sqlite_master WHERE name = 'listings_fts'").empty()) {
      for (const Row& row : rows("SELECT rowid AS rid, * FROM listings_fts ORDER BY rowid"))
        fts.push_back(row.to_json());
    }
    out["listings_fts"] = std::move(fts);
    return out;
  }
  Json schema_dump() {
    Json out = Json::array();
    for (const Row& row : rows("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name"))
      out.push_back(row.to_json());
    return out;
  }

  std::filesystem::path dir_;
  PoolPtr pool_;
};

// A template row that listings can refer to.
inline constexpr std::string_view kInsertTemplate =
    "INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at, "
    "updated_at) VALUES ('t1', 'Music', '[]', '{}', '', '{}', 'x', 'x')";

// A listing with every required column; extra is a list of further
// "column = value" pairs written as SQL column names and literals.
std::string insert_listing_sql(std::string_view id, std::string_view title,
                               const std::vector<std::pair<std::string, std::string>>& extra = {});

}  // namespace kerbonix::db::schema::testing
