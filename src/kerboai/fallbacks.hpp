#pragma once
// The fixed substitutes and messages the KerboAI commands use when a value is
// absent or unusable, so every caller uses the same literal and the same test.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kerbonix::kerboai {

inline constexpr std::string_view kUnreadableKerboAiDataMessage =
    "Stored KerboAI data is unreadable. Run KerboAI again.";
inline constexpr std::string_view kKerboAiFailedMessage = "KerboAI failed.";
inline constexpr std::uint64_t kDefaultMultiItemMaxItems = 8;

// A failed read of a listing's stored analysis, with the reader's own text replaced.
template <class T>
Result<T> unreadable_kerboai_data_error(Result<T> read) {
  if (!read) return fail(std::string(kUnreadableKerboAiDataMessage));
  return read;
}

// The first note with non-blank content, as written.
std::optional<std::string> first_non_blank_note(const std::optional<std::vector<std::string>>& notes);

// How many items a lot may hold, from the stored kerboai_multi_item_max_items
// text: its count, or 8 when the setting is absent, not a count or 0.
std::uint64_t multi_item_max_items(const std::optional<std::string>& text);

// The current text when there is one; else the candidate trimmed when it has content.
std::optional<std::string> first_non_blank_trimmed(const std::optional<std::string>& current,
                                                   const std::optional<std::string>& candidate);
// The current text when there is one; else the candidate as it is when it has content.
std::optional<std::string> first_non_blank_as_is(const std::optional<std::string>& current,
                                                 const std::optional<std::string>& candidate);

}  // namespace kerbonix::kerboai
