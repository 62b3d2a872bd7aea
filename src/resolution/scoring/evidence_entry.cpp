/*
 * Turns one source's raw result into a SourceEvidenceEntry, and tells eBay's own item references
 * apart from real field values. An entry is appended only after its source name and fields prove
 * non-empty, so refused input leaves the list untouched. The two functions share no state and do
 * not call each other.
 */
#include "resolution/scoring/evidence_entry.hpp"

#include <algorithm>
#include <cmath>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::resolution::scoring {

namespace {

bool all_ascii_digits(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void push_source_evidence_entry(std::vector<SourceEvidenceEntry>& entries, const SourceEvidenceEntryInput& input,
                                std::map<std::string, std::string> fields) {
  std::string source = unicode_lowercase(trim_unicode_whitespace(input.source));
  if (source.empty() || fields.empty()) return;
  SourceEvidenceEntry entry;
  if (input.score && std::isfinite(*input.score)) entry.score = input.score;
  entry.support_count = input.support_count;
  entry.source_result_count = input.source_result_count;
  entry.source = std::move(source);
  entry.query_source = records::trim_optional_text(input.query_source);
  entry.evidence_ref = records::trim_optional_text(input.evidence_ref);
  entry.created_at = records::trim_optional_text(input.created_at);
  entry.fields = std::move(fields);
  entries.push_back(std::move(entry));
}

bool is_internal_source_reference(std::string_view source, std::string_view field_key, std::string_view value) {
  // Only white space is trimmed here, not case, so the source must arrive lower-cased, as entries
  // store it: "eBay" returns false.
  if (trim_unicode_whitespace(source) != "ebay") return false;
  if (trim_unicode_whitespace(field_key) == "item_id") return true;
  const std::string_view text = trim_unicode_whitespace(value);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Splits at each bar and pushes the tail before leaving, so "v1|123|0" gives three parts and
  // goes on to the digit checks, while "v1|123" gives two and is refused.
  while (true) {
    const std::size_t bar = text.find('|', start);
    parts.push_back(text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  if (parts.size() != 3) return false;
  const std::string_view first = parts[0];
  if (first.size() < 2 || (first[0] != 'v' && first[0] != 'V') || !all_ascii_digits(first.substr(1))) return false;
  return all_ascii_digits(parts[1]) && all_ascii_digits(parts[2]);
}

}  // namespace kerbonix::resolution::scoring
