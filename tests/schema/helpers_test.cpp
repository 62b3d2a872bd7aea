// The pass's helpers and its failure rule.

#include <array>

#include "db/schema/schema_helpers.hpp"
#include "schema_test_db.hpp"

namespace kerbonix::db::schema::testing {
namespace {

class SchemaHelpers : public SchemaDb {};

constexpr std::array<ColumnDef, 2> kColumns{{{"b", "TEXT NOT NULL DEFAULT 'x'"}, {"c", "INTEGER"}}};

TEST_F(SchemaHelpers, MissingTableIsSkippedOnlyWhenAsked) {
  auto skipped = add_missing_columns(pool(), "absent", kColumns, /*skip_if_table_missing=*/true);
  EXPECT_TRUE(skipped);
  auto names = table_column_names(pool(), "absent");
  ASSERT_TRUE(names);
  EXPECT_TRUE(names->empty());

  auto tried = add_missing_columns(pool(), "absent", kColumns, /*skip_if_table_missing=*/false);
  ASSERT_FALSE(tried);
  EXPECT_EQ(tried.error(), "error returned from database: (code: 1) no such table: absent");
}

TEST_F(SchemaHelpers, OnlyMissingColumnsAreAddedInListOrder) {
  exec("CREATE TABLE t (a TEXT, c INTEGER); INSERT INTO t VALUES ('row', 7)");
  ASSERT_TRUE(add_missing_columns(pool(), "t", kColumns, true));
  EXPECT_EQ(columns("t"), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(text("SELECT a || c || b FROM t"), "row7x");
  // A view of that name is no table.
  exec("CREATE VIEW v AS SELECT 1 AS a");
  EXPECT_FALSE(*table_exists(pool(), "v"));
  EXPECT_TRUE(*table_exists(pool(), "t"));
  EXPECT_FALSE(*table_exists(pool(), "T"));
}

TEST_F(SchemaHelpers, FirstFailingStatementStopsTheListWithItsOwnMessage) {
  auto r = execute_statements(pool(), {"CREATE TABLE one (a)", "CREATE TABLE one (a)", "CREATE TABLE two (a)"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "error returned from database: (code: 1) table one already exists");
  EXPECT_EQ(object_names("table"), std::vector<std::string>{"one"});
  EXPECT_TRUE(execute_statements(pool(), std::initializer_list<std::string_view>{}));
}

TEST_F(SchemaHelpers, EnsureStopsAtTheFirstFailureAndPassesItsTextOn) {
  // A view where the listings table belongs: the listings step can't index it.
  exec("CREATE VIEW listings AS SELECT 1 AS status, 2 AS job_status");
  auto r = ensure_schema(pool());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "error returned from database: (code: 1) views may not be indexed");
  // The pass is written whole or not at all: what earlier steps created is
  // rolled back with it, and later steps never ran.
  auto tables = object_names("table");
  EXPECT_EQ(std::find(tables.begin(), tables.end(), "templates"), tables.end());
  EXPECT_EQ(std::find(tables.begin(), tables.end(), "photo_folders"), tables.end());
}

}  // namespace
}  // namespace kerbonix::db::schema::testing
