#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::db::testing {
namespace {

constexpr std::string_view kDuplicateInsert = "INSERT INTO t (k) VALUES ('a')";

Connection table_with_one_row() {
  Connection conn = MUST(Connection::open_memory());
  MUST(conn.exec("CREATE TABLE t (k TEXT PRIMARY KEY); INSERT INTO t (k) VALUES ('a');"));
  return conn;
}

// Inside the database layer the error stays whole: the write retry and the
// diagnostics read its code.
DbResult<std::int64_t> insert_in_db_layer(Connection& conn) {
  std::int64_t changed = TRY(conn.execute(kDuplicateInsert));
  return changed + 100;
}

// Leaving for a Result, only the message goes on.
Result<std::int64_t> insert_for_user(Connection& conn) {
  std::int64_t changed = TRY(conn.execute(kDuplicateInsert));
  return changed + 100;
}

TEST(TryOnDatabaseErrors, KeepsTheCodeInTheLayerAndHandsOnTheMessageAlone) {
  Connection conn = table_with_one_row();
  auto in_layer = insert_in_db_layer(conn);
  ASSERT_FALSE(in_layer);
  EXPECT_EQ(in_layer.error().code, SQLITE_CONSTRAINT_PRIMARYKEY);
  EXPECT_EQ(in_layer.error().message,
            "error returned from database: (code: 1555) UNIQUE constraint failed: t.k");

  auto for_user = insert_for_user(conn);
  ASSERT_FALSE(for_user);
  EXPECT_EQ(for_user.error(), in_layer.error().message);

  // And on success both yield the value.
  MUST(conn.exec("DELETE FROM t"));
  EXPECT_EQ(insert_in_db_layer(conn).value(), 101);
  MUST(conn.exec("DELETE FROM t"));
  EXPECT_EQ(insert_for_user(conn).value(), 101);
}

TEST(MustOnDatabaseErrorsDeathTest, EndsTheProcessWithTheDatabaseMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Connection conn = table_with_one_row();
        (void)MUST(conn.execute(kDuplicateInsert));
      },
      "fatal: error returned from database: \\(code: 1555\\) UNIQUE constraint failed: t.k");
}

}  // namespace
}  // namespace kerbonix::db::testing
