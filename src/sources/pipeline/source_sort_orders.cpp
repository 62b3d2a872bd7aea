#include "sources/pipeline/source_sort_orders.hpp"

#include "core/utf8_text.hpp"

namespace kerbonix::sources::pipeline {

std::vector<SourceId> sorted_unique_source_ids(std::vector<SourceId> sources) {
  sort_source_ids_by_text(sources);
  sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
  return sources;
}

std::vector<SourceResultSelectionUseOriginUpdate> first_update_per_source(
    std::vector<SourceResultSelectionUseOriginUpdate> updates) {
  auto text_of = [](const SourceResultSelectionUseOriginUpdate& u) {
    if (auto source = parse_source_id(u.sourceId)) return std::string(source_id_text(*source));
    return ascii_lower(trim_unicode_whitespace(u.sourceId));
  };
  std::vector<std::pair<std::string, SourceResultSelectionUseOriginUpdate>> keyed;
  keyed.reserve(updates.size());
  for (auto& u : updates) {
    std::string text = text_of(u);
    keyed.emplace_back(std::move(text), std::move(u));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<SourceResultSelectionUseOriginUpdate> out;
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    if (i > 0 && keyed[i].first == keyed[i - 1].first) continue;
    out.push_back(std::move(keyed[i].second));
  }
  return out;
}

std::vector<SourceResultPartition> sorted_unique_partitions(std::vector<SourceResultPartition> partitions) {
  std::stable_sort(partitions.begin(), partitions.end(), [](const auto& a, const auto& b) {
    return source_scope_sort_key(a) < source_scope_sort_key(b);
  });
  std::vector<SourceResultPartition> out;
  for (auto& p : partitions) {
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
  }
  return out;
}

std::optional<SourceResultPartition> claim_scope_of_result_key(SourceId source, std::string_view result_key,
                                                               std::optional<std::int64_t> lot_index) {
  auto key = normalize_source_result_id(source, result_key);
  if (!key) return std::nullopt;
  if (source == SourceId::discogs && lot_index) {
    return SourceResultPartition::discogs_lot_candidate(*lot_index, std::move(*key));
  }
  return SourceResultPartition::candidate(std::move(*key));
}

}  // namespace kerbonix::sources::pipeline
