#pragma once
// Source identifiers, the scopes of a source result and the lanes of source
// material, with the orders and overlaps the source coordinator works by.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kerbonix {

// The six sources, in their own fixed order.
enum class SourceId : std::uint8_t { kerboai, discogs, bestbuy, ebay, wikipedia, wikidata };

inline constexpr SourceId kAllSourceIds[] = {SourceId::kerboai, SourceId::discogs,
                                             SourceId::bestbuy, SourceId::ebay,
                                             SourceId::wikipedia, SourceId::wikidata};

// The lower-case identifier text ("kerboai", "discogs", ...).
std::string_view source_id_text(SourceId source);

// Trims the text and lower-cases ASCII letters; also takes "kerbo_ai",
// "kerbo-ai", "best_buy" and "best-buy". Anything else is no source.
std::optional<SourceId> parse_source_id(std::string_view text);

// Sources in the byte order of their identifier texts (bestbuy, discogs,
// ebay, kerboai, wikidata, wikipedia), which is not the enumeration's order.
bool source_id_text_before(SourceId a, SourceId b);
// Sorts sources by that order (stable): the one order in which commit locks of
// several sources are taken.
void sort_source_ids_by_text(std::vector<SourceId>& sources);

// The part of one source's result that a claim or an operation covers.
struct SourceResultPartition {
  enum class Kind : std::uint8_t { results, candidate, discogs_lot, discogs_lot_candidate };

  Kind kind = Kind::results;
  std::int64_t lot_index = 0;  // discogs_lot, discogs_lot_candidate
  std::string candidate_key;   // candidate, discogs_lot_candidate

  static SourceResultPartition results() { return {}; }
  static SourceResultPartition candidate(std::string key) {
    return {Kind::candidate, 0, std::move(key)};
  }
  static SourceResultPartition discogs_lot(std::int64_t lot_index) {
    return {Kind::discogs_lot, lot_index, {}};
  }
  static SourceResultPartition discogs_lot_candidate(std::int64_t lot_index, std::string key) {
    return {Kind::discogs_lot_candidate, lot_index, std::move(key)};
  }

  bool is_candidate_kind() const {
    return kind == Kind::candidate || kind == Kind::discogs_lot_candidate;
  }

  // Same kind and the same data that kind carries; data a kind does not carry
  // is ignored.
  friend bool operator==(const SourceResultPartition& a, const SourceResultPartition& b);
};

struct SourceResultPartitionHash {
  std::size_t operator()(const SourceResultPartition& partition) const;
};

// The text that orders scopes: "0:results", "1:" + key, "2:" + lot index
// zero-padded to 20 characters, "3:" + padded lot index + ":" + key.
std::string source_scope_sort_key(const SourceResultPartition& partition);
// Scopes in the byte order of their sort texts.
bool source_scope_before(const SourceResultPartition& a, const SourceResultPartition& b);
// Scopes in that order, equal ones once: the order in which a batch's claims
// are taken.
std::vector<SourceResultPartition> sorted_unique_partitions(std::vector<SourceResultPartition> partitions);

// Does a result key belong to the selected lot item ("lot:{n}:…"); with none
// selected, every key but the "lot:" ones.
bool matches_lot_item_key(std::optional<std::int64_t> selected_lot, std::string_view key);

// Two sets of sources hold the same members.
template <class Set>
bool source_sets_equal(const Set& a, const Set& b) {
  if (a.size() != b.size()) return false;
  for (const auto& member : a) {
    if (!b.contains(member)) return false;
  }
  return true;
}

// Whether a Discogs claim on `a` must supersede one on `b` (symmetric).
// `results` overlaps nothing here: it has its own rule in the coordinator.
bool source_scopes_overlap(const SourceResultPartition& a, const SourceResultPartition& b);

// Whether `scopes` holds a scope equal to `scope`.
bool source_scope_keys_contain(const SourceResultPartition& scope,
                               std::span<const SourceResultPartition> scopes);

// Which part of a source's material an operation produces.
struct SourceMaterialLane {
  enum class Kind : std::uint8_t { analysis, category, discogs_lot, item_specifics, results };

  Kind kind = Kind::results;
  std::int64_t lot_index = 0;  // discogs_lot only

  static SourceMaterialLane analysis() { return {Kind::analysis, 0}; }
  static SourceMaterialLane category() { return {Kind::category, 0}; }
  static SourceMaterialLane discogs_lot(std::int64_t lot_index) {
    return {Kind::discogs_lot, lot_index};
  }
  static SourceMaterialLane item_specifics() { return {Kind::item_specifics, 0}; }
  static SourceMaterialLane results() { return {Kind::results, 0}; }

  friend bool operator==(const SourceMaterialLane& a, const SourceMaterialLane& b) {
    return a.kind == b.kind && (a.kind != Kind::discogs_lot || a.lot_index == b.lot_index);
  }
};

// "analysis", "category", "discogs_lot", "item_specifics", "results".
std::string_view source_material_lane_text(const SourceMaterialLane& lane);

}  // namespace kerbonix
