/*
 * Reduces a listing's newest decisions to one id. Each row becomes a text entry under its merged
 * field key, the entries are sorted and joined, and make_projection_id turns the text into the id.
 * The caller passes rows newest first, because the first row of a key is the one that counts.
 */
#include "auto_fill/inputs/decisions_id.hpp"

#include <algorithm>
#include <set>
#include <vector>

#include "auto_fill/model/projection_ids.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix::auto_fill::inputs {

namespace {

constexpr char kRecordSeparator = '\x1e';

// Each component carries its length, so a "|" inside a stored value can't be taken for a boundary.
// An absent decision kind or workflow owner reads the same as a blank one.
std::string decision_entry(const std::string& key, const LatestFieldDecisionRow& row) {
  const std::string_view components[] = {
      key,
      trim_unicode_whitespace(row.field_path),
      trim_unicode_whitespace(row.value),
      trim_unicode_whitespace(row.actor),
      trim_unicode_whitespace(row.action),
      trim_unicode_whitespace(row.decision_kind ? std::string_view(*row.decision_kind) : std::string_view()),
      trim_unicode_whitespace(row.workflow_owner ? std::string_view(*row.workflow_owner) : std::string_view()),
      trim_unicode_whitespace(row.created_at),
      trim_unicode_whitespace(row.id),
  };
  std::string entry;
  bool first = true;
  for (std::string_view component : components) {
    if (!first) entry += '|';
    first = false;
    auto_fill::model::append_length_prefixed_component(entry, component);
  }
  return entry;
}

}  // namespace

std::string auto_fill_decisions_id(std::span<const LatestFieldDecisionRow> rows) {
  std::set<std::string, std::less<>> seen;
  std::vector<std::string> entries;
  entries.reserve(rows.size());
  for (const LatestFieldDecisionRow& row : rows) {
    std::optional<std::string> key = normalize_auto_unfill_field_key(row.field_path);
    if (!key || seen.contains(*key)) continue;
    entries.push_back(decision_entry(*key, row));
    // The key is moved only now, after the entry has been built from it.
    seen.insert(std::move(*key));
  }
  // Sorting makes the id depend on which decisions stand and not on the order of their rows.
  std::sort(entries.begin(), entries.end());
  std::string text;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += kRecordSeparator;
    text += entries[i];
  }
  return auto_fill::model::make_projection_id(auto_fill::model::kDecisionsIdPrefix, text);
}

}  // namespace kerbonix::auto_fill::inputs
