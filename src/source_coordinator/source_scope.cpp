/*
 * Gives sources, result scopes and material lanes their texts, and defines equality, hash, order
 * and overlap for scopes. Source texts drive the ordering of sources, while scope texts drive both
 * the pairwise comparison and the sort that removes duplicates. Equality and hash look only at the
 * fields the scope's kind uses, so leftovers in the other fields do not split one scope into two.
 * Nothing here keeps state between calls.
 */
#include "source_coordinator/source_scope.hpp"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix {

std::string_view source_id_text(SourceId source) {
  switch (source) {
    case SourceId::kerboai: return "kerboai";
    case SourceId::discogs: return "discogs";
    case SourceId::bestbuy: return "bestbuy";
    case SourceId::ebay: return "ebay";
    case SourceId::wikipedia: return "wikipedia";
    case SourceId::wikidata: return "wikidata";
  }
  return "";
}

// Case and outer whitespace are ignored and a few spellings are folded, so " Best-Buy " gives
// bestbuy. Unknown or blank text gives nothing rather than a default source.
std::optional<SourceId> parse_source_id(std::string_view text) {
  const std::string word =
      ascii_lower(trim_unicode_whitespace(text));
  if (word == "kerboai" || word == "kerbo_ai" || word == "kerbo-ai") return SourceId::kerboai;
  if (word == "discogs") return SourceId::discogs;
  if (word == "bestbuy" || word == "best_buy" || word == "best-buy") return SourceId::bestbuy;
  if (word == "ebay") return SourceId::ebay;
  if (word == "wikipedia") return SourceId::wikipedia;
  if (word == "wikidata") return SourceId::wikidata;
  return std::nullopt;
}

// The resulting order is bestbuy, discogs, ebay, kerboai, wikidata, wikipedia. Commit locks of
// several sources are taken in source-text order, so changing a spelling can change the lock order
// too.
bool source_id_text_before(SourceId a, SourceId b) {
  // string_view's operator< is byte-wise with the shorter text first on a
  // common prefix, which is the order wanted.
  return source_id_text(a) < source_id_text(b);
}

void sort_source_ids_by_text(std::vector<SourceId>& sources) {
  std::stable_sort(sources.begin(), sources.end(), source_id_text_before);
}

bool operator==(const SourceResultPartition& a, const SourceResultPartition& b) {
  using Kind = SourceResultPartition::Kind;
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::results: return true;
    case Kind::candidate: return a.candidate_key == b.candidate_key;
    case Kind::discogs_lot: return a.lot_index == b.lot_index;
    case Kind::discogs_lot_candidate:
      return a.lot_index == b.lot_index && a.candidate_key == b.candidate_key;
  }
  return false;
}

// Must mix only fields that equality compares for the kind. Hashing an unused lot index or key
// would give equal scopes different hashes, and a lookup could miss an existing entry.
std::size_t SourceResultPartitionHash::operator()(const SourceResultPartition& p) const {
  using Kind = SourceResultPartition::Kind;
  std::size_t h = static_cast<std::size_t>(p.kind) * 0x9E3779B97F4A7C15ULL;
  auto mix = [&h](std::size_t v) { h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2); };
  if (p.kind == Kind::discogs_lot || p.kind == Kind::discogs_lot_candidate)
    mix(std::hash<std::int64_t>{}(p.lot_index));
  if (p.kind == Kind::candidate || p.kind == Kind::discogs_lot_candidate)
    mix(std::hash<std::string>{}(p.candidate_key));
  return h;
}

std::string source_scope_sort_key(const SourceResultPartition& p) {
  using Kind = SourceResultPartition::Kind;
  // Zero padding to a fixed width keeps lot scopes in numeric order; a minus
  // sign counts toward the width.
  switch (p.kind) {
    // The leading digit ranks the kinds: results, candidates, lots, lot candidates. Without the
    // padding below, lot 10 would sort before lot 9, because '1' precedes '9'.
    case Kind::results: return "0:results";
    case Kind::candidate: return "1:" + p.candidate_key;
    case Kind::discogs_lot: return fmt::format("2:{:020}", p.lot_index);
    case Kind::discogs_lot_candidate:
      return fmt::format("3:{:020}:{}", p.lot_index, p.candidate_key);
  }
  return {};
}

bool source_scope_before(const SourceResultPartition& a, const SourceResultPartition& b) {
  return source_scope_sort_key(a) < source_scope_sort_key(b);
}

std::vector<SourceResultPartition> sorted_unique_partitions(std::vector<SourceResultPartition> partitions) {
  // The texts are built once per scope rather than at every comparison.
  std::vector<std::pair<std::string, SourceResultPartition>> keyed;
  keyed.reserve(partitions.size());
  for (auto& p : partitions) {
    // Built before the scope is moved on the next line, since a moved-from scope may have lost its
    // candidate key.
    std::string text = source_scope_sort_key(p);
    keyed.emplace_back(std::move(text), std::move(p));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Equal scopes have equal texts, so after the sort they stand side by side.
  keyed.erase(std::unique(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.second == b.second; }),
              keyed.end());
  std::vector<SourceResultPartition> out;
  out.reserve(keyed.size());
  for (auto& [text, p] : keyed) out.push_back(std::move(p));
  return out;
}

// With no lot selected, keys of any lot are refused. The closing colon keeps lot 1 from matching
// "lot:12:x". The prefix test is case-sensitive, so keys must carry a lower-case "lot:".
bool matches_lot_item_key(std::optional<std::int64_t> selected_lot, std::string_view key) {
  if (!selected_lot) return !key.starts_with("lot:");
  return key.starts_with("lot:" + std::to_string(*selected_lot) + ":");
}

// The relation is symmetric, so a change to one case needs its mirror in the other. Lots and lot
// candidates overlap only within one lot index, while a plain candidate carries no lot and
// overlaps them at any index. Equal scopes count as overlapping only for discogs_lot; two
// identical candidates give false, so a caller that cares about identity must test equality as
// well.
bool source_scopes_overlap(const SourceResultPartition& a, const SourceResultPartition& b) {
  using Kind = SourceResultPartition::Kind;
  switch (a.kind) {
    case Kind::results: return false;
    case Kind::candidate:
      return b.kind == Kind::discogs_lot || b.kind == Kind::discogs_lot_candidate;
    case Kind::discogs_lot:
      return b.kind == Kind::candidate ||
             ((b.kind == Kind::discogs_lot || b.kind == Kind::discogs_lot_candidate) &&
              a.lot_index == b.lot_index);
    case Kind::discogs_lot_candidate:
      return b.kind == Kind::candidate ||
             (b.kind == Kind::discogs_lot && a.lot_index == b.lot_index);
  }
  return false;
}

// Linear search using the kind-aware equality; an empty list gives false.
bool source_scope_keys_contain(const SourceResultPartition& scope,
                               std::span<const SourceResultPartition> scopes) {
  return std::find(scopes.begin(), scopes.end(), scope) != scopes.end();
}

std::string_view source_material_lane_text(const SourceMaterialLane& lane) {
  using Kind = SourceMaterialLane::Kind;
  switch (lane.kind) {
    case Kind::analysis: return "analysis";
    case Kind::category: return "category";
    case Kind::discogs_lot: return "discogs_lot";
    case Kind::item_specifics: return "item_specifics";
    case Kind::results: return "results";
  }
  return "";
}

}  // namespace kerbonix
