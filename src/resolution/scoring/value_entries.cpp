/*
 * Reduces field candidates to trimmed entries and derives the string keys by which two entries
 * count as the same. build_value_entry decides once whether an entry is result-aware, and
 * value_entry_key and is_first_family_result rely on that flag to choose what tells entries apart.
 * Nothing is kept between calls except the seen set, which the caller owns.
 */
#include "resolution/scoring/value_entries.hpp"

#include <map>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "resolution/scoring/comparison_helpers.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::resolution::scoring {

namespace {

// Keeps neighbouring pieces from running together: "ab" + "c" and "a" + "bc" give different keys.
// A normalised value cannot contain it, as it holds only a-z and 0-9.
constexpr char kSeparator = '\0';

// Uses a flag instead of testing whether out is empty, so an empty first piece still gets its
// separator and the piece count stays visible in the key. The result has embedded NULs and must be
// handled by length, not as a C string.
std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string out;
  bool first = true;
  for (std::string_view piece : pieces) {
    if (!first) out.push_back(kSeparator);
    out.append(piece);
    first = false;
  }
  return out;
}

}  // namespace

std::optional<ValueEntry> build_value_entry(const FieldValueCandidate& candidate, bool current) {
  ValueEntry entry;
  entry.family = sources::pipeline::source_family_key(candidate.source);
  entry.value = std::string(trim_unicode_whitespace(candidate.value));
  if (entry.family.empty() || entry.value.empty()) return std::nullopt;
  entry.label = source_display_label(candidate.source);
  // A given 0 and an absent count are treated alike. With support 0 and 5 results, the entry gets
  // support_count 1, source_result_count 5 and result_aware true; with both 0 it gets
  // support_count 1 and is not result-aware.
  const bool has_support = candidate.support_count && *candidate.support_count > 0;
  const bool has_results = candidate.source_result_count && *candidate.source_result_count > 0;
  entry.support_count = has_support ? *candidate.support_count : 1;
  if (has_results) entry.source_result_count = candidate.source_result_count;
  entry.result_aware = has_support || has_results;
  entry.evidence_ref = candidate.evidence_ref;
  entry.created_at = candidate.created_at;
  entry.current = current;
  return entry;
}

// Works on bytes after lower-casing, so punctuation, spaces and every byte of a non-ASCII
// character drop out: "AB-12 c" becomes "ab12c". The result can be empty even though the entry's
// value is not.
std::string normalized_entry_value(std::string_view value) {
  std::string out;
  for (char c : unicode_lowercase(value)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(c);
  }
  return out;
}

// An entry that is not result-aware is identified by family and value alone, so repeats of it
// share a key. A blank reference falls through to the counts: support 2 without a result count
// ends the key in "2" and "0".
std::string value_entry_key(const ValueEntry& entry) {
  const std::string value = normalized_entry_value(entry.value);
  if (!entry.result_aware) return joined({entry.family, value});
  if (entry.evidence_ref) {
    const std::string_view ref = trim_unicode_whitespace(*entry.evidence_ref);
    if (!ref.empty()) return joined({entry.family, value, ref});
  }
  return joined({entry.family, value, std::to_string(entry.support_count),
                 std::to_string(entry.source_result_count.value_or(0))});
}

std::string family_value_key(const ValueEntry& entry) {
  return joined({entry.family, normalized_entry_value(entry.value)});
}

// Records the pair as it tests it, so call it once per entry: a second call for the same
// referenced entry returns false. Entries without a usable reference cannot be matched and pass
// each time, unrecorded.
bool is_first_family_result(std::set<std::pair<std::string, std::string>>& seen, const ValueEntry& entry) {
  if (!entry.result_aware || !entry.evidence_ref) return true;
  const std::string_view ref = trim_unicode_whitespace(*entry.evidence_ref);
  if (ref.empty()) return true;
  return seen.emplace(entry.family, std::string(ref)).second;
}

std::vector<std::string> bucket_family_labels(const std::vector<ValueEntry>& entries) {
  // The views point into the entries, which outlive this map; the labels are copied out before
  // returning. try_emplace keeps the label already stored for a family.
  std::map<std::string_view, std::string_view> first_label;
  for (const auto& entry : entries) first_label.try_emplace(entry.family, entry.label);
  std::vector<std::string> labels;
  labels.reserve(first_label.size());
  for (const auto& [_, label] : first_label) labels.emplace_back(label);
  return labels;
}

// The family must already be in source_family_key form, since only the candidate's source is
// converted here.
bool is_other_family_candidate(std::string_view family, const FieldValueCandidate& candidate) {
  return sources::pipeline::source_family_key(candidate.source) != family &&
         !trim_unicode_whitespace(candidate.value).empty();
}

}  // namespace kerbonix::resolution::scoring
