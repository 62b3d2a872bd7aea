/*
 * Tests whether KerboAI's title is made of values that the listing's other fields hold and the
 * sources back. Title and field values are cut into lower-cased words, each field found in the
 * title adds its words to a covered list, and identifying fields set the support figure. The
 * outcome is all or nothing: one failed condition gives an empty map. Lookups by field path then
 * read from that map.
 */
#include "auto_fill/inputs/text_corroboration.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <vector>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "resolution/inputs/value_support.hpp"
#include "resolution/scoring/rules.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::auto_fill::inputs {

namespace {

// The row's key: trimmed, without a leading item-specifics prefix (in these
// two spellings only), as an item-specific key.
std::string corroboration_field_key(std::string_view field_path) {
  std::string_view path = trim_unicode_whitespace(field_path);
  // 15 is the length of both prefixes, dot included; a spelling of another length would need its
  // own count.
  if (path.starts_with("item_specifics.") || path.starts_with("Item_specifics.")) path.remove_prefix(15);
  return item_specifics::normalize_item_specific_key(path);
}

// Split at every character that is not a Unicode letter or digit, lower-cased.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  std::size_t offset = 0;
  while (offset < text.size()) {
    const std::size_t start = offset;
    const std::optional<char32_t> c = next_code_point(text, offset);
    if (!c) {
      // Moving on by one byte from the start guarantees progress, so broken text cannot stall the
      // loop.
      offset = start + 1;  // an invalid byte separates like punctuation
    } else if (u_isalnum(static_cast<UChar32>(*c))) {
      current.append(text.substr(start, offset - start));
      continue;
    }
    if (!current.empty()) words.push_back(unicode_lowercase(current));
    current.clear();
  }
  // Text that ends in a letter or digit has no separator after it to store the last word.
  if (!current.empty()) words.push_back(unicode_lowercase(current));
  return words;
}

bool contains_run(const std::vector<std::string>& haystack, const std::vector<std::string>& needle) {
  // An empty needle would otherwise be found at the start of any title that has words.
  if (needle.empty() || needle.size() > haystack.size()) return false;
  // The words must be adjacent and in order: "nikon d 750" contains "d 750" but not "nikon 750".
  return std::ranges::search(haystack, needle).begin() != haystack.end();
}

std::string concatenated(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& word : words) out += word;
  return out;
}

bool has_ascii_digit(std::string_view word) {
  return std::ranges::any_of(word, [](char c) { return c >= '0' && c <= '9'; });
}

std::uint64_t source_support(std::span<const auto_fill::model::AutoFillPlanSnapshotCandidate> candidates,
                             std::string_view value) {
  return resolution::inputs::summarize_value_source_support(candidates, value, false).supporting_source_count;
}

const AutoFillFieldRow* first_row_with_key(std::span<const AutoFillFieldRow> rows, std::string_view key) {
  for (const auto& row : rows) {
    if (corroboration_field_key(row.field_path) == key) return &row;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> first_kerboai_value(std::span<const auto_fill::model::AutoFillPlanSnapshotCandidate> candidates) {
  for (const auto& candidate : candidates) {
    // Blank KerboAI candidates are passed over, so a later one can still supply the value.
    if (sources::pipeline::source_family_key(candidate.source) != "kerboai") continue;
    const std::string_view value = trim_unicode_whitespace(candidate.value);
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

TextFieldCorroboration build_text_field_corroboration(std::span<const AutoFillFieldRow> rows) {
  const AutoFillFieldRow* title_row = first_row_with_key(rows, "title");
  if (!title_row) return {};
  const std::optional<std::string> title = first_kerboai_value(title_row->candidates);
  // Counted in code points, not bytes, so accented letters do not use up the limit faster; 80
  // passes and 81 does not.
  if (!title || count_code_points(*title) > kMaxCorroboratedTitleLength) return {};
  const std::vector<std::string> title_words = words_of(*title);

  std::vector<std::string> covered;
  std::optional<std::uint64_t> min_support;
  for (const auto& row : rows) {
    const std::string key = corroboration_field_key(row.field_path);
    // The title must not vouch for itself, and the description is a text to be backed, not
    // evidence.
    if (key.empty() || key == "title" || key == "description") continue;
    const std::optional<std::string> value = first_kerboai_value(row.candidates);
    if (!value) continue;
    const std::vector<std::string> value_words = words_of(*value);
    if (value_words.empty()) continue;
    const std::string joined = concatenated(value_words);
    // The joined form lets a field value "D-750" match the title word "d750". The reverse fails: a
    // value "D750" does not match a title with "D-750".
    const bool found = contains_run(title_words, value_words) || std::ranges::find(title_words, joined) != title_words.end();
    // A field absent from the title is skipped before the rival check, so a dispute over it does
    // no harm.
    if (!found) continue;

    const std::uint64_t support = source_support(row.candidates, *value);
    const std::string own_key = field_value_key(*value);
    for (const auto& candidate : row.candidates) {
      // Spellings with the same value key count as the same value, not as rivals.
      if (field_value_key(candidate.value) == own_key) continue;
      // A differing value better backed than KerboAI's disqualifies the title.
      if (source_support(row.candidates, candidate.value) > support) return {};
    }
    // Both forms are kept because the check on code-like words below compares single title words:
    // "d750" is covered by "D-750" only through the joined form.
    covered.insert(covered.end(), value_words.begin(), value_words.end());
    covered.push_back(joined);

    const std::string_view role = resolution::scoring::classify_source_field_role(key);
    // Other roles can cover title words but never set the figure. Identifying fields with supports
    // 3 and 2 give 2.
    if (role == "identifier" || role == "identity_text") {
      min_support = min_support ? std::min(*min_support, support) : support;
    }
  }

  // Code-like words (a catalogue or model number) must come from a field.
  for (const auto& word : title_words) {
    // "50" is too short to be checked and "nikon" has no digit, but "d750" must be covered or the
    // whole result is dropped.
    if (count_code_points(word) < 3 || !has_ascii_digit(word)) continue;
    if (std::ranges::find(covered, word) == covered.end()) return {};
  }
  // Without an identifying field in the title there is no figure to give.
  if (!min_support) return {};

  TextFieldCorroboration out;
  out.emplace("title", CorroboratedText{field_value_key(*title), *min_support});
  if (const AutoFillFieldRow* description_row = first_row_with_key(rows, "description")) {
    // The description borrows the title's figure; its own words are not compared with the fields.
    // If KerboAI has none, the title entry stands alone.
    if (auto description = first_kerboai_value(description_row->candidates)) {
      out.emplace("description", CorroboratedText{field_value_key(*description), *min_support});
    }
  }
  return out;
}

const CorroboratedText* find_text_field_corroboration(const TextFieldCorroboration& corroboration,
                                                      std::string_view field_path) {
  // The item-specifics prefix is not removed here, so "item_specifics.title" finds nothing. The
  // returned pointer lives only as long as the map's entry.
  const auto found = corroboration.find(ascii_lower(trim_unicode_whitespace(field_path)));
  return found == corroboration.end() ? nullptr : &found->second;
}

}  // namespace kerbonix::auto_fill::inputs
