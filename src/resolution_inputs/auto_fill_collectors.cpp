/*
 * Converts the lists of an Auto Fill plan in single passes that keep no state, leaving
 * classification and row building to the callbacks passed in. For each field,
 * collect_field_value_rows works out the item-specific kind first, then looks up what the planner
 * knows, and hands both to the row builder. Its results point back into the caller's fields,
 * whereas the other conversions return or append copies.
 */
#include "resolution_inputs/auto_fill_collectors.hpp"

#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"

namespace kerbonix::resolution_inputs {

namespace {
constexpr std::string_view kItemSpecificsPrefix = "item_specifics.";
}  // namespace

// For " item_specifics.Color" the trim and the prefix cut leave "Color" to be made canonical.
// kind_of is never called with an empty key, so it need not handle one.
std::uint8_t item_specific_field_kind(std::string_view field_path, const ItemSpecificKindOf& kind_of) {
  const std::string_view path = trim_unicode_whitespace(field_path);
  if (!path.starts_with(kItemSpecificsPrefix)) return 0;
  const std::string key = item_specifics::canonical_item_specific_key(path.substr(kItemSpecificsPrefix.size()));
  if (key.empty()) return 0;
  return kind_of(key);
}

std::vector<AutoFillFieldWithValueRows> collect_field_value_rows(
    std::span<const auto_fill::AutoFillPlanSnapshotField> fields,
    const std::map<std::string, FieldCandidateInfo>& known_by_path, const ItemSpecificKindOf& kind_of,
    const FieldValueRowsBuilder& build_rows) {
  std::vector<AutoFillFieldWithValueRows> out;
  out.reserve(fields.size());
  for (const auto_fill::AutoFillPlanSnapshotField& field : fields) {
    AutoFillFieldWithValueRows row;
    // Points at the caller's element, so that list must outlive the result and must not be
    // reallocated meanwhile.
    row.field = &field;
    row.item_specific_kind = item_specific_field_kind(field.field_path, kind_of);
    // Stays empty for a field the planner does not know; the builder is still called, which keeps
    // one output per field.
    std::optional<FieldCandidateInfo> known;
    if (const auto found = known_by_path.find(ascii_lower(trim_unicode_whitespace(field.field_path)));
        found != known_by_path.end()) {
      known = found->second;
    }
    row.value_rows = build_rows(field, row.item_specific_kind, known);
    out.push_back(std::move(row));
  }
  return out;
}

// Being a set, it merges texts that share a form and yields the forms sorted, not in input order.
std::set<std::string> collect_value_match_forms(std::span<const std::string> values) {
  std::set<std::string> forms;
  for (const std::string& value : values) {
    std::string form = field_value_key(value);
    if (!form.empty()) forms.insert(std::move(form));
  }
  return forms;
}

void append_snapshot_candidates(std::span<const AutoFillCandidateView> views,
                                std::vector<auto_fill::AutoFillPlanSnapshotCandidate>& out) {
  out.reserve(out.size() + views.size());
  for (const AutoFillCandidateView& view : views) {
    auto_fill::AutoFillPlanSnapshotCandidate candidate;
    // A view without a value source still produces a candidate, with value and source left as
    // default-constructed, so the number appended always equals the number of views.
    if (view.value_source) {
      candidate.value = view.value_source->value;
      candidate.source = view.value_source->source;
    }
    candidate.score = view.score;
    candidate.reasons = view.reasons;
    candidate.evidence_ref = view.evidence_ref;
    candidate.confidence_formula_json = view.confidence_formula_json;
    candidate.support_count = view.support_count;
    candidate.source_result_count = view.source_result_count;
    candidate.result_id = view.result_id;
    out.push_back(std::move(candidate));
  }
}

}  // namespace kerbonix::resolution_inputs
