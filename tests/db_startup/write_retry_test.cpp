/*
 * Tests how a write gets past a locked database and how writers of one listing take turns. The
 * retry tests feed run_write_with_retry either scripted errors or a real begin_immediate_write;
 * FakeClock records the waits, and its sleep hook can release the competing lock between two
 * attempts. The listing tests take locks from the maps in an AppState, where an entry lasts only
 * as long as somebody keeps the pointer to it. The last test joins both parts: threads hold the
 * listing lock around a separate read and a retried write.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <deque>
#include <thread>

#include "services/app_state.hpp"
#include "db/write_retry.hpp"
#include "startup_test_support.hpp"

namespace kerbonix::db::testing {
namespace {

using std::chrono::milliseconds;

TEST(WriteRetry, RetriesOnlyTransientLocksAfter35ThenSeventyMilliseconds) {
  struct Case {
    const char* name;
    std::vector<DbError> failures;  // attempts fail with these in turn, then succeed
    // Counts calls of the body including the first, so `sleeps` is one shorter: no wait follows
    // the final attempt.
    int attempts;
    std::vector<milliseconds> sleeps;
    std::optional<std::string> error;  // the error returned, or success
  } cases[] = {
      {"busy three times: the third error, unchanged",
       {{SQLITE_BUSY, "first"}, {SQLITE_BUSY, "second"}, {SQLITE_BUSY, "third"}},
       3,
       {milliseconds{35}, milliseconds{70}},
       "third"},
      {"busy once, then success", {{SQLITE_BUSY, "busy"}}, 2, {milliseconds{35}}, std::nullopt},
      {"busy snapshot and locked count as transient",
       {{SQLITE_BUSY_SNAPSHOT, "snapshot"}, {SQLITE_LOCKED, "locked"}},
       3,
       {milliseconds{35}, milliseconds{70}},
       std::nullopt},
      {"constraint failure: at once",
       {{SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed: settings.key"}},
       1,
       {},
       "UNIQUE constraint failed: settings.key"},
      // The text looks like a lock; the code says disk failure: never retried.
      {"I/O error that reads like a lock",
       {{SQLITE_IOERR_WRITE, "error returned from database: (code: 5) database is locked"}},
       1,
       {},
       "error returned from database: (code: 5) database is locked"},
      {"corruption", {{SQLITE_CORRUPT, "database disk image is malformed"}}, 1, {}, "database disk image is malformed"},
      {"an error of our own layer", {{0, "code: 5 database is locked"}}, 1, {}, "code: 5 database is locked"},
      // The kind decides, whatever the words: a lock met on the way and told
      // in other words is still waited out.
      {"a busy error of our own layer, in other words",
       {{0, "another writer holds the listing", ErrorKind::busy}},
       2,
       {milliseconds{35}},
       std::nullopt},
      {"a lock error reworded on its way", {db_error(Error(ErrorKind::busy, "settings are being saved", SQLITE_BUSY))},
       2, {milliseconds{35}}, std::nullopt},
      {"a not-found that reads like a lock", {{0, "database is locked", ErrorKind::not_found}}, 1, {},
       "database is locked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new clock per case starts with no recorded sleeps. It goes at the end of the iteration, so
    // its destructor clears the override before the next case installs its own.
    FakeClock clock;
    std::deque<DbError> failures(c.failures.begin(), c.failures.end());
    int attempts = 0;
    // Each call uses up one scripted failure. For the snapshot and locked case, call one fails and
    // 35 ms is recorded, call two fails and 70 ms is recorded, and call three finds the queue
    // empty and returns 42.
    auto result = run_write_with_retry([&]() -> DbResult<int> {
      ++attempts;
      if (failures.empty()) return 42;
      DbError e = failures.front();
      failures.pop_front();
      return std::unexpected(e);
    });
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(clock.sleeps(), c.sleeps);
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, *c.error);
    } else {
      ASSERT_TRUE(result);
      EXPECT_EQ(*result, 42);
    }
  }
}

class ImmediateWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    // With no busy timeout SQLite reports a held lock at once instead of waiting inside the call,
    // so the only waits are those of the retry, which the fake clock can record.
    auto pool = Pool::open(file(), OpenOptions{.busy_timeout = milliseconds{0}}, PoolOptions{});
    ASSERT_TRUE(pool) << pool.error().message;
    pool_ = *pool;
    exec_unchecked(file(), "CREATE TABLE counters (name TEXT PRIMARY KEY, value INTEGER NOT NULL);"
                           "INSERT INTO counters VALUES ('c', 0);");
  }
  std::filesystem::path file() const { return dir_.path() / "kerbonix.db"; }

  // Declared before the pool so that it is destroyed after it: the pool is let go before the
  // directory is removed.
  TempDir dir_;
  PoolPtr pool_;
};

TEST_F(ImmediateWrite, FailedBodyRollsBackEverything) {
  // The update succeeds, then the insert meets the existing key 'c'. Reading 0 afterwards, not 5,
  // shows that the earlier update was undone with the failed insert.
  auto result = begin_immediate_write(*pool_, [](Connection& c) -> DbResult<std::int64_t> {
    if (auto r = c.execute("UPDATE counters SET value = 5"); !r) return r;
    return c.execute("INSERT INTO counters VALUES ('c', 1)");
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, SQLITE_CONSTRAINT_PRIMARYKEY);
  EXPECT_EQ(lines(*pool_, "SELECT value FROM counters"), std::vector<std::string>{"0"});
}

TEST_F(ImmediateWrite, LockedDatabaseIsRetriedUntilTheOtherWriterCommits) {
  FakeClock clock;
  auto blocker = Connection::open(file(), OpenOptions{});
  ASSERT_TRUE(blocker);
  // Takes the write lock without changing a row, so the counter's final value comes from the
  // retried update alone.
  ASSERT_TRUE(blocker->exec("BEGIN IMMEDIATE"));
  // The other writer finishes while we wait before the second attempt.
  clock.on_sleep([&] { (void)blocker->exec("COMMIT"); });

  int attempts = 0;
  auto result = run_write_with_retry([&] {
    ++attempts;
    return begin_immediate_write(*pool_, [](Connection& c) { return c.execute("UPDATE counters SET value = value + 1"); });
  });
  ASSERT_TRUE(result) << result.error().message;
  // The first attempt is refused, the 35 ms sleep runs the hook that commits, and the second
  // attempt raises the value from 0 to 1.
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(clock.sleeps(), std::vector<milliseconds>{milliseconds{35}});
  EXPECT_EQ(lines(*pool_, "SELECT value FROM counters"), std::vector<std::string>{"1"});
}

TEST_F(ImmediateWrite, HeldLockFailsAfterThreeAttemptsWithSqlitesBusyError) {
  FakeClock clock;
  auto blocker = Connection::open(file(), OpenOptions{});
  ASSERT_TRUE(blocker);
  ASSERT_TRUE(blocker->exec("BEGIN IMMEDIATE"));
  int attempts = 0;
  auto result = run_write_with_retry([&] {
    ++attempts;
    return begin_immediate_write(*pool_, [](Connection& c) { return c.execute("UPDATE counters SET value = 9"); });
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(attempts, 3);
  // Compares the primary code, which is the same for plain busy and its extended forms.
  EXPECT_EQ(result.error().primary_code(), SQLITE_BUSY);
  EXPECT_EQ(result.error().message, "error returned from database: (code: 5) database is locked");
  // SQLite refuses a ROLLBACK outside a transaction, so this also shows that the blocker held its
  // lock through all three attempts.
  ASSERT_TRUE(blocker->exec("ROLLBACK"));
}

TEST(ListingWriteLock, OneLockPerTrimmedListingId) {
  AppState state;
  // Keeping `a` alive keeps the entry in the map; the lookups below can then be compared with it
  // by pointer.
  auto a = listing_write_lock(*state.listing_write_locks, ListingId::trusted("L1"));
  EXPECT_EQ(listing_write_lock(*state.listing_write_locks, ListingId::read("  L1\t").value()), a);
  EXPECT_EQ(listing_write_lock(*state.listing_write_locks, ListingId::read("\u00a0L1\u3000").value()), a);  // no-break and ideographic spaces
  EXPECT_NE(listing_write_lock(*state.listing_write_locks, ListingId::trusted("L2")), a);
  // Only surrounding whitespace is dropped; case still tells two ids apart.
  EXPECT_NE(listing_write_lock(*state.listing_write_locks, ListingId::trusted("l1")), a);
}

// Listing ids come from outside; a lock nobody holds or waits for must not
// stay behind, however many ids pass through.
TEST(ListingWriteLock, ALockGoesWhenNoWriterHoldsOrWaitsForIt) {
  AppState state;
  constexpr int kThreads = 4;
  constexpr int kIds = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kIds; ++i) {
        // The thread number makes this id unique to its thread: 4 threads with 50 ids give 200
        // entries, each with a key of over 64 KiB, that would pile up if they stayed.
        auto own = listing_write_lock(*state.listing_write_locks,
                                      ListingId::trusted(std::to_string(t) + "-" + std::to_string(i) + std::string(64 << 10, 'x')));
        std::lock_guard held(*own);
        // All threads meet on this one lock. It is taken after the thread's own, which no other
        // thread asks for, so no two threads can wait for each other.
        auto shared = listing_write_lock(*state.listing_write_locks, ListingId::read(" L1 ").value());
        std::lock_guard waited(*shared);
      }
    });
  }
  // The threads must be done before the map is checked, since a pointer still held in one would
  // keep its entry.
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(state.listing_write_locks->empty()) << state.listing_write_locks->size() << " locks left";

  auto held = listing_write_lock(*state.listing_write_locks, ListingId::trusted("L1"));
  std::unique_lock guard(*held);
  EXPECT_FALSE(listing_write_lock(*state.listing_write_locks, ListingId::read("\tL1").value())->try_lock());
  // Unlocking comes before the reset, as the mutex may go with its last pointer. The unlock alone
  // does not remove the entry: `held` still counts as one.
  guard.unlock();
  EXPECT_EQ(state.listing_write_locks->size(), 1u);
  held.reset();
  EXPECT_TRUE(state.listing_write_locks->empty());
}

// The provenance lock is a map of its own: holding it never blocks a writer of
// the same listing, and its entries go like the write locks' do.
TEST(ListingProvenanceLock, OnePerTrimmedIdApartFromTheWriteLock) {
  AppState state;
  auto lock = listing_provenance_lock(*state.listing_provenance_locks, ListingId::trusted("L1"));
  EXPECT_EQ(listing_provenance_lock(*state.listing_provenance_locks, ListingId::read(" L1\t").value()), lock);
  EXPECT_NE(listing_provenance_lock(*state.listing_provenance_locks, ListingId::trusted("L2")), lock);
  std::unique_lock held(*lock);
  EXPECT_FALSE(listing_provenance_lock(*state.listing_provenance_locks, ListingId::read("L1 ").value())->try_lock());
  auto writer = listing_write_lock(*state.listing_write_locks, ListingId::trusted("L1"));
  EXPECT_TRUE(writer->try_lock());
  writer->unlock();
  held.unlock();
  writer.reset();
  // Each returned pointer is dropped at once, so the 1000 ids leave nothing behind and only the
  // entry kept by `lock` remains.
  for (int i = 0; i < 1000; ++i) (void)listing_provenance_lock(*state.listing_provenance_locks, ListingId::trusted(std::to_string(i)));
  EXPECT_EQ(state.listing_provenance_locks->size(), 1u);
  lock.reset();
  EXPECT_TRUE(state.listing_provenance_locks->empty());
}

TEST(ListingWriteLock, SerialisesReadCheckWriteSequencesOfOneListing) {
  TempDir dir;
  auto file = dir.path() / "kerbonix.db";
  auto pool = open_pool(file);
  exec_unchecked(file, "CREATE TABLE revisions (listing_id TEXT PRIMARY KEY, revision INTEGER NOT NULL);"
                       "INSERT INTO revisions VALUES ('L1', 0);");
  AppState state;
  constexpr int kWriters = 4;
  constexpr int kWrites = 25;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&] {
      for (int i = 0; i < kWrites; ++i) {
        auto lock = listing_write_lock(*state.listing_write_locks, ListingId::read(" L1 ").value());
        // Declared after the pointer, the guard is released first, while the mutex still exists.
        std::lock_guard guard(*lock);
        // Read, then write in a transaction of its own: only the listing lock
        // keeps another writer from slipping in between.
        auto conn = pool->acquire();
        ASSERT_TRUE(conn);
        auto row = (*conn)->query_one("SELECT revision FROM revisions WHERE listing_id = 'L1'");
        ASSERT_TRUE(row && *row);
        std::int64_t seen = (**row).get_int("revision");
        // A retry writes the same `seen` + 1 again. That value stays right because the listing
        // lock is held across the waits.
        auto written = run_write_with_retry([&] {
          return begin_immediate_write(*pool, [&](Connection& c) {
            // The new value comes from the earlier read, not from `revision + 1` in SQL. Two
            // writers that both read 7 would both store 8, and the total would fall short of 4 *
            // 25 = 100.
            return c.execute("UPDATE revisions SET revision = ?1 WHERE listing_id = 'L1'", seen + 1);
          });
        });
        ASSERT_TRUE(written) << written.error().message;
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(lines(*pool, "SELECT revision FROM revisions"), std::vector<std::string>{std::to_string(kWriters * kWrites)});
}

}  // namespace
}  // namespace kerbonix::db::testing
