/*
 * Folds one field's candidates into rows, one for each value key, and ranks them by support. Each
 * candidate's text is cut into pieces, and two maps sharing the same key fill side by side: the
 * best candidate so far, and the pieces proposed by known outside families. A second pass
 * summarizes support for each key, moves the map contents into a row and settles the spelling to
 * show. The order of that pass matters, because support is summarized from the best candidate's
 * own piece, before it is moved or respelled. The rows are then sorted with the exported
 * comparison.
 */
#include "auto_fill/inputs/value_rows.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>

#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "records/text_helpers.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::auto_fill::inputs {

namespace {

constexpr std::string_view kItemSpecificsPrefix = "item_specifics.";

// The outside source families whose use of a value counts.
constexpr std::array<std::string_view, 7> kKnownSourceFamilies = {"ebay",     "kerboai",  "discogs",  "bestbuy",
                                                                  "wikidata", "wikimedia", "wikipedia"};

// Absent, NaN and infinite scores, plus infinity included, become minus infinity. No NaN therefore
// reaches the comparisons below, where it would be unequal to everything and break the ordering.
double score_or_lowest(const std::optional<double>& score) {
  if (!score || !std::isfinite(*score)) return -std::numeric_limits<double>::infinity();
  return *score;
}

// Whether `contender` takes the place of the value's current best candidate.
bool replaces(const auto_fill::model::AutoFillPlanSnapshotCandidate& contender,
              const auto_fill::model::AutoFillPlanSnapshotCandidate& best) {
  // Being a used source result outranks the score: a used candidate scored 0.2 replaces an unused
  // one scored 0.9.
  const bool contender_used = is_used_source_result(contender);
  if (contender_used != is_used_source_result(best)) return contender_used;
  const double a = score_or_lowest(contender.score);
  const double b = score_or_lowest(best.score);
  // Two infinite scores are equal, not "far apart".
  if (a != b && !(std::fabs(a - b) <= std::numeric_limits<double>::epsilon())) return a > b;
  if (contender.source != best.source) return contender.source < best.source;
  // With source names equal as well, a candidate without an evidence reference goes before one
  // that has it.
  if (contender.evidence_ref != best.evidence_ref) {
    if (!contender.evidence_ref || !best.evidence_ref) return !contender.evidence_ref;
    return *contender.evidence_ref < *best.evidence_ref;
  }
  // On a full tie the current best stays, so the candidate met first is kept.
  return false;
}

// The pieces are views into `value`, so the caller's text must outlive them. A single-valued text
// gives exactly one piece even when blank; the row builder drops that one by its empty key.
std::vector<std::string_view> pieces_of(std::string_view value, bool multi_value) {
  std::vector<std::string_view> pieces;
  if (!multi_value) {
    pieces.push_back(trim_unicode_whitespace(value));
    return pieces;
  }
  std::size_t start = 0;
  // `start` may equal the size after a trailing comma: for "a," it becomes 2, the rest is an empty
  // piece that is skipped, and the missing comma ends the loop.
  while (start <= value.size()) {
    const std::size_t comma = value.find(',', start);
    const std::size_t end = comma == std::string_view::npos ? value.size() : comma;
    const std::string_view piece = trim_unicode_whitespace(value.substr(start, end - start));
    if (!piece.empty()) pieces.push_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return pieces;
}

}  // namespace

bool field_value_row_before(const FieldValueRow& a, const FieldValueRow& b) {
  const resolution::inputs::ValueSourceSupport& x = a.support;
  const resolution::inputs::ValueSourceSupport& y = b.support;
  if (x.supporting_source_count != y.supporting_source_count) {
    return x.supporting_source_count > y.supporting_source_count;
  }
  if (x.total_support != y.total_support) return x.total_support > y.total_support;
  const bool x_has_ratio = x.results_complete && x.supporting_result_count != 0;
  const bool y_has_ratio = y.results_complete && y.supporting_result_count != 0;
  // The totals are equal by now, so fewer results wins: 10 over 4 results against 10 over 5 gives
  // 10 * 5 = 50 against 10 * 4 = 40, and x goes first. Widening before the multiplication keeps
  // the product from wrapping at 64 bits. Two zero totals tie here and go on to the score.
  if (x_has_ratio && y_has_ratio) {
    // total_x / results_x against total_y / results_y, without dividing.
    const unsigned __int128 left = static_cast<unsigned __int128>(x.total_support) * y.supporting_result_count;
    const unsigned __int128 right = static_cast<unsigned __int128>(y.total_support) * x.supporting_result_count;
    if (left != right) return left > right;
  } else if (x_has_ratio != y_has_ratio) {
    // Comparing ratios only when both rows have one is no order (a row
    // without one could sit before the first of two ratio rows and after the
    // second); a row with complete result counts goes first instead.
    return x_has_ratio;
  }
  // Scores are compared exactly. A tolerance would not be transitive, and the sort needs a strict
  // weak order.
  const double score_a = score_or_lowest(x.best_score);
  const double score_b = score_or_lowest(y.best_score);
  if (score_a != score_b) return score_a > score_b;
  return a.value_key < b.value_key;
}


std::string representative_value_text(std::span<const ValueUsageEntry> usage, std::string_view fallback) {
  // This return also guarantees at least one group below, so `best` is set before it is
  // dereferenced.
  if (usage.empty()) return std::string(fallback);
  struct Group {
    std::set<std::string> families;
    std::size_t entries = 0;
  };
  std::map<std::string, Group> groups;
  for (const auto& entry : usage) {
    Group& group = groups[records::collapse_whitespace(entry.piece)];
    group.families.insert(entry.family);
    ++group.entries;
  }
  // Pairs compare by their first member first: two families with two entries outweigh one family
  // with nine.
  const auto weight = [](const Group& group) { return std::pair(group.families.size(), group.entries); };
  // The byte-smallest of the heaviest texts (map order puts it first).
  const std::pair<const std::string, Group>* best = nullptr;
  for (const auto& entry : groups) {
    if (!best || weight(entry.second) > weight(best->second)) best = &entry;
  }
  // A fallback that no usage entry spells has zero families. If "PS 5" is the fallback with one
  // family and "PS5" has two, 2 > 1 lets "PS5" take over; at two each the fallback stays. The
  // winner is returned with its white space collapsed, the fallback exactly as given.
  const auto own = groups.find(records::collapse_whitespace(fallback));
  const std::size_t own_families = own == groups.end() ? 0 : own->second.families.size();
  // Another spelling takes over only when several sources agree on it and
  // more of them than on the best candidate's own.
  if (best->second.families.size() >= 2 && best->second.families.size() > own_families) return best->first;
  return std::string(fallback);
}

bool is_used_source_result(const auto_fill::model::AutoFillPlanSnapshotCandidate& candidate) {
  return std::ranges::find(candidate.reasons, kUsedSourceResultReason) != candidate.reasons.end();
}

bool is_tag_item_specific_path(std::string_view field_path, const std::set<std::string>& tag_keys) {
  const std::string_view path = trim_unicode_whitespace(field_path);
  if (!path.starts_with(kItemSpecificsPrefix)) return false;
  const std::string_view name = trim_unicode_whitespace(path.substr(kItemSpecificsPrefix.size()));
  if (name.empty()) return false;
  return item_specifics::item_specific_key_set_contains(tag_keys, name);
}

std::string field_value_key(std::string_view piece) { return records::lower_compact_alphanumeric(piece); }

std::vector<std::string_view> split_multi_value_text(std::string_view value, bool multi_value) {
  return pieces_of(value, multi_value);
}

std::vector<FieldValueRow> build_field_value_rows(const auto_fill::model::AutoFillPlanSnapshotField& field, bool multi_value,
                                                  const std::optional<FieldCandidateInfo>& info) {
  std::map<std::string, auto_fill::model::AutoFillPlanSnapshotCandidate> best;
  std::map<std::string, std::vector<ValueUsageEntry>> usage;
  for (const auto& candidate : field.candidates) {
    const std::string family = sources::pipeline::source_family_key(candidate.source);
    const bool known_family = !family.empty() && std::ranges::find(kKnownSourceFamilies, family) != kKnownSourceFamilies.end();
    for (std::string_view piece : pieces_of(candidate.value, multi_value)) {
      std::string key = field_value_key(piece);
      // A piece with no ASCII letters or digits has no key and yields no row.
      if (key.empty()) continue;
      if (known_family) {
        // Must come before the key is moved into `best` below. "Red, red" from one candidate adds
        // two entries here, but its family still counts once.
        usage[key].push_back(ValueUsageEntry{std::string(piece), family, candidate.result_id, candidate.score});
      }
      // A copy for each piece, so the pieces of one candidate compete separately while sharing its
      // score, source and reasons.
      auto contender = candidate;
      contender.value = std::string(piece);
      auto found = best.find(key);
      if (found == best.end()) {
        best.emplace(std::move(key), std::move(contender));
      } else if (replaces(contender, found->second)) {
        found->second = std::move(contender);
      }
    }
  }
  std::vector<FieldValueRow> rows;
  rows.reserve(best.size());
  for (auto& [key, candidate] : best) {
    FieldValueRow row;
    row.support = resolution::inputs::summarize_value_source_support(field.candidates, candidate.value, multi_value);
    // The planner's figure can only raise the maximum: a summary of 3 becomes 5 when the planner
    // saw 5, and stays 3 when it saw 2.
    if (info && info->value_key == key) {
      row.support.max_source_support = std::max(row.support.max_source_support, info->max_source_support);
    }
    row.candidate = std::move(candidate);
    if (auto used = usage.find(key); used != usage.end()) {
      row.usage = std::move(used->second);
      row.candidate.value = representative_value_text(row.usage, row.candidate.value);
    }
    row.value_key = key;
    rows.push_back(std::move(row));
  }
  // Map keys are unique and the comparison ends on the key, so no two rows tie.
  std::ranges::stable_sort(rows, field_value_row_before);
  return rows;
}

}  // namespace kerbonix::auto_fill::inputs
