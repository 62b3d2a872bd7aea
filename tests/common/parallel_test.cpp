/*
 * Checks the helpers that spread work over threads: over chunks of two lists, over four variants
 * and over single indexes. Latches inside the routines force an awkward finishing order, so result
 * order and waiting are proved rather than left to the scheduler. What the routines record is kept
 * under a mutex or in atomics, and is read once the run has returned. Failures are checked in
 * three forms: returned as an error, rethrown to the caller, or ending the process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/parallel.hpp"

namespace kerbonix::common {
namespace {

// Holds all three arguments a routine received, so a single comparison shows that entry, input and
// context were paired correctly.
struct Scored {
  int entry;
  std::string input;
  int bonus;
  bool operator==(const Scored&) const = default;
};

// Routines on several threads append to chunks, so each append must hold lock.
struct ChunkLog {
  std::mutex lock;
  std::vector<std::vector<int>> chunks;  // entries each call saw
};

TEST(ChunkedRun, TenEntriesInChunksOfFourKeepEntryOrder) {
  std::vector<int> entries(10);
  std::vector<std::string> inputs;
  for (int i = 0; i < 10; ++i) {
    entries[i] = i;
    inputs.push_back("in" + std::to_string(i));
  }
  const int context = 100;
  ChunkLog log;
  // The first chunk finishes last: results must still come back in entry order.
  std::latch later_chunks_done(2);
  const auto routine = [&](std::span<const int> es, std::span<const std::string> ins, const int& ctx) {
    {
      // The inner scope gives the lock back before the wait below. If the first chunk waited while
      // holding it, the others could never log or count down, and the run would hang.
      std::lock_guard guard(log.lock);
      log.chunks.emplace_back(es.begin(), es.end());
    }
    // Ten entries in fours give chunks starting at 0, 4 and 8. The last two bring the latch to
    // zero, so the first chunk needs them to run beside it.
    if (es.front() == 0) later_chunks_done.wait();
    std::vector<Scored> out;
    for (std::size_t i = 0; i < es.size(); ++i) out.push_back({es[i], ins[i], ctx});
    if (es.front() != 0) later_chunks_done.count_down();
    return out;
  };

  const std::vector<Scored> results = run_chunked(entries, inputs, 4, context, routine, "scoring failed");

  ASSERT_EQ(results.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(results[i], (Scored{i, "in" + std::to_string(i), 100}));
  // Chunks are logged in the order they arrive, which varies from run to run.
  std::sort(log.chunks.begin(), log.chunks.end());
  EXPECT_EQ(log.chunks, (std::vector<std::vector<int>>{{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9}}));
}

TEST(ChunkedRun, WorkerCountFollowsTheShorterList) {
  // Returns the sorted pairs of span sizes the routine was given, one pair per call; the results
  // of the run itself are ignored.
  const auto run = [](std::size_t entry_count, std::size_t input_count, std::size_t chunk) {
    const std::vector<int> entries(entry_count, 1);
    const std::vector<int> inputs(input_count, 2);
    std::vector<std::pair<std::size_t, std::size_t>> sizes;
    std::mutex lock;
    const auto routine = [&](std::span<const int> es, std::span<const int> ins, const int&) {
      std::lock_guard guard(lock);
      sizes.emplace_back(es.size(), ins.size());
      return std::vector<int>(es.size(), 0);
    };
    run_chunked(entries, inputs, chunk, 0, routine, "scoring failed");
    std::sort(sizes.begin(), sizes.end());
    return sizes;
  };
  using Sizes = std::vector<std::pair<std::size_t, std::size_t>>;
  EXPECT_EQ(run(0, 0, 4), Sizes{});
  EXPECT_EQ(run(5, 0, 4), Sizes{});
  EXPECT_EQ(run(3, 3, 8), (Sizes{{3, 3}}));
  // The second list's chunks are clipped to its own length.
  EXPECT_EQ(run(10, 6, 4), (Sizes{{4, 2}, {4, 4}}));
}

// The answering variant: a chunk that throws fails the run only after every
// chunk has ended, and the first failure in chunk order is the one reported,
// whichever chunk failed first in time.
TEST(ChunkedRun, AnsweringVariantReportsTheFirstFailingChunkAfterAllEnded) {
  std::vector<int> entries(12);
  for (int i = 0; i < 12; ++i) entries[i] = i;
  std::atomic<int> ended{0};
  std::latch late_failure_thrown(1);
  const auto routine = [&](std::span<const int> es, std::span<const int>, const int&) -> std::vector<int> {
    // The destructor also runs when the routine throws, so failed chunks are counted as ended too.
    struct Count {
      std::atomic<int>& ended;
      ~Count() { ++ended; }
    } count{ended};
    // Chunk 3 fails first in time; chunk 1 fails later, but comes first.
    if (es.front() == 9) {
      late_failure_thrown.count_down();
      throw std::runtime_error("chunk three");
    }
    // Twelve entries in threes start at 0, 3, 6 and 9, so a front of 3 is chunk 1 and a front of 9
    // is chunk 3.
    if (es.front() == 3) {
      late_failure_thrown.wait();
      throw std::runtime_error("chunk one");
    }
    return {es.begin(), es.end()};
  };

  const auto answer = try_run_chunked(entries, entries, 3, 0, routine, "resolver panel scoring worker panicked");

  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "resolver panel scoring worker panicked: chunk one");
  EXPECT_EQ(ended.load(), 4);

  const auto identity = [](std::span<const int> es, std::span<const int>, const int&) {
    return std::vector<int>(es.begin(), es.end());
  };
  // Chunks of 5, 5 and 2 must join back into the original list.
  const auto whole = try_run_chunked(entries, entries, 5, 0, identity, "x");
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(*whole, entries);
}

TEST(PerVariantRun, FourWorkersResultsByVariant) {
  const std::string shared = "inputs";
  std::mutex lock;
  std::set<std::thread::id> threads;
  std::atomic<int> seen_same_inputs{0};
  // Variant 0 finishes last; results still sit at their variant's position.
  std::latch others_done(3);
  const auto routine = [&](std::uint8_t variant, const std::string& inputs) {
    // Comparing addresses shows that every worker gets the caller's own object and not a copy.
    if (&inputs == &shared) ++seen_same_inputs;
    {
      std::lock_guard guard(lock);
      threads.insert(std::this_thread::get_id());
    }
    if (variant == 0) {
      others_done.wait();
    } else {
      others_done.count_down();
    }
    return std::string("variant ") + std::to_string(variant);
  };

  const std::array<std::string, 4> results = run_per_variant(shared, routine, "projection failed");

  EXPECT_EQ(results, (std::array<std::string, 4>{"variant 0", "variant 1", "variant 2", "variant 3"}));
  EXPECT_EQ(seen_same_inputs.load(), 4);
  // Pool threads may take more than one variant each; variant 0 waiting for the
  // others shows they ran side by side, off the caller's thread.
  EXPECT_GE(threads.size(), 2u);
  EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

// Each index is taken exactly once whatever the worker count; items that yield
// nothing are left out.
TEST(IndexedRun, EveryIndexTakenOnceAndEmptyYieldsSkipped) {
  // Covers no items, more workers than items, a single worker, and far more items than workers.
  struct Case {
    std::size_t items;
    std::size_t workers;
  } cases[] = {{0, 4}, {3, 8}, {1, 1}, {500, 4}, {500, 1}};
  for (const auto& c : cases) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < c.items; ++i) names.push_back("field_" + std::to_string(i));
    // Sized once at construction, because atomics cannot be moved by a growing vector. Each
    // counter starts at zero.
    std::vector<std::atomic<int>> taken(c.items);
    const bool skip_odd = true;
    const auto routine = [&](std::size_t i, const std::string& name, const bool& skip) -> std::optional<std::string> {
      ++taken[i];
      // A wrong pairing comes back as an odd result string, which makes the final comparison fail.
      if (name != names[i]) return "mismatch at " + std::to_string(i);
      if (skip && i % 2 == 1) return std::nullopt;
      return name;
    };

    std::vector<std::string> results = run_indexed(names, c.workers, skip_odd, routine);

    for (std::size_t i = 0; i < c.items; ++i) EXPECT_EQ(taken[i].load(), 1) << "index " << i;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < c.items; i += 2) expected.push_back(names[i]);
    std::sort(results.begin(), results.end());
    // Result order is not checked. The expected names need sorting as well, since as text
    // "field_10" comes before "field_2".
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(results, expected) << c.items << " items, " << c.workers << " workers";
  }
}

TEST(IndexedRun, WorkerFailurePropagatesAfterEveryWorkerStopped) {
  std::vector<int> items(64);
  for (int i = 0; i < 64; ++i) items[i] = i;
  std::atomic<int> in_flight{0};
  std::atomic<bool> slow_field_done{false};
  std::latch failed(1);
  const auto routine = [&](std::size_t, const int& item, const int&) -> std::optional<int> {
    // Every way out of the routine lowers the counter again, so zero at the end means no call was
    // left halfway.
    ++in_flight;
    if (item == 17) {
      failed.count_down();
      --in_flight;
      throw std::runtime_error("field 17 broke");
    }
    // Field 0 is still running when field 17 fails; the run must wait for it.
    if (item == 0) {
      // Needs a second worker to reach item 17; with one worker this wait would never end.
      failed.wait();
      slow_field_done = true;
    }
    --in_flight;
    return item;
  };
  try {
    run_indexed(items, 4, 0, routine);
    FAIL() << "the failure was swallowed";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "field 17 broke");
  }
  // Set only after the failure was signalled, so true here shows that the run outlasted the
  // failing item.
  EXPECT_TRUE(slow_field_done.load());
  EXPECT_EQ(in_flight.load(), 0);
}

TEST(ParallelRunDeathTest, WorkerFailureOrMisuseEndsTheProcess) {
  // The threadsafe style starts the test binary afresh for the child instead of only forking,
  // which matters in a process that has run threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<int> entries{1, 2, 3};
  // Chunks of two split the entries into {1, 2} and {3}, so only the second chunk throws.
  const auto throwing_chunk = [](std::span<const int> es, std::span<const int>, const int&) -> std::vector<int> {
    if (es.front() == 3) throw std::runtime_error("boom");
    return {es.begin(), es.end()};
  };
  EXPECT_DEATH(run_chunked(entries, entries, 2, 0, throwing_chunk, "panel scoring worker failed"),
               "panel scoring worker failed: boom");
  const auto throwing_variant = [](std::uint8_t v, const int&) -> int {
    if (v == 2) throw std::runtime_error("variant two");
    return v;
  };
  EXPECT_DEATH(run_per_variant(0, throwing_variant, "projection worker failed"), "projection worker failed: variant two");
  const auto identity = [](std::span<const int> es, std::span<const int>, const int&) {
    return std::vector<int>(es.begin(), es.end());
  };
  // The routine here cannot be the cause, as it never throws: the zero chunk size alone must end
  // the process.
  EXPECT_DEATH(run_chunked(entries, entries, 0, 0, identity, "x"), "chunk size");
  const auto field = [](std::size_t, const int& v, const int&) -> std::optional<int> { return v; };
  EXPECT_DEATH(run_indexed(entries, 0, 0, field), "at least one worker");
}

}  // namespace
}  // namespace kerbonix::common
