/*
 * Puts source ids and use-origin updates into the text order of their sources, drops repeats, and
 * turns a result key into the scope it claims. Both list functions sort first, because their
 * duplicate checks compare neighbours only. Updates sort by a shared text helper, so ids that
 * parse to the same source fall into one run.
 */
#include "sources/pipeline/source_sort_orders.hpp"

#include "core/utf8_text.hpp"

namespace kerbonix::sources::pipeline {

std::vector<SourceId> sorted_unique_source_ids(std::vector<SourceId> sources) {
  sort_source_ids_by_text(sources);
  sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
  return sources;
}

std::string use_origin_update_source_text(const SourceResultSelectionUseOriginUpdate& update) {
  if (auto source = parse_source_id(update.sourceId)) return std::string(source_id_text(*source));
  return ascii_lower(trim_unicode_whitespace(update.sourceId));
}

bool use_origin_update_before(const SourceResultSelectionUseOriginUpdate& a,
                              const SourceResultSelectionUseOriginUpdate& b) {
  return use_origin_update_source_text(a) < use_origin_update_source_text(b);
}

std::vector<SourceResultSelectionUseOriginUpdate> first_update_per_source(
    std::vector<SourceResultSelectionUseOriginUpdate> updates) {
  std::vector<std::pair<std::string, SourceResultSelectionUseOriginUpdate>> keyed;
  keyed.reserve(updates.size());
  for (auto& u : updates) {
    std::string text = use_origin_update_source_text(u);
    keyed.emplace_back(std::move(text), std::move(u));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<SourceResultSelectionUseOriginUpdate> out;
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    // Only `second` is moved out, so the previous key is still there to compare. Updates A (ebay),
    // B (discogs), C (ebay) sort to B, A, C, and C is dropped, because the stable sort kept A
    // ahead of it.
    if (i > 0 && keyed[i].first == keyed[i - 1].first) continue;
    out.push_back(std::move(keyed[i].second));
  }
  return out;
}

std::optional<SourceResultPartition> claim_scope_of_result_key(SourceId source, std::string_view result_key,
                                                               std::optional<std::int64_t> lot_index) {
  auto key = normalize_source_result_id(source, result_key);
  if (!key) return std::nullopt;
  // For a source other than Discogs the lot index is ignored.
  if (source == SourceId::discogs && lot_index) {
    return SourceResultPartition::discogs_lot_candidate(*lot_index, std::move(*key));
  }
  return SourceResultPartition::candidate(std::move(*key));
}

}  // namespace kerbonix::sources::pipeline
