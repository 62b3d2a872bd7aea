// The connection pool hands connections out in the order they were asked for.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "startup_test_support.hpp"

namespace kerbonix::db::testing {
namespace {

// Waits until `count` callers are queued on the pool; false if that never happens.
bool wait_for_waiting(Pool& pool, std::size_t count) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pool.waiting() != count) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::yield();
  }
  return true;
}

class PoolOfOne : public ::testing::Test {
 protected:
  void open(std::chrono::milliseconds acquire_timeout) {
    auto pool = Pool::open(dir_.path() / "kerbonix.db", OpenOptions{},
                           PoolOptions{.max_connections = 1, .acquire_timeout = acquire_timeout});
    ASSERT_TRUE(pool) << pool.error().message;
    pool_ = *pool;
  }

  // Takes a connection and notes the name while holding it, so the notes
  // come in the order the connection was served.
  void take(const std::string& name) {
    auto conn = pool_->acquire();
    std::lock_guard lock(mutex_);
    served_.push_back(conn ? name : name + ": " + conn.error().message);
  }

  TempDir dir_;
  PoolPtr pool_;
  std::mutex mutex_;
  std::vector<std::string> served_;
};

TEST_F(PoolOfOne, ServesWaitersInTheOrderTheyCame) {
  open(std::chrono::seconds(30));
  std::optional<PooledConnection> held;
  {
    auto first = pool_->acquire();
    ASSERT_TRUE(first) << first.error().message;
    held.emplace(std::move(*first));
  }
  std::vector<std::jthread> waiters;
  for (const char* name : {"A", "B", "C"}) {
    waiters.emplace_back([this, name] { take(name); });
    ASSERT_TRUE(wait_for_waiting(*pool_, waiters.size())) << name << " never queued";
  }
  // The holder lets go and at once asks again: the queued callers come first.
  held.reset();
  take("late");
  waiters.clear();
  EXPECT_EQ(served_, (std::vector<std::string>{"A", "B", "C", "late"}));
  EXPECT_EQ(pool_->waiting(), 0u);
}

TEST_F(PoolOfOne, AWaiterThatGaveUpLeavesTheQueue) {
  open(std::chrono::milliseconds(20));
  std::optional<PooledConnection> held;
  {
    auto first = pool_->acquire();
    ASSERT_TRUE(first) << first.error().message;
    held.emplace(std::move(*first));
  }
  take("timed out");
  EXPECT_EQ(pool_->waiting(), 0u);
  // The released connection is not handed to the caller that left.
  held.reset();
  take("next");
  EXPECT_EQ(served_, (std::vector<std::string>{
                         "timed out: pool timed out while waiting for an open connection", "next"}));
}


// A connection carries its TEMP tables, so one that survives a return to the
// pool still has the mark made on it.
bool has_mark(PooledConnection& conn) {
  auto row = conn->query_one("SELECT count(*) AS n FROM temp.sqlite_master WHERE name = 'pool_mark'");
  return row && *row && (*row)->get_int("n") == 1;
}

struct RecycleCase {
  const char* name;
  std::chrono::milliseconds idle_timeout;
  std::chrono::milliseconds max_lifetime;
  bool lent_again;
};

TEST(PoolRecycling, ClosesConnectionsPastTheirIdleTimeOrLifetime) {
  const RecycleCase cases[] = {
      {"fresh and recently used", std::chrono::minutes(10), std::chrono::minutes(30), true},
      {"idle too long", std::chrono::milliseconds(1), std::chrono::minutes(30), false},
      {"too old", std::chrono::minutes(10), std::chrono::milliseconds(1), false},
  };
  for (const RecycleCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto pool = Pool::open(dir.path() / "kerbonix.db", OpenOptions{},
                           PoolOptions{.max_connections = 1,
                                       .acquire_timeout = std::chrono::seconds(5),
                                       .idle_timeout = c.idle_timeout,
                                       .max_lifetime = c.max_lifetime});
    ASSERT_TRUE(pool) << pool.error().message;
    {
      auto conn = (*pool)->acquire();
      ASSERT_TRUE(conn) << conn.error().message;
      ASSERT_TRUE((*conn)->exec("CREATE TEMP TABLE pool_mark (x)"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A pool of one that lost track of a closed connection's slot would time
    // out here instead of opening a new one.
    auto again = (*pool)->acquire();
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(has_mark(*again), c.lent_again);
  }
}

TEST(PoolRecycling, AssigningOverAHeldConnectionGivesItBack) {
  TempDir dir;
  auto pool = Pool::open(dir.path() / "kerbonix.db", OpenOptions{},
                         PoolOptions{.max_connections = 2, .acquire_timeout = std::chrono::milliseconds(300)});
  ASSERT_TRUE(pool) << pool.error().message;
  auto first = (*pool)->acquire();
  auto second = (*pool)->acquire();
  ASSERT_TRUE(first && second);
  *first = std::move(*second);
  auto third = (*pool)->acquire();
  EXPECT_TRUE(third) << third.error().message;
}

// The end of the process: the idle connections close at once (each with its
// "PRAGMA optimize"), a lent one when it comes back, and callers queued or
// new are refused; with the last one closed the write-ahead log is gone.
TEST(PoolClosing, ClosesEveryConnectionAndRefusesCallersFromThenOn) {
  TempDir dir;
  const auto file = dir.path() / "kerbonix.db";
  auto pool = Pool::open(file, OpenOptions{},
                         PoolOptions{.max_connections = 2, .acquire_timeout = std::chrono::seconds(30)});
  ASSERT_TRUE(pool) << pool.error().message;
  {
    auto conn = (*pool)->acquire();
    ASSERT_TRUE(conn);
    ASSERT_TRUE((*conn)->exec("CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT);"
                              "CREATE INDEX item_name ON item (name);"
                              "INSERT INTO item (name) VALUES ('a'), ('b'), ('c');"));
    // The planner uses the index: "PRAGMA optimize" gives the table statistics.
    ASSERT_TRUE((*conn)->query_one("SELECT id FROM item WHERE name = 'b'"));
  }
  std::optional<PooledConnection> lent;
  {
    auto first = (*pool)->acquire();
    auto second = (*pool)->acquire();
    ASSERT_TRUE(first && second);
    lent.emplace(std::move(*first));
  }  // the second goes back idle
  std::optional<DbResult<PooledConnection>> queued_answer;
  std::thread queued([&] {
    auto a = (*pool)->acquire();
    auto b = (*pool)->acquire();  // a pool of two with one lent: this one queues
    queued_answer.emplace(std::move(b));
  });
  ASSERT_TRUE(wait_for_waiting(**pool, 1));

  (*pool)->close();
  queued.join();
  ASSERT_TRUE(queued_answer);
  ASSERT_FALSE(*queued_answer);
  EXPECT_EQ(queued_answer->error().kind(), ErrorKind::cancelled);
  auto later = (*pool)->acquire();
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().kind(), ErrorKind::cancelled);
  EXPECT_TRUE(std::filesystem::exists(file.string() + "-wal")) << "the lent connection is still open";

  lent.reset();
  EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
  EXPECT_FALSE(std::filesystem::exists(file.string() + "-shm"));
  auto check = Connection::open(file, OpenOptions{.optimize_on_close = false});
  ASSERT_TRUE(check);
  auto stats = check->query_one("SELECT count(*) FROM sqlite_stat1 WHERE tbl = 'item'");
  ASSERT_TRUE(stats) << stats.error().message;
  ASSERT_TRUE(*stats);
  EXPECT_GE((**stats).get_int(0), 1);
}

}  // namespace
}  // namespace kerbonix::db::testing
