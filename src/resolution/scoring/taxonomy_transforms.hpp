#pragma once
// Bringing proposed values into the vocabulary of the listing's eBay category:
// a value becomes the category's own text for it ("Vinyl Record" → "Record",
// "33 ⅓ RPM" → "33 RPM", "VG+" → "Very Good Plus (VG+)", "USA" → "United
// States"), or is carried from one field to another (size → record size,
// format → material, year → era). Each applied step is recorded as a
// transformation record; nothing here fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "item_specifics/category_aspect_index.hpp"
#include "resolution/scoring/panel_comparison.hpp"
#include "resolution/scoring/panel_records.hpp"
#include "resolution/scoring/tuning.hpp"

namespace kerbonix::resolution::scoring {

using item_specifics::CategoryAspectRule;

// How a value stands against the allowed values of a field's aspect.
struct AllowedValueMatch {
  enum class Kind : std::uint8_t { allowed_value, no_aspect, custom_value, not_allowed };
  Kind kind = Kind::no_aspect;
  std::string value;  // the allowed value's own text, for allowed_value
};

// A value with the record of the transform that produced it, if any.
struct TransformedValue {
  std::string value;
  std::optional<Json> transformation;
};

// Appends the ASCII letters (lower-cased) and digits of the text.
void compact_alphanumeric_lowercase(std::string_view text, std::string& out);
std::string compact_alphanumeric_lowercase(std::string_view text);

// The aspect rules of the first of the lookup keys present in the index.
const CategoryAspectRule* first_key_in_map(const std::vector<std::string>& lookup_keys,
                                           const CategoryAspectIndex& index);
AllowedValueMatch match_category_allowed_value(const CategoryAspectIndex& index, std::string_view field,
                                               std::string_view value);
// None when the field has no aspect.
std::optional<std::vector<std::string>> category_allowed_values(const CategoryAspectIndex& index,
                                                                std::string_view field);

// The category's text for a value proposed for `target_field` (found under
// `source_field`); none when the aspect refuses it.
std::optional<TransformedValue> transform_category_value(const CategoryAspectIndex& index,
                                                         std::string_view target_field, std::string_view source_field,
                                                         std::string_view value);
// Equal keys: transform_category_value (keys equal after normalising still pass
// it); a size into the record size aspect; otherwise none.
std::optional<TransformedValue> derive_field_value_from_source_field(const CategoryAspectIndex& index,
                                                                     std::string_view target_field,
                                                                     std::string_view source_field,
                                                                     std::string_view value);
// Material from a vinyl format, era from a year: only to an allowed value.
std::optional<TransformedValue> derive_category_value(const CategoryAspectIndex& index, std::string_view target_field,
                                                      std::string_view source_field, std::string_view value);

// The category's aspect name for an item-specific name, by its lookup keys.
std::optional<std::string> category_aspect_name_for(const CategoryAspectIndex& index, std::string_view name);

struct DerivedAspectValue {
  std::string aspect_name;
  std::string value;
  std::optional<Json> transformation;
};
// The aspect a source field's value belongs to: the field's own aspect when it
// has one, else the one aspect (of all) that accepts the value.
std::optional<DerivedAspectValue> derive_category_aspect_value(const CategoryAspectIndex& index,
                                                               std::string_view source_field, std::string_view value);

// One field value of a panel candidate, ready for scoring.
struct CandidateFieldEntry {
  std::string key;
  std::string value;
  std::optional<Json> transformation;
};

// One applied or refused transform of a panel candidate's field.
struct CategoryFieldProjection {
  std::string input_field;
  std::string input_value;
  std::optional<std::string> target_field;
  std::optional<std::string> output_value;
  std::optional<std::string> reason;  // "no_active_category_field", "value_not_allowed_by_active_category"
  std::optional<Json> transformation;
  bool accepted = false;
};

// {"inputField", "inputValue", "targetField", "outputValue", "transformation",
// "accepted", "reason"}, in this order, absent values as null.
Json category_field_projection_to_json(const CategoryFieldProjection& projection);

struct PreparedPanelCandidate {
  std::vector<CandidateFieldEntry> entries;
  std::vector<CategoryFieldProjection> projections;
};
// `scoring_keys` are the comparison's collect_scoring_field_keys, shared by a
// run's candidates; collected here when needed and null.
PreparedPanelCandidate apply_category_taxonomy_transforms(const ResolverPanelCandidateInput& candidate,
                                                          const ResolverTuning& tuning,
                                                          const SourcePanelComparison& comparison,
                                                          bool transforms_enabled,
                                                          const ScoringFieldKeys* scoring_keys = nullptr);

// The field key a name scores under in this listing (its category aspect's, or
// its own), when the listing looks at that field at all.
std::optional<std::string> active_category_field_key(const SourcePanelComparison& comparison,
                                                     std::string_view field_name);

// Excluded fields never count; else the field policy's include, else every role
// but metadata-only and listing-state-excluded.
bool field_counts_for_source(const SourcePanelComparison& comparison, std::string_view source,
                             std::string_view field_key, const ResolverTuning& tuning);

struct SourcedValue {
  std::string_view source;
  std::string_view value;
};
// Distinct source families among the values with the value's compact form.
std::size_t count_source_families_with_value(const std::vector<SourcedValue>& candidates, std::string_view value);

// For each value: whether a comma-separated piece of it has its compact form in
// the set.
std::vector<bool> mark_candidates_in_value_set(const std::vector<std::string_view>& values,
                                               const std::unordered_set<std::string>& compact_values);

}  // namespace kerbonix::resolution::scoring
