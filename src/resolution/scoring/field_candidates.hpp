#pragma once
// Every value that any source proposes for one listing field, as scored
// candidates: from the stored results of the six sources, from the comparison
// entries of a run, and derived from a release year or a format; duplicates
// dropped, agreement between source families and title similarity counted, a
// value from a different kind of item capped, best first.

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "resolution/scoring/item_type.hpp"
#include "resolution/scoring/panel_comparison.hpp"
#include "resolution/scoring/tuning.hpp"

namespace kerbonix::resolution::scoring {

struct FieldValueCandidate {
  std::optional<std::uint64_t> support_count;
  std::optional<std::uint64_t> source_result_count;
  std::string source;
  std::string value;  // white space collapsed, never empty
  std::vector<std::string> reasons;
  std::vector<Json> score_components;
  std::vector<std::string> notes;
  std::optional<std::string> evidence_ref;
  std::optional<std::string> created_at;
  std::optional<std::string> result_id;
  std::optional<Json> taxonomy_transformation;
  double score = 0;
};

struct SourceFieldMatch {
  std::string name;  // the source's own field name
  std::string value;
};

// The candidates of one field, ordered: higher score first (NaN after every
// number), then the tuning's source priority, then the source text.
// `stored_sources` are the comparison's build_candidate_source_records; built
// here when null.
std::vector<FieldValueCandidate> field_value_candidates_for_key(const SourcePanelComparison& comparison,
                                                                std::string_view field_key,
                                                                const ResolverTuning& tuning,
                                                                const StoredSourceRecords* stored_sources = nullptr);

// The comparison's stored sources that hold any value, each with its
// candidate_source_field_pairs, as the item-type guard of every field compares
// them.
StoredSourceRecords build_candidate_source_records(const SourcePanelComparison& comparison);

// The names a source may use for a field: the field itself, then the tuning's
// aliases of the source for it.
std::vector<std::string> source_field_alias_names(const ResolverTuning& tuning, std::string_view source,
                                                  std::string_view target_field);

// The source's value for a field: by name, by normalised name, then through the
// field's category aspect when exactly one entry belongs to it.
std::optional<SourceFieldMatch> find_source_field_value(std::string_view source, const TextMap& values,
                                                        std::string_view target_field, const ResolverTuning& tuning,
                                                        const CategoryAspectIndex& category_aspects);

// The (normalised key, trimmed value) pairs that describe a source's item, in
// key order; the given field value last, so it wins its key.
std::vector<std::pair<std::string, std::string>> candidate_source_field_pairs(
    const SourcePanelComparison& comparison, std::string_view source,
    std::optional<std::string_view> field_key = std::nullopt, std::optional<std::string_view> value = std::nullopt);

// The order of a field's value candidates from all sources: score descending
// with NaN after every number (NaNs tie), then the source's place in the
// preferred list (trimmed and lower-cased; unlisted sources after every listed
// one), then the source text byte for byte. Any candidate type with `score`
// and `source`; the place is looked up only on a tie of scores.
template <class Candidate>
bool value_candidate_before(const Candidate& a, const Candidate& b, const std::vector<std::string>& preferred_sources) {
  const bool a_nan = std::isnan(a.score);
  const bool b_nan = std::isnan(b.score);
  if (a_nan != b_nan) return b_nan;
  if (!a_nan && a.score != b.score) return a.score > b.score;
  constexpr std::size_t kUnlisted = std::numeric_limits<std::size_t>::max();
  const std::size_t ra = structured_source_rank(preferred_sources, a.source).value_or(kUnlisted);
  const std::size_t rb = structured_source_rank(preferred_sources, b.source).value_or(kUnlisted);
  if (ra != rb) return ra < rb;
  return a.source < b.source;
}

// Stable sort by that order, the tuning's structured source priority as the
// preferred list.
void sort_field_value_candidates(std::vector<FieldValueCandidate>& candidates, const ResolverTuning& tuning);

}  // namespace kerbonix::resolution::scoring
