/*
 * Decides which of several overlapping operations on a listing's sources may still commit.
 * Starting an operation raises the generation of a shared counter, and the token keeps that value
 * as its sequence; a later or overlapping claim raises the counter again, which leaves the earlier
 * token stale. Starting functions take the listing's authority lock where authority is claimed,
 * then the source's commit lock, and register under them. To commit, a caller takes the token's
 * commit lock and only then checks that the token is current. Tickets order the claims when
 * candidate operations later compete for further keys.
 */
#include "source_coordinator/source_coordinator.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <unordered_set>
#include <utility>

#include "core/clock.hpp"
#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix::source_coordinator {
namespace {

using Kind = SourceResultPartition::Kind;

void mix(std::size_t& h, std::size_t v) { h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2); }

// The commit locks' places in the checked lock order, one per source, ordered by its text.
const LockOrderTag& commit_lock_order(SourceId source) {
  // Built once and kept for the life of the program, because locks are given the address of a tag.
  // The enum value is the index, so each id in kAllSourceIds has to be below the array's size.
  static const auto tags = [] {
    std::array<LockOrderTag, std::size(kAllSourceIds)> out{};
    for (const SourceId id : kAllSourceIds) {
      out[static_cast<std::size_t>(id)] = LockOrderTag{LockOrderRank::source_commit, source_id_text(id)};
    }
    return out;
  }();
  return tags[static_cast<std::size_t>(source)];
}

// Raises the generation without handing out a token, so the latest sequence no longer equals it:
// the token with sequence 5 falls behind once the generation is 6.
void supersede(const SourceClaimCounterPtr& counter) { counter->generation.fetch_add(1); }

// Adds 1 to each distinct counter but `own`: one counter may lead several keys.
void supersede_all_but(std::vector<SourceClaimCounterPtr>& counters,
                       const SourceClaimCounterPtr& own) {
  std::sort(counters.begin(), counters.end(),
            [](const auto& a, const auto& b) { return std::less<>{}(a.get(), b.get()); });
  counters.erase(std::unique(counters.begin(), counters.end()), counters.end());
  for (const auto& counter : counters)
    if (counter != own) supersede(counter);
}

// fetch_add returns the old value, so the 1 is added again: generation 4 becomes 5 and the
// sequence is 5. One atomic step gives two callers different sequences.
std::uint64_t register_on(const SourceClaimCounterPtr& counter) {
  return counter->generation.fetch_add(1) + 1;
}

std::uint64_t whole_millis(std::chrono::steady_clock::duration waited) {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(waited).count();
  if (nanos <= 0) return 0;
  return static_cast<std::uint64_t>(nanos) / 1'000'000U;
}

// Forgets the entries of every pair none of whose counters is held outside
// the map, once the map has reached its sweep size; the caller holds the map's
// mutex. A counter's only other holders are tokens (and, briefly, the
// coordinator's own steps): with the mutex held, one the map alone holds can't
// gain a holder, so a pair found idle stays idle until its entries are gone.
template <class Entries>
void forget_idle_pairs(Entries& entries, std::size_t& sweep_at) {
  if (entries.size() < sweep_at) return;
  // Counts how many keys each counter fills, since the map's own references are in use_count too.
  // A counter under three keys with use_count 3 is idle, while 4 means a token or a running step
  // still holds it.
  std::unordered_map<const SourceClaimCounter*, long> slots;
  for (const auto& [key, counter] : entries) ++slots[counter.get()];
  std::unordered_set<PairKey, PairKeyHash> in_use;
  for (const auto& [key, counter] : entries) {
    if (counter.use_count() > slots[counter.get()]) in_use.insert(PairKey{key.listing_id, key.source_id});
  }
  std::erase_if(entries, [&](const auto& entry) {
    return !in_use.contains(PairKey{entry.first.listing_id, entry.first.source_id});
  });
  // The next sweep waits until the map has doubled from what survived, so a map full of live
  // claims isn't scanned on each insertion. With 3000 survivors the limit is 6000, or
  // kClaimMapSweepSize if that is larger.
  sweep_at = std::max(kClaimMapSweepSize, 2 * entries.size());
}

SourceClaimCounterPtr counter_in(SourceClaimMap& claims, const ScopeKey& key) {
  std::lock_guard hold(claims.mutex);
  // Sweeping comes before the lookup: a fresh counter has no holder outside the map until the
  // caller gets its copy, so a sweep after it could erase the entry that slot refers to.
  forget_idle_pairs(claims.entries, claims.sweep_at);
  auto& slot = claims.entries[key];
  if (!slot) slot = std::make_shared<SourceClaimCounter>();
  return slot;
}

// The two scope-key claims share these steps; only the map differs.
bool claim_scope_keys(SourceClaimMap& claims, const std::string& listing_id, SourceId source,
                      const SourceResultPartition& own_scope,
                      const SourceClaimCounterPtr& own_counter, std::uint64_t own_ticket,
                      std::span<const SourceResultPartition> further_keys) {
  std::vector<SourceResultPartition> keys;
  keys.reserve(further_keys.size() + 1);
  keys.push_back(own_scope);
  for (const auto& key : further_keys)
    if (key.is_candidate_kind()) keys.push_back(key);
  const std::vector<SourceResultPartition> sorted = sorted_unique_partitions(std::move(keys));

  // One hold of the mutex covers both passes, the check and the taking, so no key can change its
  // leader in between. Since the check ends first, a refused claim has replaced no entry.
  std::lock_guard hold(claims.mutex);
  for (const auto& key : sorted) {
    auto found = claims.entries.find(ScopeKey{listing_id, source, key});
    if (found == claims.entries.end() || found->second == own_counter) continue;
    // With own ticket 7, a key led by ticket 9 makes this claim give way, while one led by 5 is
    // taken over below.
    if (found->second->ticket.load() > own_ticket) {
      // A later claim holds this key: give way for good.
      supersede(own_counter);
      return false;
    }
  }
  forget_idle_pairs(claims.entries, claims.sweep_at);
  for (const auto& key : sorted) {
    auto& slot = claims.entries[ScopeKey{listing_id, source, key}];
    // A new key has a null slot and nothing to displace. A key already led by own_counter must not
    // be raised, or the caller's own token would go stale.
    if (slot && slot != own_counter) supersede(slot);
    slot = own_counter;
  }
  return true;
}

}  // namespace

std::size_t ScopeKeyHash::operator()(const ScopeKey& key) const {
  std::size_t h = std::hash<std::string>{}(key.listing_id);
  mix(h, static_cast<std::size_t>(key.source_id));
  mix(h, SourceResultPartitionHash{}(key.partition));
  return h;
}

std::size_t LaneKeyHash::operator()(const LaneKey& key) const {
  std::size_t h = std::hash<std::string>{}(key.listing_id);
  mix(h, static_cast<std::size_t>(key.source_id));
  mix(h, static_cast<std::size_t>(key.lane.kind));
  if (key.lane.kind == SourceMaterialLane::Kind::discogs_lot)
    mix(h, std::hash<std::int64_t>{}(key.lane.lot_index));
  return h;
}

std::size_t PairKeyHash::operator()(const PairKey& key) const {
  std::size_t h = std::hash<std::string>{}(key.listing_id);
  mix(h, static_cast<std::size_t>(key.source_id));
  return h;
}

// ---- locks, counters and tickets --------------------------------------------

AsyncLockPtr commit_lock_for(SourceCoordinator& coordinator, const ListingId& listing_id,
                             SourceId source) {
  auto lock = coordinator.commit_locks.get(PairKey{listing_id.str(), source});
  lock->set_lock_order(&commit_lock_order(source));
  return lock;
}

AsyncLockPtr authority_lock_for(SourceCoordinator& coordinator, const ListingId& listing_id) {
  auto lock = coordinator.authority_locks.get(listing_id);
  lock->set_lock_order(&kSourceAuthorityLockOrder);
  return lock;
}

SourceClaimCounterPtr material_operation_counter_for(SourceCoordinator& coordinator,
                                                     const ListingId& listing_id,
                                                     SourceId source,
                                                     const SourceMaterialLane& lane) {
  LaneKey key{listing_id.str(), source, lane};
  std::lock_guard hold(coordinator.material_operations.mutex);
  forget_idle_pairs(coordinator.material_operations.entries, coordinator.material_operations.sweep_at);
  auto& slot = coordinator.material_operations.entries[std::move(key)];
  if (!slot) slot = std::make_shared<SourceClaimCounter>();
  return slot;
}

SourceClaimCounterPtr authority_claim_counter_for(SourceClaimMap& claims,
                                                  const ListingId& listing_id, SourceId source,
                                                  const SourceResultPartition& scope) {
  return counter_in(claims, ScopeKey{listing_id.str(), source, scope});
}

std::uint64_t next_claim_ticket(SourceCoordinator& coordinator) {
  constexpr auto kLargest = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t previous = coordinator.claim_ticket.fetch_add(1);
  return previous == kLargest ? kLargest : previous + 1;
}

std::uint64_t authority_claim_ticket(SourceCoordinator& coordinator, const ListingId& listing_id,
                                     SourceId source, const SourceResultPartition& scope) {
  const ScopeKey key{listing_id.str(), source, scope};
  SourceClaimMap& claims = *coordinator.authority_claims;
  std::lock_guard hold(claims.mutex);
  // Uses find so that asking creates no entry. 0 is the answer for a scope without one, including
  // one whose pair was swept.
  auto found = claims.entries.find(key);
  return found == claims.entries.end() ? 0 : found->second->ticket.load();
}

// ---- material operations ----------------------------------------------------

SourceMaterialToken begin_source_material_operation(SourceCoordinator& coordinator,
                                                    const ListingId& listing_id, SourceId source,
                                                    const SourceMaterialLane& lane) {
  const ListingId& id = listing_id;
  AsyncLockPtr lock = commit_lock_for(coordinator, id, source);
  // Registering under the commit lock means that no holder between its currency check and its
  // release can be superseded by this call. The guard has its own copy of the pointer, so lock can
  // be moved into the token.
  SourceCommitGuard guard = SourceCommitGuard::acquire(lock);
  return register_source_material_operation(coordinator, id, source, lane, std::move(lock));
}

SourceMaterialToken register_source_material_operation(SourceCoordinator& coordinator,
                                                       const ListingId& listing_id,
                                                       SourceId source,
                                                       const SourceMaterialLane& lane,
                                                       AsyncLockPtr commit_lock) {
  // Takes no commit lock itself: both callers here already hold the one they pass in, and the
  // token keeps it for the check at commit time.
  const std::string& id = listing_id.str();
  SourceClaimCounterPtr counter = material_operation_counter_for(coordinator, listing_id, source, lane);

  if (source == SourceId::discogs && lane.kind == SourceMaterialLane::Kind::results) {
    // New search results replace every lot's material of the listing.
    std::vector<SourceClaimCounterPtr> lots;
    {
      std::lock_guard hold(coordinator.material_operations.mutex);
      for (const auto& [key, lot_counter] : coordinator.material_operations.entries)
        if (key.listing_id == id && key.source_id == SourceId::discogs &&
            key.lane.kind == SourceMaterialLane::Kind::discogs_lot)
          lots.push_back(lot_counter);
    }
    // This works one way only: starting a lot operation leaves the results operation current.
    for (const auto& lot_counter : lots) supersede(lot_counter);
  } else if (source == SourceId::kerboai && lane.kind == SourceMaterialLane::Kind::analysis) {
    // Item specifics are derived from the analysis they were made for.
    supersede(material_operation_counter_for(coordinator, listing_id, SourceId::kerboai,
                                             SourceMaterialLane::item_specifics()));
  }

  SourceMaterialToken token;
  token.sequence = register_on(counter);
  token.listing_id = listing_id;
  token.source_id = source;
  token.lane = lane;
  token.counter = std::move(counter);
  token.commit_lock = std::move(commit_lock);
  return token;
}

std::optional<SourceCommitGuard> lock_source_material_operation(const SourceMaterialToken& token) {
  // The check has to follow the wait, because a newer operation may register while this one is
  // queued. On nullopt the guard's destructor frees the lock again.
  SourceCommitGuard guard = SourceCommitGuard::acquire(token.commit_lock);
  if (!token.is_current()) return std::nullopt;
  return guard;
}

bool source_material_token_matches(const SourceMaterialToken& token, const ListingId& listing_id,
                                   SourceId source, const SourceMaterialLane& lane) {
  return token.listing_id == listing_id && token.source_id == source &&
         token.lane == lane;
}

SourceMaterialAuthorityTokens begin_source_material_and_authority_claim(
    SourceCoordinator& coordinator, const ListingId& listing_id, SourceId source,
    const SourceMaterialLane& lane) {
  const ListingId& id = listing_id;
  // Authority lock first, then commit lock, as in the other claiming functions below; the opposite
  // order in one place could deadlock with them.
  SourceCommitGuard authority = SourceCommitGuard::acquire(authority_lock_for(coordinator, id));
  AsyncLockPtr lock = commit_lock_for(coordinator, id, source);
  SourceCommitGuard commit = SourceCommitGuard::acquire(lock);
  const std::uint64_t ticket = next_claim_ticket(coordinator);
  // A discogs operation on lot 2 claims authority over lot 2 alone; other lanes claim the whole
  // results scope.
  const SourceResultPartition scope =
      source == SourceId::discogs && lane.kind == SourceMaterialLane::Kind::discogs_lot
          ? SourceResultPartition::discogs_lot(lane.lot_index)
          : SourceResultPartition::results();
  SourceMaterialAuthorityTokens tokens{
      register_source_material_operation(coordinator, id, source, lane, lock),
      register_source_authority_claim(coordinator, id, source, scope, ticket, lock)};
  // The material registration sets no ticket, so the one given to the authority claim is added
  // here and both tokens carry the same number.
  tokens.material.ticket = ticket;
  commit.release();
  authority.release();
  return tokens;
}

// ---- authority claims -------------------------------------------------------

SourceAuthorityToken register_source_authority_claim(SourceCoordinator& coordinator,
                                                     const ListingId& listing_id,
                                                     SourceId source,
                                                     const SourceResultPartition& scope,
                                                     std::uint64_t ticket,
                                                     AsyncLockPtr commit_lock) {
  // Makes the new claim the current one in three steps: find its counter, supersede the claims it
  // overlaps, then raise its own counter. An older claim on the same scope shares the counter and
  // goes stale with the last step.
  const std::string& id = listing_id.str();
  SourceClaimMapPtr claims = coordinator.authority_claims;
  SourceClaimCounterPtr counter = counter_in(*claims, ScopeKey{id, source, scope});

  std::vector<SourceClaimCounterPtr> superseded;
  {
    std::lock_guard hold(claims->mutex);
    for (const auto& [key, other] : claims->entries) {
      if (key.listing_id != id || key.source_id != source) continue;
      const bool held_results = key.partition.kind == Kind::results;
      // A results claim hits all narrower scopes of the pair. A narrower claim hits results, and
      // for discogs also the scopes it overlaps; for other sources two different candidate scopes
      // can stay current side by side.
      bool hit = false;
      if (scope.kind == Kind::results)
        hit = !held_results;
      else
        hit = held_results ||
              (source == SourceId::discogs && source_scopes_overlap(scope, key.partition));
      if (hit) superseded.push_back(other);
    }
  }
  // Runs after the mutex is released, as does the counter_in below, which locks it itself. The new
  // claim's counter may be in the list through further keys it leads and is left out.
  supersede_all_but(superseded, counter);
  // Creates the results entry if there is none. An existing one may already have been raised
  // above; a second raise leaves its tokens just as stale.
  if (scope.kind != Kind::results)
    supersede(counter_in(*claims, ScopeKey{id, source, SourceResultPartition::results()}));

  counter->ticket.store(ticket);
  SourceAuthorityToken token;
  token.sequence = register_on(counter);
  token.listing_id = listing_id;
  token.source_id = source;
  token.partition = scope;
  token.counter = std::move(counter);
  token.ticket = ticket;
  token.commit_lock = std::move(commit_lock);
  token.authority_claims = std::move(claims);
  return token;
}

SourceMaterialToken register_candidate_material_claim(SourceCoordinator& coordinator,
                                                      const ListingId& listing_id,
                                                      SourceId source,
                                                      const SourceResultPartition& scope,
                                                      std::uint64_t ticket,
                                                      AsyncLockPtr commit_lock) {
  const std::string& id = listing_id.str();
  SourceClaimMapPtr claims = coordinator.candidate_claims;
  SourceClaimCounterPtr counter = counter_in(*claims, ScopeKey{id, source, scope});

  // Only discogs scopes are checked for overlap. For other sources just the earlier claim whose
  // counter leads this very scope goes stale, when that counter is raised below.
  if (source == SourceId::discogs) {
    std::vector<SourceClaimCounterPtr> superseded;
    {
      std::lock_guard hold(claims->mutex);
      for (const auto& [key, other] : claims->entries)
        if (key.listing_id == id && key.source_id == source &&
            source_scopes_overlap(scope, key.partition))
          superseded.push_back(other);
    }
    supersede_all_but(superseded, counter);
  }

  counter->ticket.store(ticket);
  SourceMaterialToken token;
  token.sequence = register_on(counter);
  token.listing_id = listing_id;
  token.source_id = source;
  token.lane = SourceMaterialLane::results();
  token.partition = scope;
  token.counter = std::move(counter);
  token.ticket = ticket;
  token.commit_lock = std::move(commit_lock);
  token.candidate_claims = std::move(claims);
  return token;
}

SourceAuthorityClaimOutcome claim_source_authorities(SourceCoordinator& coordinator,
                                                     const ListingId& listing_id,
                                                     std::span<const SourceAuthorityClaim> claims) {
  const ListingId& id = listing_id;

  // Repeats of a source and partition are dropped, so the outcome has one token per distinct
  // claim, in order of first appearance, and can be shorter than the input. Registering a repeat
  // would make the first token stale.
  std::vector<SourceAuthorityClaim> distinct;
  for (const auto& claim : claims) {
    const bool seen = std::any_of(distinct.begin(), distinct.end(), [&](const auto& kept) {
      return kept.source_id == claim.source_id && kept.partition == claim.partition;
    });
    if (!seen) distinct.push_back(claim);
  }

  SourceAuthorityClaimOutcome outcome;
  const SteadyTime authority_wait_start = now_steady();
  SourceCommitGuard authority = SourceCommitGuard::acquire(authority_lock_for(coordinator, id));
  outcome.authority_claim_lock_wait_ms = whole_millis(now_steady() - authority_wait_start);

  // Drawn once the authority lock is held, so batches for one listing get their tickets in the
  // order they get the lock, and within a batch a later claim has the higher ticket.
  std::vector<std::uint64_t> tickets;
  tickets.reserve(distinct.size());
  for (std::size_t i = 0; i < distinct.size(); ++i) tickets.push_back(next_claim_ticket(coordinator));

  std::vector<SourceId> sources;
  for (const auto& claim : distinct)
    if (std::find(sources.begin(), sources.end(), claim.source_id) == sources.end())
      sources.push_back(claim.source_id);
  // One fixed order for every caller, so batches over overlapping sources
  // cannot deadlock.
  sort_source_ids_by_text(sources);
  std::vector<AsyncLockPtr> locks;
  locks.reserve(sources.size());
  for (SourceId source : sources) locks.push_back(commit_lock_for(coordinator, id, source));

  const SteadyTime commit_wait_start = now_steady();
  std::vector<SourceCommitGuard> commits;
  commits.reserve(locks.size());
  for (const auto& lock : locks) commits.push_back(SourceCommitGuard::acquire(lock));
  outcome.source_commit_lock_wait_ms = whole_millis(now_steady() - commit_wait_start);

  outcome.tokens.reserve(distinct.size());
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    const auto& claim = distinct[i];
    // With sources sorted to discogs, ebay, a claim on ebay finds position 1 and gets locks[1].
    const auto at = std::find(sources.begin(), sources.end(), claim.source_id);
    if (at == sources.end()) fatal("claimed source has a commit lock");
    const AsyncLockPtr& lock = locks[static_cast<std::size_t>(at - sources.begin())];
    // Claims of one batch can supersede each other too: results followed by a lot of the same
    // source leaves only the lot's token current.
    outcome.tokens.push_back(register_source_authority_claim(coordinator, id, claim.source_id,
                                                             claim.partition, tickets[i], lock));
  }

  commits.clear();
  authority.release();
  return outcome;
}

SourceAuthorityToken claim_source_authority(SourceCoordinator& coordinator,
                                            const ListingId& listing_id,
                                            const SourceResultPartition& scope, SourceId source) {
  const SourceAuthorityClaim claim{scope, source};
  SourceAuthorityClaimOutcome outcome =
      claim_source_authorities(coordinator, listing_id, std::span(&claim, 1));
  if (outcome.tokens.empty()) fatal("one source authority claim returns one token");
  return std::move(outcome.tokens.front());
}

std::optional<SourceCommitGuard> lock_source_authority_token(const SourceAuthorityToken& token) {
  SourceCommitGuard guard = SourceCommitGuard::acquire(token.commit_lock);
  if (!token.is_current()) return std::nullopt;
  return guard;
}

// Takes no lock, so the result is a snapshot: a scope can lose its claim right after the check.
// Order follows the tokens and a repeated scope appears once.
std::vector<SourceScope> current_authority_scopes(std::span<const SourceAuthorityToken> tokens) {
  std::vector<SourceScope> scopes;
  for (const auto& token : tokens) {
    if (!token.is_current()) continue;
    SourceScope scope{token.source_id, token.partition};
    if (std::find(scopes.begin(), scopes.end(), scope) == scopes.end())
      scopes.push_back(std::move(scope));
  }
  return scopes;
}

// ---- candidate operation sets -----------------------------------------------

std::vector<SourceCandidateOperation> begin_source_candidate_operations(
    SourceCoordinator& coordinator, const ListingId& listing_id, SourceId source,
    std::span<const SourceResultPartition> scopes) {
  const ListingId& id = listing_id;

  std::vector<SourceResultPartition> distinct;
  for (const auto& scope : scopes)
    if (!source_scope_keys_contain(scope, distinct)) distinct.push_back(scope);

  SourceCommitGuard authority = SourceCommitGuard::acquire(authority_lock_for(coordinator, id));
  AsyncLockPtr lock = commit_lock_for(coordinator, id, source);
  SourceCommitGuard commit = SourceCommitGuard::acquire(lock);

  std::vector<SourceCandidateOperation> registered;
  registered.reserve(distinct.size());
  for (const auto& scope : distinct) {
    // Material and authority of one scope share a ticket, so they rank alike when further keys are
    // claimed. A later discogs scope that overlaps an earlier one supersedes it within this loop.
    const std::uint64_t ticket = next_claim_ticket(coordinator);
    SourceMaterialToken material =
        register_candidate_material_claim(coordinator, id, source, scope, ticket, lock);
    SourceAuthorityToken claim =
        register_source_authority_claim(coordinator, id, source, scope, ticket, lock);
    registered.push_back(SourceCandidateOperation{std::move(material), std::move(claim)});
  }
  commit.release();
  authority.release();

  std::vector<SourceCandidateOperation> operations;
  operations.reserve(scopes.size());
  // Gives one operation per requested scope in the caller's order: scopes A, B, A are registered
  // as A, B and looked up at positions 0, 1, 0. The repeat is a copy with the same counters, so
  // both copies go stale together.
  for (const auto& scope : scopes) {
    const auto found = std::find(distinct.begin(), distinct.end(), scope);
    if (found == distinct.end()) fatal("candidate partition claim must exist");
    operations.push_back(registered[static_cast<std::size_t>(found - distinct.begin())]);
  }
  return operations;
}

Result<SourceCandidateOperationsLock> lock_source_candidate_operations(
    std::span<const SourceCandidateOperation> operations,
    std::span<const std::vector<SourceResultPartition>> further_keys) {
  if (operations.empty()) return fail("Missing source candidate operations.");
  const AsyncLockPtr boundary = operations.front().material.commit_lock;
  // Compares lock pointers: only one lock is taken, and it must cover the commit of all operations
  // and both tokens of each.
  for (const auto& operation : operations)
    if (operation.material.commit_lock != boundary || operation.authority.commit_lock != boundary)
      return fail("Source candidate operations do not share one commit boundary.");

  SourceCandidateOperationsLock locked;
  locked.guard = SourceCommitGuard::acquire(boundary);
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const std::span<const SourceResultPartition> keys =
        i < further_keys.size() ? std::span<const SourceResultPartition>(further_keys[i])
                                : std::span<const SourceResultPartition>();
    // The answers are ignored because a claim that succeeds here can still be superseded by a
    // later operation of the loop.
    claim_candidate_scope_keys(operations[i].material, keys);
    claim_authority_scope_keys(operations[i].authority, keys);
  }
  // If operations 0 and 1 with tickets 5 and 6 want the same further key, 0 takes it and 1 takes
  // it over, so current_positions ends as {1}. The list can be empty, and the returned guard then
  // still holds the lock.
  for (std::size_t i = 0; i < operations.size(); ++i)
    if (operations[i].material.is_current() && operations[i].authority.is_current())
      locked.current_positions.push_back(i);
  return locked;
}

bool claim_authority_scope_keys(const SourceAuthorityToken& token,
                                std::span<const SourceResultPartition> further_keys) {
  // Results and lot claims take no further keys, so the answer is just whether the token is
  // current.
  if (token.partition.kind == Kind::results || token.partition.kind == Kind::discogs_lot)
    return token.is_current();
  // A stale token must not displace other claims or put its counter back into the map.
  if (!token.is_current()) return false;
  return claim_scope_keys(*token.authority_claims, token.listing_id.str(), token.source_id,
                          token.partition, token.counter, token.ticket, further_keys);
}

bool claim_candidate_scope_keys(const SourceMaterialToken& token,
                                std::span<const SourceResultPartition> further_keys) {
  // Tokens without a partition or map, such as those from register_source_material_operation, have
  // no candidate keys to win, so this answers true without looking at is_current.
  if (!token.partition || !token.candidate_claims) return true;
  if (!token.is_current()) return false;
  return claim_scope_keys(*token.candidate_claims, token.listing_id.str(), token.source_id,
                          *token.partition, token.counter, token.ticket, further_keys);
}

}  // namespace kerbonix::source_coordinator
