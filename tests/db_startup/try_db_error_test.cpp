#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "startup_test_support.hpp"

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

// Leaving for a Result, it becomes an Error with the same code and message.
Result<std::int64_t> insert_for_user(Connection& conn) {
  std::int64_t changed = TRY(conn.execute(kDuplicateInsert));
  return changed + 100;
}

TEST(TryOnDatabaseErrors, KeepsTheCodeInTheLayerAndOnTheWayOut) {
  Connection conn = table_with_one_row();
  auto in_layer = insert_in_db_layer(conn);
  ASSERT_FALSE(in_layer);
  EXPECT_EQ(in_layer.error().code, SQLITE_CONSTRAINT_PRIMARYKEY);
  EXPECT_EQ(in_layer.error().message,
            "error returned from database: (code: 1555) UNIQUE constraint failed: t.k");

  auto for_user = insert_for_user(conn);
  ASSERT_FALSE(for_user);
  EXPECT_EQ(for_user.error().message, in_layer.error().message);
  EXPECT_EQ(for_user.error().code, SQLITE_CONSTRAINT_PRIMARYKEY);
  EXPECT_EQ(for_user.error().kind, ErrorKind::conflict);

  // And on success both yield the value.
  MUST(conn.exec("DELETE FROM t"));
  EXPECT_EQ(insert_in_db_layer(conn).value(), 101);
  MUST(conn.exec("DELETE FROM t"));
  EXPECT_EQ(insert_for_user(conn).value(), 101);
}

// Busy and locked, with every extended code, are what a caller may wait out;
// the message goes on word for word and the code stays.
TEST(DatabaseErrorKinds, FollowSqlitesCodeNotTheMessage) {
  struct Case {
    DbError error;
    ErrorKind kind;
  } cases[] = {
      {{SQLITE_BUSY, "error returned from database: (code: 5) database is locked"}, ErrorKind::busy},
      {{SQLITE_BUSY_SNAPSHOT, "the snapshot moved on"}, ErrorKind::busy},
      {{SQLITE_BUSY_RECOVERY, "recovering"}, ErrorKind::busy},
      {{SQLITE_LOCKED, "database table is locked"}, ErrorKind::busy},
      {{SQLITE_LOCKED_SHAREDCACHE, "shared cache"}, ErrorKind::busy},
      {{SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed: photo_folders.name"}, ErrorKind::conflict},
      {{SQLITE_CONSTRAINT_FOREIGNKEY, "FOREIGN KEY constraint failed"}, ErrorKind::conflict},
      {{SQLITE_CONSTRAINT_NOTNULL, "NOT NULL constraint failed: t.k"}, ErrorKind::internal},
      {{SQLITE_INTERRUPT, "interrupted"}, ErrorKind::cancelled},
      {{SQLITE_IOERR_WRITE, "error returned from database: (code: 5) database is locked"}, ErrorKind::internal},
      {{SQLITE_CORRUPT, "database disk image is malformed"}, ErrorKind::internal},
      {layer_error("code: 5 database is locked"), ErrorKind::internal},
      {layer_error("pool timed out", ErrorKind::timed_out), ErrorKind::timed_out},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.message);
    const Error error = c.error;
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_EQ(error.code, c.error.code == 0 ? std::nullopt : std::optional<int>(c.error.code));
    EXPECT_EQ(error.message, c.error.message);
    // And back into the layer's form for a write retry, unchanged.
    const DbError back = db_error(error);
    EXPECT_EQ(back.code, c.error.code);
    EXPECT_EQ(back.kind(), c.kind);
    EXPECT_EQ(back.message, c.error.message);
  }
  // An HTTP status is not SQLite's code.
  const DbError remote = db_error(Error(ErrorKind::remote, "Service Unavailable", SQLITE_BUSY));
  EXPECT_EQ(remote.code, 0);
  EXPECT_EQ(remote.kind(), ErrorKind::remote);
}

// A database really held by another connection gives a busy Error.
TEST(DatabaseErrorKinds, ALockHeldElsewhereIsBusy) {
  const TempDir dir;
  const std::filesystem::path path = dir.path() / "busy.db";
  {
    Connection holder = MUST(Connection::open(path, OpenOptions{.busy_timeout = std::chrono::milliseconds{0}}));
    MUST(holder.exec("CREATE TABLE t (k TEXT); BEGIN IMMEDIATE; INSERT INTO t VALUES ('a');"));
    Connection other = MUST(Connection::open(path, OpenOptions{.busy_timeout = std::chrono::milliseconds{0}}));
    auto write = [&]() -> Result<std::int64_t> { return TRY(other.execute("INSERT INTO t VALUES ('b')")); };
    auto refused = write();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::busy);
    EXPECT_EQ(refused.error().code, SQLITE_BUSY);
    EXPECT_EQ(refused.error().message, "error returned from database: (code: 5) database is locked");
    MUST(holder.exec("ROLLBACK"));
  }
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
