#pragma once
// The source coordinator: orders the concurrent lookups and selection changes
// of a listing's sources without cancelling anything.
//
// Every write of a source result follows one protocol: begin a material
// operation or claim the authority and keep the token; do the work holding no
// coordinator lock; lock the token's commit lock, which gives nothing when the
// token was superseded (skip the write); run the transaction holding the guard;
// drop the guard; emit events.
//
// Lock order, outermost first: the listing write lock; the listing's authority
// lock; commit locks of (listing, source) pairs in source-text order; the
// database transaction. The map mutexes below are innermost and never held
// while waiting for anything.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "source_coordinator/async_lock.hpp"
#include "source_coordinator/source_scope.hpp"

namespace kerbonix {

// Shared by a map entry and every token registered on it. A token is current
// while `generation` equals the token's sequence; generations only grow, so a
// stale token never becomes current again.
struct SourceClaimCounter {
  std::atomic<std::uint64_t> generation{0};
  // Claim ticket of the latest authority or candidate claim on the key; 0 for
  // material operations. Written under the pair's commit lock.
  std::atomic<std::uint64_t> ticket{0};
};
using SourceClaimCounterPtr = std::shared_ptr<SourceClaimCounter>;

namespace source_coordinator {

struct ScopeKey {
  std::string listing_id;
  SourceId source_id;
  SourceResultPartition partition;
  friend bool operator==(const ScopeKey&, const ScopeKey&) = default;
};
struct ScopeKeyHash {
  std::size_t operator()(const ScopeKey& key) const;
};

struct LaneKey {
  std::string listing_id;
  SourceId source_id;
  SourceMaterialLane lane;
  friend bool operator==(const LaneKey&, const LaneKey&) = default;
};
struct LaneKeyHash {
  std::size_t operator()(const LaneKey& key) const;
};

struct PairKey {
  std::string listing_id;
  SourceId source_id;
  friend bool operator==(const PairKey&, const PairKey&) = default;
};
struct PairKeyHash {
  std::size_t operator()(const PairKey& key) const;
};

// A map that reaches this many entries forgets the (listing, source) pairs
// no token holds a counter of; the next sweep waits until the map has grown
// to twice what stayed, so a map full of pairs in use is not swept each time.
inline constexpr std::size_t kClaimMapSweepSize = 256;

// One of the two claim maps. Tokens keep a handle to it and use it without
// going through the coordinator.
struct SourceClaimMap {
  std::mutex mutex;
  std::unordered_map<ScopeKey, SourceClaimCounterPtr, ScopeKeyHash> entries;
  std::size_t sweep_at = kClaimMapSweepSize;  // guarded by `mutex`
};
using SourceClaimMapPtr = std::shared_ptr<SourceClaimMap>;

struct MaterialOperationMap {
  std::mutex mutex;
  std::unordered_map<LaneKey, SourceClaimCounterPtr, LaneKeyHash> entries;
  std::size_t sweep_at = kClaimMapSweepSize;  // guarded by `mutex`
};

using AuthorityLockMap = KeyedFairMutexes<ListingId>;
using CommitLockMap = KeyedFairMutexes<PairKey, PairKeyHash>;

}  // namespace source_coordinator

// One per process, held by AppState; starts empty. While any token of a
// (listing, source) pair lives, every counter of that pair stays in its map:
// a token holds the very counter any later operation on its key will find or
// supersede, and a live claim compares its ticket with every claim made on
// the pair before it. Counters of pairs no token holds are kept only until
// their map reaches kClaimMapSweepSize, so ids that come and go (or name no
// listing) leave a bounded trace; a forgotten key reads as never claimed. A
// lock goes when no token, guard or waiter holds a handle to it; while a token
// lives, its commit lock is the very lock any later writer of its pair will
// take.
struct SourceCoordinator {
  source_coordinator::SourceClaimMapPtr candidate_claims =
      std::make_shared<source_coordinator::SourceClaimMap>();
  source_coordinator::SourceClaimMapPtr authority_claims =
      std::make_shared<source_coordinator::SourceClaimMap>();
  source_coordinator::MaterialOperationMap material_operations;
  std::atomic<std::uint64_t> claim_ticket{0};
  source_coordinator::AuthorityLockMap authority_locks;
  source_coordinator::CommitLockMap commit_locks;
};

// A material operation (or, with a partition, a candidate material claim).
// Copying shares the counter and lock handles.
struct SourceMaterialToken {
  ListingId listing_id;
  SourceId source_id = SourceId::kerboai;
  SourceMaterialLane lane;
  std::optional<SourceResultPartition> partition;  // candidate material claims only
  SourceClaimCounterPtr counter;
  std::uint64_t sequence = 0;
  std::uint64_t ticket = 0;
  source_coordinator::AsyncLockPtr commit_lock;
  source_coordinator::SourceClaimMapPtr candidate_claims;  // candidate material claims only

  bool is_current() const { return counter->generation.load() == sequence; }
};

struct SourceAuthorityToken {
  ListingId listing_id;
  SourceId source_id = SourceId::kerboai;
  SourceResultPartition partition;
  SourceClaimCounterPtr counter;
  std::uint64_t sequence = 0;
  std::uint64_t ticket = 0;
  source_coordinator::AsyncLockPtr commit_lock;
  source_coordinator::SourceClaimMapPtr authority_claims;

  bool is_current() const { return counter->generation.load() == sequence; }
};

struct SourceAuthorityClaim {
  SourceResultPartition partition;
  SourceId source_id = SourceId::kerboai;
};

struct SourceAuthorityClaimOutcome {
  std::vector<SourceAuthorityToken> tokens;  // one per distinct claim, request order
  std::uint64_t authority_claim_lock_wait_ms = 0;
  std::uint64_t source_commit_lock_wait_ms = 0;
};

// One candidate scope of an apply-a-match operation: both tokens share the
// listing, source, scope, ticket and commit lock.
struct SourceCandidateOperation {
  SourceMaterialToken material;
  SourceAuthorityToken authority;
};

struct SourceCandidateOperationsLock {
  SourceCommitGuard guard;
  std::vector<std::size_t> current_positions;  // write only for these
};

// A material operation and an authority claim made together under one ticket.
struct SourceMaterialAuthorityTokens {
  SourceMaterialToken material;
  SourceAuthorityToken authority;
};

struct SourceScope {
  SourceId source_id = SourceId::kerboai;
  SourceResultPartition partition;
  friend bool operator==(const SourceScope&, const SourceScope&) = default;
};

namespace source_coordinator {

// ---- locks, counters and tickets --------------------------------------------

// The commit lock of (trimmed listing id, source), created free when absent.
AsyncLockPtr commit_lock_for(SourceCoordinator& coordinator, const ListingId& listing_id,
                             SourceId source);
// The authority lock of the trimmed listing id, created free when absent.
AsyncLockPtr authority_lock_for(SourceCoordinator& coordinator, const ListingId& listing_id);

SourceClaimCounterPtr material_operation_counter_for(SourceCoordinator& coordinator,
                                                     const ListingId& listing_id,
                                                     SourceId source,
                                                     const SourceMaterialLane& lane);
SourceClaimCounterPtr authority_claim_counter_for(SourceClaimMap& claims,
                                                  const ListingId& listing_id, SourceId source,
                                                  const SourceResultPartition& scope);

// Next process-wide claim ticket; the first is 1. Saturates at the largest
// value should the counter ever wrap.
std::uint64_t next_claim_ticket(SourceCoordinator& coordinator);

// Ticket of the latest authority claim on the scope, 0 when never claimed.
std::uint64_t authority_claim_ticket(SourceCoordinator& coordinator, const ListingId& listing_id,
                                     SourceId source, const SourceResultPartition& scope);

// ---- material operations ----------------------------------------------------

// Registers a new operation under the pair's commit lock (held only for the
// registration) and supersedes older operations of the key and the lanes it
// covers. Waits; never fails.
SourceMaterialToken begin_source_material_operation(SourceCoordinator& coordinator,
                                                    const ListingId& listing_id, SourceId source,
                                                    const SourceMaterialLane& lane);
// The registration step; the caller holds `commit_lock`.
SourceMaterialToken register_source_material_operation(SourceCoordinator& coordinator,
                                                       const ListingId& listing_id,
                                                       SourceId source,
                                                       const SourceMaterialLane& lane,
                                                       AsyncLockPtr commit_lock);
// Waits for the token's commit lock; nothing (lock released at once) when the
// token is no longer current. A returned guard keeps the token current.
std::optional<SourceCommitGuard> lock_source_material_operation(const SourceMaterialToken& token);

// Whether the token was made for this write: same trimmed listing id, source
// and lane. Ignores currency.
bool source_material_token_matches(const SourceMaterialToken& token, const ListingId& listing_id,
                                   SourceId source, const SourceMaterialLane& lane);

// Takes the authority lock, then the pair's commit lock, and registers a
// material operation with an authority claim on `discogs_lot` i (for a Discogs
// lot lane) or `results`, both under one new ticket.
SourceMaterialAuthorityTokens begin_source_material_and_authority_claim(
    SourceCoordinator& coordinator, const ListingId& listing_id, SourceId source,
    const SourceMaterialLane& lane);

// ---- authority claims -------------------------------------------------------

// The caller holds `commit_lock`.
SourceAuthorityToken register_source_authority_claim(SourceCoordinator& coordinator,
                                                     const ListingId& listing_id,
                                                     SourceId source,
                                                     const SourceResultPartition& scope,
                                                     std::uint64_t ticket,
                                                     AsyncLockPtr commit_lock);
// The caller holds `commit_lock`.
SourceMaterialToken register_candidate_material_claim(SourceCoordinator& coordinator,
                                                      const ListingId& listing_id,
                                                      SourceId source,
                                                      const SourceResultPartition& scope,
                                                      std::uint64_t ticket,
                                                      AsyncLockPtr commit_lock);

// Claims every distinct (scope, source) in request order under the listing's
// authority lock and the commit locks of the sources, taken in source-text
// order; releases them all before returning. Waits; never fails.
SourceAuthorityClaimOutcome claim_source_authorities(SourceCoordinator& coordinator,
                                                     const ListingId& listing_id,
                                                     std::span<const SourceAuthorityClaim> claims);
SourceAuthorityToken claim_source_authority(SourceCoordinator& coordinator,
                                            const ListingId& listing_id,
                                            const SourceResultPartition& scope, SourceId source);
std::optional<SourceCommitGuard> lock_source_authority_token(const SourceAuthorityToken& token);

// The distinct (source, scope) pairs of the tokens still current, in token order.
std::vector<SourceScope> current_authority_scopes(std::span<const SourceAuthorityToken> tokens);

// ---- candidate operation sets -----------------------------------------------

// One operation per input scope, in input order; repeated scopes share one.
std::vector<SourceCandidateOperation> begin_source_candidate_operations(
    SourceCoordinator& coordinator, const ListingId& listing_id, SourceId source,
    std::span<const SourceResultPartition> scopes);

// Takes the operations' shared commit lock, extends each operation's claim to
// its further scope keys (`further_keys[i]` for operation i, none past the end)
// and answers the positions still current with the guard.
Result<SourceCandidateOperationsLock> lock_source_candidate_operations(
    std::span<const SourceCandidateOperation> operations,
    std::span<const std::vector<SourceResultPartition>> further_keys);

// Scope-key claims: the caller holds the token's commit lock. The later claim
// ticket wins a contested key; the loser ends stale.
bool claim_authority_scope_keys(const SourceAuthorityToken& token,
                                std::span<const SourceResultPartition> further_keys);
bool claim_candidate_scope_keys(const SourceMaterialToken& token,
                                std::span<const SourceResultPartition> further_keys);

}  // namespace source_coordinator
}  // namespace kerbonix
