// Many callers over overlapping listings and sources: every path must finish
// (the lock order holds), writes of one pair never overlap, a token that got
// its guard stays current until the guard is dropped, and tickets are unique
// and increase.

#include <algorithm>
#include <array>
#include <atomic>
#include <future>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "source_coordinator/source_coordinator.hpp"
#include "test_support.hpp"

namespace kerbonix::source_coordinator {
namespace {

using P = SourceResultPartition;

// The first two spellings trim to the same id, so three entries name two listings. Two draws in
// three land on L1, which makes threads collide often and checks that untrimmed ids share their
// counters and locks.
constexpr std::array<const char*, 3> kAllListings = {"L1", " L1\t", "L2"};

// Counts holders per (listing, source) while they "write".
class WriteRecorder {
 public:
  // The index packs listing and source into one number: six slots for L1, then six for L2. A
  // source of value 3 on L2 gives 1 * 6 + 3 = 9. Source values must stay within 0 to 5, and an id
  // that is not L1 lands in the second half.
  std::atomic<int>& slot(std::string_view listing, SourceId source) {
    const std::size_t l = trim_listing(listing) == "L1" ? 0 : 1;
    return holders_[l * 6 + static_cast<std::size_t>(source)];
  }
  // Strips spaces and tabs only, which covers the spellings in kAllListings. The result views the
  // caller's characters, so it must not outlive them.
  static std::string_view trim_listing(std::string_view id) {
    while (!id.empty() && (id.front() == ' ' || id.front() == '\t')) id.remove_prefix(1);
    while (!id.empty() && (id.back() == ' ' || id.back() == '\t')) id.remove_suffix(1);
    return id;
  }
  // One write under a guard: nobody else of the pair may be inside, and the
  // token must stay current throughout.
  template <class Token>
  void write(const Token& token, std::atomic<int>& violations) {
    auto& holders = slot(token.listing_id.view(), token.source_id);
    // fetch_add returns the count before the increment, so anything but zero means another writer
    // of the pair is inside.
    if (holders.fetch_add(1) != 0) ++violations;
    // Giving up the processor while counted as a holder widens the window in which a second
    // writer, or a superseding begin, would be seen.
    std::this_thread::yield();
    if (!token.is_current()) ++violations;
    holders.fetch_sub(1);
  }

 private:
  std::array<std::atomic<int>, 12> holders_{};
};

P random_scope(std::mt19937& rng, SourceId source) {
  // Only discogs can draw kinds 2 and 3, the lot scopes; other sources get the whole results or a
  // candidate. With three keys and three lots, threads often draw scopes that overlap.
  std::uniform_int_distribution<int> kind(0, source == SourceId::discogs ? 3 : 1);
  std::uniform_int_distribution<int> small(0, 2);
  static const char* kKeys[] = {"a", "b", "c"};
  switch (kind(rng)) {
    case 0: return P::results();
    case 1: return P::candidate(kKeys[small(rng)]);
    case 2: return P::discogs_lot(small(rng));
    default: return P::discogs_lot_candidate(small(rng), kKeys[small(rng)]);
  }
}

SourceMaterialLane random_lane(std::mt19937& rng, SourceId source) {
  std::uniform_int_distribution<int> coin(0, 1);
  switch (source) {
    case SourceId::kerboai:
      return coin(rng) ? SourceMaterialLane::analysis() : SourceMaterialLane::item_specifics();
    case SourceId::discogs:
      // Half the draws take the results lane, which supersedes the lots, and the other half spread
      // over lots 0 to 2, so both wide and narrow begins meet.
      return coin(rng) ? SourceMaterialLane::results()
                       : SourceMaterialLane::discogs_lot(std::uniform_int_distribution<int>(0, 2)(rng));
    case SourceId::ebay:
      return coin(rng) ? SourceMaterialLane::results() : SourceMaterialLane::category();
    default: return SourceMaterialLane::results();
  }
}

// What one thread hands back when it ends. Nothing here is shared while the threads run, so plain
// fields are enough.
struct HammerReport {
  int violations = 0;
  std::vector<std::uint64_t> tickets;  // in the order this thread drew them
  int writes = 0;
};

// One thread's workload: each round draws a listing, a source and one of four paths with equal
// chance. Failures are counted and not asserted here, so the test body judges them once the
// threads are done.
HammerReport hammer(SourceCoordinator& coordinator, WriteRecorder& recorder, unsigned seed,
                    int rounds) {
  std::mt19937 rng(seed);
  std::atomic<int> violations{0};
  HammerReport report;
  auto pick_source = [&] {
    return kAllSourceIds[std::uniform_int_distribution<std::size_t>(0, 5)(rng)];
  };
  auto pick_listing = [&] {
    return std::string(kAllListings[std::uniform_int_distribution<std::size_t>(0, 2)(rng)]);
  };
  auto note_ticket = [&](std::uint64_t ticket) { report.tickets.push_back(ticket); };

  for (int round = 0; round < rounds; ++round) {
    const std::string listing = pick_listing();
    const SourceId source = pick_source();
    switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
      case 0: {  // a lookup
        auto token = begin_source_material_operation(coordinator, ListingId::read(listing).value(), source,
                                                     random_lane(rng, source));
        std::this_thread::yield();
        // Another thread may have superseded the token since it began, so getting no guard is a
        // normal outcome and not a violation. The guard lives until the end of the if, covering
        // the whole write.
        if (auto guard = lock_source_material_operation(token)) {
          recorder.write(token, violations);
          ++report.writes;
        }
        break;
      }
      case 1: {  // a selection change over several sources
        std::vector<SourceAuthorityClaim> claims;
        const int count = std::uniform_int_distribution<int>(1, 4)(rng);
        // Sources are drawn independently, so one batch may name the same source twice, even with
        // the same scope.
        for (int i = 0; i < count; ++i) {
          const SourceId s = pick_source();
          claims.push_back({random_scope(rng, s), s});
        }
        auto outcome = claim_source_authorities(coordinator, ListingId::read(listing).value(), claims);
        // Unlike the candidate path, nothing is filtered here: every token must carry a ticket of
        // its own, in rising order, or the checks at the end of the test fail.
        for (const auto& token : outcome.tokens) note_ticket(token.ticket);
        std::this_thread::yield();
        for (const auto& token : outcome.tokens) {
          // Each guard ends with its if, so this loop never holds one token's guard while asking
          // for the next.
          if (auto guard = lock_source_authority_token(token)) {
            recorder.write(token, violations);
            ++report.writes;
          }
        }
        break;
      }
      case 2: {  // applying a match over candidate scopes
        std::vector<P> scopes;
        const int count = std::uniform_int_distribution<int>(1, 3)(rng);
        for (int i = 0; i < count; ++i) scopes.push_back(random_scope(rng, source));
        auto ops = begin_source_candidate_operations(coordinator, ListingId::read(listing).value(), source, scopes);
        // Repeated scopes share one operation and so one ticket.
        std::vector<std::uint64_t> batch;
        for (const auto& op : ops)
          if (std::find(batch.begin(), batch.end(), op.authority.ticket) == batch.end())
            batch.push_back(op.authority.ticket);
        for (auto ticket : batch) note_ticket(ticket);
        // One list of extra scopes per operation, matched by position. These keys are claimed at
        // lock time, on top of the scope each operation began with.
        std::vector<std::vector<P>> further(ops.size());
        for (auto& keys : further) keys.push_back(random_scope(rng, source));
        std::this_thread::yield();
        auto locked = lock_source_candidate_operations(ops, further);
        // An empty result counts as a violation: superseded operations should only be left out of
        // current_positions. The break leaves the switch, so the next round still runs.
        if (!locked) {
          ++violations;
          break;
        }
        // Positions index into ops. The recorder checks the material token only, so the authority
        // token is checked separately while locked is still alive.
        for (std::size_t position : locked->current_positions) {
          recorder.write(ops[position].material, violations);
          if (!ops[position].authority.is_current()) ++violations;
          ++report.writes;
        }
        break;
      }
      default: {  // a command that supersedes material and authority together
        auto both = begin_source_material_and_authority_claim(coordinator, ListingId::read(listing).value(), source,
                                                              random_lane(rng, source));
        // Material and authority share one ticket, so it is noted once; noting both would look
        // like a duplicate.
        note_ticket(both.authority.ticket);
        if (auto guard = lock_source_material_operation(both.material)) {
          recorder.write(both.material, violations);
          ++report.writes;
        }
        break;
      }
    }
  }
  report.violations = violations.load();
  return report;
}

TEST(CoordinatorConcurrency, OverlappingCallersFinishAndKeepTheirGuarantees) {
  SourceCoordinator coordinator;
  WriteRecorder recorder;
  constexpr int kThreads = 8;
  constexpr int kRounds = 1500;

  // An outer task starts and joins the workers, so the test body waits on a single future for 8 *
  // 1500 = 12000 rounds.
  auto run = std::async(std::launch::async, [&] {
    std::vector<std::future<HammerReport>> workers;
    for (int t = 0; t < kThreads; ++t)
      workers.push_back(std::async(std::launch::async, [&, t] {
        // Seeds 1000 to 1007 give each thread its own sequence of draws.
        return hammer(coordinator, recorder, 1000u + static_cast<unsigned>(t), kRounds);
      }));
    std::vector<HammerReport> reports;
    for (auto& worker : workers) reports.push_back(worker.get());
    return reports;
  });
  const auto reports = testing::await_or_die(run, "the concurrent callers");

  std::set<std::uint64_t> all_tickets;
  int writes = 0;
  for (const auto& report : reports) {
    EXPECT_EQ(report.violations, 0);
    writes += report.writes;
    // is_sorted accepts equal neighbours, so a repeated ticket passes here and is caught by the
    // insert into the set shared by all reports.
    EXPECT_TRUE(std::is_sorted(report.tickets.begin(), report.tickets.end()))
        << "tickets grow in the order they are drawn";
    for (auto ticket : report.tickets)
      EXPECT_TRUE(all_tickets.insert(ticket).second) << "ticket " << ticket << " given twice";
  }
  // Without at least one write, the zero violations above would prove nothing.
  EXPECT_GT(writes, 0);
  // Everything is released at the end, and no lock is left behind.
  EXPECT_TRUE(coordinator.authority_locks.empty()) << coordinator.authority_locks.size();
  EXPECT_TRUE(coordinator.commit_locks.empty()) << coordinator.commit_locks.size();
  for (const char* listing : kAllListings) {
    // queued counts the holder as well as waiters, so zero means the lock is neither held nor
    // wanted.
    EXPECT_EQ(authority_lock_for(coordinator, ListingId::read(listing).value())->queued(), 0u);
    for (SourceId source : kAllSourceIds)
      EXPECT_EQ(commit_lock_for(coordinator, ListingId::read(listing).value(), source)->queued(), 0u);
  }
}

// Half the tickets are drawn directly and half through claims, to show that both come from one
// sequence. Odd threads claim on L1 and even ones on L2, so four threads compete for each listing.
TEST(CoordinatorConcurrency, ClaimTicketsAreUniqueAndIncreasing) {
  SourceCoordinator coordinator;
  constexpr int kThreads = 8;
  constexpr int kClaims = 2000;
  auto run = std::async(std::launch::async, [&] {
    std::vector<std::future<std::vector<std::uint64_t>>> workers;
    for (int t = 0; t < kThreads; ++t)
      workers.push_back(std::async(std::launch::async, [&, t] {
        std::vector<std::uint64_t> tickets;
        for (int i = 0; i < kClaims; ++i) {
          if (i % 2 == 0)
            tickets.push_back(next_claim_ticket(coordinator));
          else
            tickets.push_back(claim_source_authority(coordinator, ListingId::trusted(t % 2 ? "L1" : "L2"),
                                                     P::candidate("a"), SourceId::ebay)
                                  .ticket);
        }
        return tickets;
      }));
    std::vector<std::vector<std::uint64_t>> all;
    for (auto& worker : workers) all.push_back(worker.get());
    return all;
  });
  const auto per_thread = testing::await_or_die(run, "the ticket drawers");
  std::set<std::uint64_t> seen;
  for (const auto& tickets : per_thread) {
    EXPECT_TRUE(std::is_sorted(tickets.begin(), tickets.end()));
    seen.insert(tickets.begin(), tickets.end());
  }
  // 8 * 2000 = 16000 distinct values with lowest 1 and highest 16000 leave no room for gaps: each
  // draw uses exactly one ticket.
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kClaims));
  EXPECT_EQ(*seen.begin(), 1u);
  EXPECT_EQ(*seen.rbegin(), static_cast<std::uint64_t>(kThreads * kClaims));
}

TEST(CoordinatorConcurrency, GenerationsNeverGoBack) {
  SourceCoordinator coordinator;
  // The token keeps hold of the counter that the watcher reads, and it is the one the writers must
  // supersede.
  auto token = begin_source_material_operation(coordinator, ListingId::trusted("L1"), SourceId::discogs,
                                               SourceMaterialLane::discogs_lot(0));
  std::atomic<bool> stop{false};
  auto watcher = std::async(std::launch::async, [&] {
    std::uint64_t last = 0;
    bool went_back = false;
    while (!stop.load()) {
      // Polls while the writers run. A generation may stand still between two reads or jump by
      // several, but a smaller value than the last one marks a step back.
      const std::uint64_t now = token.counter->generation.load();
      went_back = went_back || now < last;
      last = now;
    }
    return went_back;
  });
  // Four threads begin 500 operations each, half of them on lot 0 and half on the results lane.
  // Either lane supersedes the watched token.
  auto writers = std::async(std::launch::async, [&] {
    std::vector<std::future<void>> all;
    for (int t = 0; t < 4; ++t)
      all.push_back(std::async(std::launch::async, [&, t] {
        for (int i = 0; i < 500; ++i)
          begin_source_material_operation(coordinator, ListingId::trusted("L1"), SourceId::discogs,
                                          t % 2 ? SourceMaterialLane::results()
                                                : SourceMaterialLane::discogs_lot(0));
      }));
    for (auto& f : all) f.get();
    return true;
  });
  testing::await_or_die(writers, "the superseding callers");
  // The flag must be set before waiting on the watcher, whose loop has no other way to end.
  stop = true;
  EXPECT_FALSE(testing::await_or_die(watcher, "the watcher"));
  EXPECT_FALSE(token.is_current());
}

}  // namespace
}  // namespace kerbonix::source_coordinator
