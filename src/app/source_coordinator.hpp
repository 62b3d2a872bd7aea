#pragma once
// The source coordinator's state: the counters, claims and locks that order the
// lookups and selection changes of one listing's sources. Created empty at
// start-up; nothing ever removes an entry.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>

#include "core/fair_mutex.hpp"

namespace kerbonix {

enum class SourceId { kerboai, discogs, bestbuy, ebay, wikipedia, wikidata };

// Which part of a source's material an operation produces.
struct SourceMaterialLane {
  enum class Kind { analysis = 0, category = 1, discogs_lot = 2, item_specifics = 3, results = 4 };
  Kind kind = Kind::results;
  std::int64_t lot_index = 0;  // used by discogs_lot only

  friend bool operator==(const SourceMaterialLane& a, const SourceMaterialLane& b) {
    return a.kind == b.kind && (a.kind != Kind::discogs_lot || a.lot_index == b.lot_index);
  }
};

// The scope of a source result.
struct SourceResultPartition {
  enum class Kind { results, candidate, discogs_lot, discogs_lot_candidate };
  Kind kind = Kind::results;
  std::int64_t lot_index = 0;  // discogs_lot and discogs_lot_candidate
  std::string candidate_key;   // candidate and discogs_lot_candidate

  friend bool operator==(const SourceResultPartition& a, const SourceResultPartition& b) {
    return std::tie(a.kind, a.lot_index, a.candidate_key) == std::tie(b.kind, b.lot_index, b.candidate_key);
  }
};

// Shared by a map entry and every token registered on it.
struct SourceClaimCounter {
  std::atomic<std::uint64_t> generation{0};
  std::atomic<std::uint64_t> ticket{0};
};

struct SourceClaimKey {
  std::string listing_id;
  SourceId source = SourceId::kerboai;
  SourceResultPartition partition;
  friend bool operator==(const SourceClaimKey&, const SourceClaimKey&) = default;
};

struct SourceMaterialKey {
  std::string listing_id;
  SourceId source = SourceId::kerboai;
  SourceMaterialLane lane;
  friend bool operator==(const SourceMaterialKey&, const SourceMaterialKey&) = default;
};

struct SourcePairKey {
  std::string listing_id;
  SourceId source = SourceId::kerboai;
  friend bool operator==(const SourcePairKey&, const SourcePairKey&) = default;
};

struct SourceKeyHash {
  static std::size_t mix(std::size_t seed, std::size_t v) {
    return seed ^ (v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
  }
  std::size_t operator()(const SourcePairKey& k) const {
    return mix(std::hash<std::string>{}(k.listing_id), static_cast<std::size_t>(k.source));
  }
  std::size_t operator()(const SourceClaimKey& k) const {
    std::size_t h = mix(std::hash<std::string>{}(k.listing_id), static_cast<std::size_t>(k.source));
    h = mix(h, static_cast<std::size_t>(k.partition.kind));
    h = mix(h, std::hash<std::int64_t>{}(k.partition.lot_index));
    return mix(h, std::hash<std::string>{}(k.partition.candidate_key));
  }
  std::size_t operator()(const SourceMaterialKey& k) const {
    std::size_t h = mix(std::hash<std::string>{}(k.listing_id), static_cast<std::size_t>(k.source));
    h = mix(h, static_cast<std::size_t>(k.lane.kind));
    if (k.lane.kind == SourceMaterialLane::Kind::discogs_lot) h = mix(h, std::hash<std::int64_t>{}(k.lane.lot_index));
    return h;
  }
};

// A map with its own lock, held for one lookup, insertion or scan only.
template <class Key, class Value, class Hash = std::hash<Key>>
struct LockedMap {
  std::mutex mutex;
  std::unordered_map<Key, Value, Hash> map;
};

using SourceClaimMap = LockedMap<SourceClaimKey, std::shared_ptr<SourceClaimCounter>, SourceKeyHash>;

struct SourceCoordinator {
  // Separately allocated: tokens keep a handle to these two maps.
  std::shared_ptr<SourceClaimMap> candidate_claims = std::make_shared<SourceClaimMap>();
  std::shared_ptr<SourceClaimMap> authority_claims = std::make_shared<SourceClaimMap>();
  LockedMap<SourceMaterialKey, std::shared_ptr<SourceClaimCounter>, SourceKeyHash> material_operations;
  std::atomic<std::uint64_t> claim_ticket{0};
  LockedMap<std::string, std::shared_ptr<FairMutex>> authority_locks;
  LockedMap<SourcePairKey, std::shared_ptr<FairMutex>, SourceKeyHash> commit_locks;
};

}  // namespace kerbonix
