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

// Exactly "true" once trimmed ("TRUE" and "1" are not).
std::optional<bool> is_true_setting(const std::optional<std::string>& text);

// A whole decimal number, an optional "+" allowed, within 64 bits; anything
// else is absent.
std::optional<std::uint64_t> parse_optional_count(const std::optional<std::string>& text);

// The current text when there is one; else the candidate trimmed when it has content.
std::optional<std::string> first_non_blank_trimmed(const std::optional<std::string>& current,
                                                   const std::optional<std::string>& candidate);
// The current text when there is one; else the candidate as it is when it has content.
std::optional<std::string> first_non_blank_as_is(const std::optional<std::string>& current,
                                                 const std::optional<std::string>& candidate);

}  // namespace kerbonix::kerboai
