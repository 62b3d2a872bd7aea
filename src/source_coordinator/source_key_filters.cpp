/*
 * Builds folded lot keys and tests selections against a cleared set. Both sides use the same trim
 * and full lower-casing, so keys made by the first function can be found by the second.
 */
#include "source_coordinator/source_key_filters.hpp"

#include <fmt/format.h>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix::source_coordinator {

std::set<std::string> lot_candidate_keys(std::span<const std::string> keys,
                                         std::int64_t lot_index) {
  std::set<std::string> out;
  for (const auto& key : keys) {
    const std::string_view trimmed = trim_unicode_whitespace(key);
    if (trimmed.empty()) continue;
    // Key " AB-1 " with lot index 2 becomes "lot:2:ab-1".
    const std::string lot_key = fmt::format("lot:{}:{}", lot_index, ascii_lower(trimmed));
    std::string text = unicode_lowercase(trim_unicode_whitespace(lot_key));
    if (!text.empty()) out.insert(std::move(text));
  }
  return out;
}

bool selection_kept_after_clearing(const std::optional<std::string>& candidate_id,
                                   const std::set<std::string>& cleared_keys) {
  if (!candidate_id) return true;
  // Only the candidate id is folded here, so the set must already hold folded keys.
  const std::string key = unicode_lowercase(trim_unicode_whitespace(*candidate_id));
  return key.empty() || !cleared_keys.contains(key);
}

}  // namespace kerbonix::source_coordinator
