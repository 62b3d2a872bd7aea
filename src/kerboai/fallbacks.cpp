/*
 * Small selection rules for optional texts and a stored count, each falling back in a fixed way
 * when the preferred value is missing.
 */
#include "kerboai/fallbacks.hpp"

#include "common/setting_words.hpp"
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

std::uint64_t multi_item_max_items(const std::optional<std::string>& text) {
  // An absent setting and one that is not a count both become 0, so a single test covers them and
  // a stored 0.
  const std::uint64_t count = common::parse_optional_count(text).value_or(0);
  return count == 0 ? kDefaultMultiItemMaxItems : count;
}

std::optional<std::string> first_non_blank_trimmed(const std::optional<std::string>& current,
                                                   const std::optional<std::string>& candidate) {
  // Only presence is tested, so a current text that is blank still wins over the candidate.
  if (current) return current;
  return records::trim_optional_text(candidate);
}

std::optional<std::string> first_non_blank_as_is(const std::optional<std::string>& current,
                                                 const std::optional<std::string>& candidate) {
  if (current) return current;
  // Trimming serves the test alone; the candidate is returned with its outer white space.
  if (!candidate || trim_unicode_whitespace(*candidate).empty()) return std::nullopt;
  return candidate;
}

}  // namespace kerbonix::kerboai
