// A connection keeps its hot statements prepared: each use of a kept one finds
// it reset and unbound, the cache stays within its bound, and the statements
// follow the schema they were prepared against.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "startup_test_support.hpp"

namespace kerbonix::db::testing {
namespace {

Connection open_test_db(const TempDir& dir) {
  auto conn = Connection::open(dir.path() / "kerbonix.db", OpenOptions{});
  if (!conn) ADD_FAILURE() << conn.error().message;
  return std::move(*conn);
}

TEST(StatementCache, AKeptStatementIsUsedAgainResetAndUnbound) {
  TempDir dir;
  Connection conn = open_test_db(dir);
  ASSERT_TRUE(conn.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t (v) VALUES ('a'), ('b');"));

  constexpr std::string_view kSelect = "SELECT ?1 AS p, (SELECT count(*) FROM t) AS n";
  auto first = conn.query_one_cached(kSelect, std::string("bound"));
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->get_text("p"), "bound");
  EXPECT_EQ(conn.cached_statements(), 1u);
  EXPECT_EQ(conn.statements_on_loan(), 0u);

  {
    // The same statement again, not prepared anew: its parameter from the last
    // use is gone and it stands at its start, holding no read open.
    auto again = conn.prepare_cached(kSelect);
    ASSERT_TRUE(again);
    EXPECT_EQ(conn.statement_cache_hits(), 1u);
    EXPECT_FALSE(sqlite3_stmt_busy((*again)->raw()));
    auto stepped = (*again)->step();
    ASSERT_TRUE(stepped && *stepped);
    EXPECT_TRUE((*again)->row().is_null(0));
    EXPECT_EQ((*again)->row().get_int("n"), 2);
  }

  // A query left after its first row (query_one) is reset when its loan ends,
  // so it keeps no read transaction that would hold back a checkpoint.
  ASSERT_TRUE(conn.query_one_cached("SELECT v FROM t ORDER BY id"));
  auto kept = conn.prepare_cached("SELECT v FROM t ORDER BY id");
  ASSERT_TRUE(kept);
  EXPECT_FALSE(sqlite3_stmt_busy((*kept)->raw()));
}

TEST(StatementCache, WritesThroughTheCacheChangeRowsEachTime) {
  TempDir dir;
  Connection conn = open_test_db(dir);
  ASSERT_TRUE(conn.exec("CREATE TABLE t (id TEXT PRIMARY KEY, status TEXT);"
                        "INSERT INTO t VALUES ('a', 'staged'), ('b', 'staged'), ('c', 'draft');"));
  constexpr std::string_view kClaim = "UPDATE t SET status = 'claimed' WHERE id = ?1 AND status = 'staged'";
  std::vector<std::int64_t> changed;
  for (const char* id : {"a", "b", "c", "a"}) changed.push_back(*conn.execute_cached(kClaim, std::string(id)));
  EXPECT_EQ(changed, (std::vector<std::int64_t>{1, 1, 0, 0}));
  EXPECT_EQ(conn.statement_cache_hits(), 3u);
}

TEST(StatementCache, TwoLoansOfOneTextAtOnceEachGetTheirOwnStatement) {
  TempDir dir;
  Connection conn = open_test_db(dir);
  ASSERT_TRUE(conn.exec("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1), (2), (3);"));
  constexpr std::string_view kRows = "SELECT v FROM t WHERE v >= ?1 ORDER BY v";
  std::vector<std::string> pairs;
  auto outer = conn.for_each_row_cached(
      kRows,
      [&](const Row& row) {
        // The inner read of the same text while the outer one is stepped.
        auto inner = conn.query_cached(kRows, row.get_int(0));
        ASSERT_TRUE(inner);
        pairs.push_back(fmt::format("{}:{}", row.get_int(0), inner->size()));
      },
      std::int64_t{1});
  ASSERT_TRUE(outer) << outer.error().message;
  EXPECT_EQ(pairs, (std::vector<std::string>{"1:3", "2:2", "3:1"}));
  EXPECT_EQ(conn.cached_statements(), 1u);
  EXPECT_EQ(conn.statements_on_loan(), 0u);
}

TEST(StatementCache, KeepsAtMostItsBoundTheLeastRecentGoingFirst) {
  TempDir dir;
  Connection conn = open_test_db(dir);
  const std::size_t bound = Connection::kStatementCacheCapacity;
  for (std::size_t i = 0; i < bound + 8; ++i) {
    ASSERT_TRUE(conn.query_one_cached(fmt::format("SELECT {} AS n", i)));
  }
  EXPECT_EQ(conn.cached_statements(), bound);
  const std::uint64_t hits = conn.statement_cache_hits();
  ASSERT_TRUE(conn.query_one_cached(fmt::format("SELECT {} AS n", bound + 7)));  // among the newest: kept
  EXPECT_EQ(conn.statement_cache_hits(), hits + 1);
  ASSERT_TRUE(conn.query_one_cached("SELECT 0 AS n"));  // the oldest: made room
  EXPECT_EQ(conn.statement_cache_hits(), hits + 1);
  conn.clear_statement_cache();
  EXPECT_EQ(conn.cached_statements(), 0u);
}

TEST(StatementCache, AKeptSelectStarFollowsAColumnAddedLater) {
  TempDir dir;
  Connection conn = open_test_db(dir);
  ASSERT_TRUE(conn.exec("CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('x');"));
  auto before = conn.query_one_cached("SELECT * FROM t");
  ASSERT_TRUE(before && *before);
  EXPECT_EQ((*before)->names(), std::vector<std::string>{"a"});
  ASSERT_TRUE(conn.exec("ALTER TABLE t ADD COLUMN b TEXT NOT NULL DEFAULT 'y'"));
  auto after = conn.query_one_cached("SELECT * FROM t");
  ASSERT_TRUE(after && *after) << (after ? "" : after.error().message);
  EXPECT_EQ((*after)->names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ((*after)->get_text("b"), "y");
}

TEST(StatementCache, EachPooledConnectionKeepsItsOwnAndGoesBackWithNoneOnLoan) {
  TempDir dir;
  auto pool = Pool::open(dir.path() / "kerbonix.db", OpenOptions{}, PoolOptions{.max_connections = 2});
  ASSERT_TRUE(pool);
  {
    auto a = (*pool)->acquire();
    auto b = (*pool)->acquire();
    ASSERT_TRUE(a && b);
    ASSERT_TRUE((*a)->query_one_cached("SELECT 1"));
    EXPECT_EQ((*a)->cached_statements(), 1u);
    EXPECT_EQ((*b)->cached_statements(), 0u);
  }
  // Whichever connection comes next, its kept statements are idle.
  for (int i = 0; i < 3; ++i) {
    auto conn = (*pool)->acquire();
    ASSERT_TRUE(conn);
    EXPECT_EQ((*conn)->statements_on_loan(), 0u);
    ASSERT_TRUE((*conn)->query_one_cached("SELECT 1"));
  }
}

}  // namespace
}  // namespace kerbonix::db::testing
