#pragma once
// Texts of field values as scoring compares and names them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace kerbonix::resolution::scoring {

// The words (runs of ASCII letters and digits, lower-cased) of a value, each
// once in first-seen order, then the short joins that let "AC/DC 25" meet
// "acdc25": two or three neighbouring words run together when one of them is
// shorter than 4 bytes and the join mixes letters and digits (at most 24 bytes).
std::vector<std::string> value_match_tokens(std::string_view text);

// The bare field key of a path: one prefix ("item_specifics.",
// "product_details." or "item:", exact case) dropped, the rest normalised as an
// item-specific key.
std::string normalized_key_from_field_path(std::string_view path);

// The loose comparison form of a value: lower-cased ASCII letters and digits
// only ("33 RPM" and "33rpm" meet).
std::string compact_match_key(std::string_view text);

// How a text is cased, ordered from worst to best written form.
enum class TextCasing : std::uint8_t { irregular = 0, uniform = 1, regular = 2 };
TextCasing text_casing_class(std::string_view text);

// One proposed value of a field, for choosing the form to show.
struct CandidateValueRef {
  std::optional<double> score;
  std::string source;
  std::optional<std::string> result_id;
  std::string_view value;
};

// The written form shown for values that agree: most sources, then the best
// casing, most results, most punctuation, best score, then the smaller text.
std::optional<std::string> choose_representative_value(const std::vector<CandidateValueRef>& values);

// Writes "score" clamped to the rules' floor…ceiling (NaN to the floor), or
// removes it when there is no score.
void set_clamped_score_field(Json& object, std::optional<double> score);

// Drops entries that repeat a title under "name" or a brand under
// "manufacturer" (or a second entry of the same key and value); the rest keep
// their order.
using SourceFieldEntry = std::pair<std::string, std::string>;
std::vector<SourceFieldEntry> dedupe_title_brand_aliases(const std::vector<SourceFieldEntry>& entries);

// The labels trimmed, blanks dropped, sorted and de-duplicated, joined as
// "A", "A and B" or "A, B, and C".
std::string join_source_labels(std::vector<std::string> labels);

}  // namespace kerbonix::resolution::scoring
