#include "kerboai/fallbacks.hpp"

#include <charconv>

#include "core/utf8_text.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::kerboai {

std::optional<std::string> first_non_blank_note(const std::optional<std::vector<std::string>>& notes) {
  if (!notes) return std::nullopt;
  for (const auto& note : *notes) {
    if (!trim_unicode_whitespace(note).empty()) return note;
  }
  return std::nullopt;
}

std::optional<bool> is_true_setting(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return trim_unicode_whitespace(*text) == "true";
}

std::optional<std::uint64_t> parse_optional_count(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view digits = trim_unicode_whitespace(*text);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<std::string> first_non_blank_trimmed(const std::optional<std::string>& current,
                                                   const std::optional<std::string>& candidate) {
  if (current) return current;
  return records::trim_optional_text(candidate);
}

std::optional<std::string> first_non_blank_as_is(const std::optional<std::string>& current,
                                                 const std::optional<std::string>& candidate) {
  if (current) return current;
  if (!candidate || trim_unicode_whitespace(*candidate).empty()) return std::nullopt;
  return candidate;
}

}  // namespace kerbonix::kerboai
