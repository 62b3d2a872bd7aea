#pragma once
// Scores of the value buckets of one field and their explanations: how much of
// each family's own results a bucket holds, how many of all results, how many
// families it covers; the three checks written out as word and number formulas
// for the page; and the per-family list of a field's values with those scores.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "resolution/scoring/tuning.hpp"
#include "resolution/scoring/value_entries.hpp"

namespace kerbonix::resolution::scoring {

// Family key -> the family's total result count for the field (at least 1).
using FamilyResultTotals = std::map<std::string, std::uint64_t>;

struct BucketScores {
  double within_source_percent = 0;
  double cross_source_result_percent = 0;
  double source_family_percent = 0;
  double raw_bucket_percent = 0;  // floored weighted average, before the cap and limits
  double bucket_percent = 0;
  std::uint64_t supporting_source_count = 0;
  std::uint64_t bucket_result_count = 0;
  std::uint64_t total_result_count = 1;
};

// Over a field's merged entries: each source result counted once per family; a
// family's total is the larger of its summed support and the largest result
// count its entries report, at least 1.
FamilyResultTotals family_result_totals(const std::vector<ValueEntry>& entries);

// Summed support per family over one bucket's entries, each result once.
std::map<std::string, std::uint64_t> bucket_family_result_counts(const std::vector<ValueEntry>& entries);

BucketScores score_value_bucket(const ValueBucket& bucket, const FamilyResultTotals& totals,
                                std::uint64_t field_source_count, const ResolverTuning& tuning);

std::map<std::string, BucketScores> collect_bucket_scores(const std::vector<ValueBucket>& buckets,
                                                          const FamilyResultTotals& totals,
                                                          std::uint64_t field_source_count,
                                                          const ResolverTuning& tuning);

// An object with the members in ascending byte order of their names, as every
// explanation object is written.
Json sorted_json_object(std::map<std::string, Json> members);

// Nearest whole number, halves away from zero; saturates at the 64-bit limits
// and NaN gives 0.
std::int64_t round_score_to_i64(double value);

// Two decimals at most, halves away from zero, no trailing zeros: 72.333 gives
// "72.33", 59.9999999 gives "60".
std::string format_score_number(double value);

// "<expression> = <exact>, rounded down to <floored>", or "<expression> =
// <floored>" when the two agree within 1e-6.
std::string format_rounded_result(std::string_view expression, double exact, double floored);

// ---- check explanations ----

struct FamilyCheckCount {
  std::string family_label;
  std::uint64_t selected_count = 0;
  std::uint64_t all_count = 1;
};

// The three checks of a bucket ("Same source agrees", "Values agree", "Sources
// agree") as a JSON array of sorted-key objects.
Json explain_bucket_check(std::string_view field_key, const std::vector<ValueEntry>& bucket_entries,
                          const BucketScores& scores, const FamilyResultTotals& totals,
                          std::uint64_t field_source_count, const ResolverTuning& tuning);

// One check object: the four contribution rows, then the check's own rows.
Json build_check_contribution_rows(std::string_view label, double percent, double weight, double total_importance,
                                   std::string_view word_formula, std::string_view number_formula,
                                   std::string_view detail, const std::vector<Json>& check_rows);

Json count_definition_row(std::string_view term, std::uint64_t count, std::string_view meaning);
Json text_definition_row(std::string_view term, std::string_view value, std::string_view meaning);
Json calculation_step_entry(std::string_view label, std::string_view text, std::string_view value);

// One count per family of `family_counts` (ascending family key): the family's
// label (else its display label), its selected count and its all count.
std::vector<FamilyCheckCount> collect_family_check_counts(const std::map<std::string, std::uint64_t>& family_counts,
                                                          const FamilyResultTotals& totals,
                                                          const std::map<std::string, std::string>& family_labels);

// ---- source values list ----

// One object per family (ascending family key) naming the bucket that stands
// for it and one object per source result of the family.
Json score_value_buckets(std::string_view field_key, const std::vector<ValueBucket>& buckets,
                         const std::optional<std::string>& selected_bucket_key, std::uint64_t field_source_count,
                         const FamilyResultTotals& totals, const ResolverTuning& tuning);

}  // namespace kerbonix::resolution::scoring
