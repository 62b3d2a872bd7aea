#pragma once
// Small filters over candidate keys and selections, used when Discogs matches
// of a lot item are cleared and when cleared selections are dropped.

#include <concepts>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "source_coordinator/source_scope.hpp"

namespace kerbonix::source_coordinator {

// Each key as "lot:" + index + ":" + key (trimmed, ASCII lower-cased), the whole
// text then trimmed and fully lower-cased. A key that is blank once trimmed
// names no candidate of the lot and is dropped.
std::set<std::string> lot_candidate_keys(std::span<const std::string> keys,
                                         std::int64_t lot_index);

// With no override keys every key is kept; otherwise the keys whose override
// form (`normalize_override_key(source, key)`) is among `override_keys`. Kept
// keys go out as given.
template <class Keys, class Normalize>
  requires std::invocable<Normalize&, SourceId, std::string_view>
std::set<std::string> keys_kept_by_match_overrides(const Keys& keys,
                                                   SourceId source,
                                                   const std::set<std::string>& override_keys,
                                                   Normalize&& normalize_override_key) {
  std::set<std::string> kept;
  for (const auto& key : keys) {
    if (override_keys.empty()) {
      kept.insert(key);
      continue;
    }
    const std::optional<std::string> form = normalize_override_key(source, std::string_view(key));
    if (form && override_keys.contains(*form)) kept.insert(key);
  }
  return kept;
}

// A selection survives a clear unless its candidate id, trimmed and fully
// lower-cased, is non-empty and in `cleared_keys`.
bool selection_kept_after_clearing(const std::optional<std::string>& candidate_id,
                                   const std::set<std::string>& cleared_keys);

}  // namespace kerbonix::source_coordinator
