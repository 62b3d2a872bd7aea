/*
 * Turns buckets of matching values into percents and into the worked calculations that explain
 * them. family_result_totals counts results per source family over the whole field, and
 * score_value_bucket measures one bucket against those totals with three checks, a weighted mean
 * and a series of caps. explain_bucket_check repeats the same fractions as text beside the rounded
 * percents, so a change to how counts are clamped or rounded must be made in both.
 * score_value_buckets joins the two into a JSON list by source family. The totals must cover the
 * whole field, not one bucket, or shares come out too high.
 */
#include "resolution/scoring/bucket_scoring.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "records/encode.hpp"
#include "resolution/scoring/comparison_helpers.hpp"
#include "resolution/scoring/field_values.hpp"
#include "resolution/scoring/item_type.hpp"
#include "resolution/scoring/rules.hpp"

namespace kerbonix::resolution::scoring {

namespace {

// A weight total at or below this counts as zero, so no division by it takes place.
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// A weight below zero, or NaN, counts as nothing.
double non_negative(double value) { return value > 0 ? value : 0.0; }

std::string count_text(std::uint64_t count) { return std::to_string(count); }

std::string join(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += separator;
    out += pieces[i];
  }
  return out;
}

// The label of each family's first entry, over the entries in the given order.
void note_family_labels(const std::vector<ValueEntry>& entries, std::map<std::string, std::string>& labels) {
  // try_emplace leaves a label already in the map alone, so calling this for bucket after bucket
  // keeps the earliest label.
  for (const auto& entry : entries) labels.try_emplace(entry.family, entry.label);
}

// A missing or zero total becomes 1, because the caller divides by it.
std::uint64_t family_total(const FamilyResultTotals& totals, const std::string& family) {
  auto found = totals.find(family);
  return found == totals.end() ? 1 : std::max<std::uint64_t>(found->second, 1);
}

// A term of a formula with its value and what it means.
struct DefinitionRow {
  std::string meaning;
  std::string term;
  std::string value;
};

// One line of a calculation: what it shows, the formula and its value.
struct CalculationStep {
  std::string label;
  std::string text;
  std::string value;
};

}  // namespace
}  // namespace kerbonix::resolution::scoring

namespace kerbonix::records {
// These specializations must stand in a namespace that encloses the kFields template and come
// before the first encode of the two types, which is why the scoring namespace is closed and
// reopened around them. The quoted names become the JSON keys; build_check_contribution_rows reads
// "term" back by that name.
template <>
inline constexpr auto kFields<resolution::scoring::DefinitionRow> =
    fields("DefinitionRow", field("meaning", &resolution::scoring::DefinitionRow::meaning),
           field("term", &resolution::scoring::DefinitionRow::term),
           field("value", &resolution::scoring::DefinitionRow::value));
template <>
inline constexpr auto kFields<resolution::scoring::CalculationStep> =
    fields("CalculationStep", field("label", &resolution::scoring::CalculationStep::label),
           field("text", &resolution::scoring::CalculationStep::text),
           field("value", &resolution::scoring::CalculationStep::value));
}  // namespace kerbonix::records

namespace kerbonix::resolution::scoring {

// Callers move their map in, since the members are taken out of it one by one and large nested
// values are moved, not copied.
Json sorted_json_object(std::map<std::string, Json> members) {
  Json object = Json::object();
  auto& fields = object.get_ref<Json::object_t&>();
  // Reserved, because growing a list of pairs with a const name copies every
  // member's whole value.
  fields.reserve(members.size());
  // The names are distinct and already in order, so they go in without a lookup.
  while (!members.empty()) {
    // A key inside a map is const and could be copied but not moved; extracting the node makes it
    // movable.
    auto node = members.extract(members.begin());
    fields.Container::emplace_back(std::move(node.key()), std::move(node.mapped()));
  }
  return object;
}

// Converting a double outside the 64-bit range is undefined behaviour, so such values are pinned
// to the ends and NaN becomes 0. Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
std::int64_t round_score_to_i64(double value) {
  if (std::isnan(value)) return 0;
  double rounded = std::round(value);
  // The literal is stored as 2^63, one above the largest int64, so the test needs >= and not >.
  if (rounded >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (rounded <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

// A family's total is the larger of the results seen and the highest result count its entries
// report, and at least 1. Entries with 2 and 1 results make 3; if one of them reports a source
// result count of 5, the total is 5, so results not seen here still weigh against the family's
// share.
FamilyResultTotals family_result_totals(const std::vector<ValueEntry>& entries) {
  std::set<std::pair<std::string, std::string>> seen;
  std::map<std::string, std::uint64_t> sums;
  std::map<std::string, std::uint64_t> largest;
  for (const auto& entry : entries) {
    if (!is_first_family_result(seen, entry)) continue;
    sums[entry.family] += entry.support_count;
    if (entry.source_result_count) {
      auto& slot = largest[entry.family];
      slot = std::max(slot, *entry.source_result_count);
    }
  }
  FamilyResultTotals totals;
  for (const auto& [family, sum] : sums) {
    auto found = largest.find(family);
    std::uint64_t most = found == largest.end() ? 0 : found->second;
    totals[family] = std::max({sum, most, std::uint64_t{1}});
  }
  return totals;
}

// Counts a bucket's results per family under the same once-per-result rule as
// family_result_totals, so that part and whole are comparable. A family with zero support still
// gets an entry, and so counts as a family of the bucket.
std::map<std::string, std::uint64_t> bucket_family_result_counts(const std::vector<ValueEntry>& entries) {
  std::set<std::pair<std::string, std::string>> seen;
  std::map<std::string, std::uint64_t> counts;
  for (const auto& entry : entries) {
    if (is_first_family_result(seen, entry)) counts[entry.family] += entry.support_count;
  }
  return counts;
}

// Take a bucket with 2 of family A's 3 results and B's single result, while family C has 2 results
// elsewhere. The checks give 83, 50 and 66, and equal weights turn them into 199 / 3, rounded down
// to a raw percent of 66.
BucketScores score_value_bucket(const ValueBucket& bucket, const FamilyResultTotals& totals,
                                std::uint64_t field_source_count, const ResolverTuning& tuning) {
  BucketScores scores;
  auto counts = bucket_family_result_counts(bucket.entries);
  std::uint64_t families = counts.size();
  scores.supporting_source_count = families;

  double share_sum = 0;
  for (const auto& [family, selected] : counts) {
    auto found = totals.find(family);
    // A family missing from the totals is measured against its own count, which makes its share
    // 100 percent unless that count is zero.
    std::uint64_t total = std::max<std::uint64_t>(found == totals.end() ? selected : found->second, 1);
    // The cap keeps a share from passing 100 percent should the bucket count exceed the total.
    std::uint64_t matched = std::min(total, selected);
    scores.bucket_result_count += matched;
    share_sum += static_cast<double>(matched) / static_cast<double>(total) * 100.0;
  }
  // The mean is over families, not results, so a source with many results weighs no more than one
  // with a single result: (66.67 + 100) / 2 gives 83.
  scores.within_source_percent = families == 0 ? 0.0 : std::floor(share_sum / static_cast<double>(families));

  std::uint64_t total_results = 0;
  for (const auto& [family, total] : totals) total_results += total;
  scores.total_result_count = std::max<std::uint64_t>(total_results, 1);
  scores.cross_source_result_percent = std::floor(static_cast<double>(scores.bucket_result_count) /
                                                  static_cast<double>(scores.total_result_count) * 100.0);
  scores.source_family_percent =
      field_source_count == 0
          ? 0.0
          : std::floor(static_cast<double>(families) / static_cast<double>(field_source_count) * 100.0);

  double w1 = non_negative(tuning.component_weights.within_source);
  double w2 = non_negative(tuning.component_weights.cross_source_result);
  double w3 = non_negative(tuning.component_weights.source_family);
  double weight_sum = w1 + w2 + w3;
  scores.raw_bucket_percent =
      weight_sum > kEpsilon ? std::floor((scores.within_source_percent * w1 + scores.cross_source_result_percent * w2 +
                                          scores.source_family_percent * w3) /
                                         weight_sum)
                            : 0.0;

  double capped = scores.raw_bucket_percent;
  // One family can agree with itself in full and reach 100 on all three checks, so a bucket
  // without a second family is held to the single-source limit.
  if (families < 2) {
    double cap = tuning.guard_limits.single_source;
    // NaN, which infinite weights can produce, is handled before std::min, whose answer with NaN
    // depends on the argument order.
    capped = std::isnan(capped) ? cap : std::min(capped, cap);
  }
  const auto& caps = load_resolver_rules().caps;
  double limited = std::isnan(capped) ? caps.score_floor : std::max(caps.score_floor, capped);
  limited = std::isnan(limited) ? caps.score_ceiling : std::min(caps.score_ceiling, limited);
  if (!std::isfinite(limited)) limited = 0;
  // The tuning's ceiling comes last and can therefore push the result below the floor from the
  // rules.
  scores.bucket_percent = std::min(std::max(limited, 0.0), tuning.confidence_ceiling_percent);
  return scores;
}

// Bucket keys must be distinct, or a later bucket would overwrite the scores of an earlier one.
std::map<std::string, BucketScores> collect_bucket_scores(const std::vector<ValueBucket>& buckets,
                                                          const FamilyResultTotals& totals,
                                                          std::uint64_t field_source_count,
                                                          const ResolverTuning& tuning) {
  std::map<std::string, BucketScores> scores;
  for (const auto& bucket : buckets) {
    scores[bucket.key] = score_value_bucket(bucket, totals, field_source_count, tuning);
  }
  return scores;
}

std::string format_score_number(double value) {
  if (std::isnan(value)) return "0";
  double rounded = std::round(value * 100.0) / 100.0;
  // Infinity takes this branch too and comes out as the largest or smallest integer. Large finite
  // doubles have no fraction left, so the numbers that go on to snprintf are short enough for the
  // buffer.
  if (!std::isfinite(rounded) || std::fabs(rounded - std::round(rounded)) < 1e-6) {
    return std::to_string(round_score_to_i64(rounded));
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", rounded);
  std::string text = buffer;
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// Shows the rounding step only where it changed something: 83.33 against 83 ends in "= 83.33,
// rounded down to 83", while 50 against 50 ends in "= 50". The tolerance hides floating-point
// noise.
std::string format_rounded_result(std::string_view expression, double exact, double floored) {
  std::string text(expression);
  text += " = ";
  if (std::fabs(exact - floored) > 1e-6) {
    text += format_score_number(exact);
    text += ", rounded down to ";
  }
  text += format_score_number(floored);
  return text;
}

// ---- check explanations ----

Json count_definition_row(std::string_view term, std::uint64_t count, std::string_view meaning) {
  return text_definition_row(term, count_text(count), meaning);
}

Json text_definition_row(std::string_view term, std::string_view value, std::string_view meaning) {
  return records::encode(
      DefinitionRow{.meaning = std::string(meaning), .term = std::string(term), .value = std::string(value)});
}

Json calculation_step_entry(std::string_view label, std::string_view text, std::string_view value) {
  return records::encode(
      CalculationStep{.label = std::string(label), .text = std::string(text), .value = std::string(value)});
}

// Describes one check as points: its percent times its share of the total weight. A percent of 83
// with weight 1 of 3 adds 27.67 points. The stored points are not rounded, so the three checks add
// up to the field score before it is rounded down and capped.
Json build_check_contribution_rows(std::string_view label, double percent, double weight, double total_importance,
                                   std::string_view word_formula, std::string_view number_formula,
                                   std::string_view detail, const std::vector<Json>& check_rows) {
  double shown_weight = non_negative(weight);
  double shown_total = non_negative(total_importance);
  // A negative weight adds 0 points, and a total of about zero yields 0 rather than a division by
  // zero.
  double points = total_importance > kEpsilon ? percent * shown_weight / total_importance : 0.0;
  std::string formula = format_score_number(percent) + " x " + format_score_number(shown_weight) + " / " +
                        format_score_number(shown_total) + " = " + format_score_number(points);

  Json definitions = Json::array();
  definitions.push_back(text_definition_row("Check score percent", format_score_number(percent) + "%",
                                            "The percent from this check before it becomes points."));
  definitions.push_back(text_definition_row("Check importance", format_score_number(shown_weight),
                                            "How much this check counts in the field score."));
  definitions.push_back(text_definition_row("Total importance", format_score_number(shown_total),
                                            "The total importance from all checks."));
  definitions.push_back(text_definition_row("Points added", format_score_number(points),
                                            "How many points this check added to the field score."));
  for (const auto& row : check_rows) definitions.push_back(row);
  Json terms = Json::array();
  for (const auto& row : definitions) terms.push_back(row.value("term", std::string()));

  Json steps = Json::array();
  steps.push_back(calculation_step_entry("Word formula", word_formula,
                                         "Check score percent x check importance / total importance = Points added"));
  steps.push_back(calculation_step_entry("Number formula", number_formula, formula));

  std::map<std::string, Json> members;
  members["calculationSteps"] = std::move(steps);
  members["contributionPercent"] = points;
  members["definitions"] = std::move(definitions);
  members["detail"] = std::string(detail);
  members["formula"] = formula;
  members["formulaDefinitionTerms"] = std::move(terms);
  members["formulaText"] = "Check score percent x check importance / total importance = Points added";
  members["label"] = std::string(label);
  members["percent"] = percent;
  members["points"] = points;
  members["weight"] = shown_weight;
  return sorted_json_object(std::move(members));
}

// Applies the same limits as score_value_bucket, so the fractions in the explanation lead to the
// percent that was scored. Families come out in the order of their keys.
std::vector<FamilyCheckCount> collect_family_check_counts(const std::map<std::string, std::uint64_t>& family_counts,
                                                          const FamilyResultTotals& totals,
                                                          const std::map<std::string, std::string>& family_labels) {
  std::vector<FamilyCheckCount> out;
  for (const auto& [family, selected] : family_counts) {
    FamilyCheckCount count;
    auto label = family_labels.find(family);
    count.family_label =
        label != family_labels.end() && !label->second.empty() ? label->second : source_display_label(family);
    auto total = totals.find(family);
    count.all_count = total == totals.end() ? selected : total->second;
    // Raised to 1 before the cap below, so a selected count of 1 against a total of 0 shows as 1 /
    // 1.
    if (count.all_count == 0) count.all_count = 1;
    count.selected_count = std::min(selected, count.all_count);
    out.push_back(std::move(count));
  }
  return out;
}

// Returns three checks in a fixed order, in step with the three weights. Each works out the exact
// fraction again from counts and prints it beside the rounded-down percent in scores, so scores
// must come from the same entries and totals.
Json explain_bucket_check(std::string_view field_key, const std::vector<ValueEntry>& bucket_entries,
                          const BucketScores& scores, const FamilyResultTotals& totals,
                          std::uint64_t field_source_count, const ResolverTuning& tuning) {
  const std::string label = field_key_label(field_key);
  const double w1 = tuning.component_weights.within_source;
  const double w2 = tuning.component_weights.cross_source_result;
  const double w3 = tuning.component_weights.source_family;
  const double total = non_negative(w1) + non_negative(w2) + non_negative(w3);

  Json checks = Json::array();

  // Same source agrees: each family's share of its own results in the bucket.
  {
    std::map<std::string, std::string> labels;
    note_family_labels(bucket_entries, labels);
    auto families = collect_family_check_counts(bucket_family_result_counts(bucket_entries), totals, labels);
    std::vector<Json> rows;
    std::vector<std::string> word_terms;
    std::vector<std::string> number_terms;
    double share_sum = 0;
    for (const auto& family : families) {
      const std::string selected_term = "selected " + label + " count in " + family.family_label;
      const std::string all_term = "all " + label + " values from " + family.family_label;
      rows.push_back(count_definition_row(
          selected_term, family.selected_count,
          "How many " + family.family_label + " " + label + " values matched the selected " + label + " value."));
      rows.push_back(count_definition_row(all_term, family.all_count,
                                          "How many " + family.family_label + " " + label + " values were compared."));
      word_terms.push_back("(" + selected_term + " / " + all_term + ")");
      number_terms.push_back("(" + count_text(family.selected_count) + " / " + count_text(family.all_count) + ")");
      share_sum += static_cast<double>(family.selected_count) / static_cast<double>(family.all_count);
    }
    std::string word = "(" + join(word_terms, " + ") + ") / source groups with the selected " + label +
                       " value x 100 = Check score percent";
    std::string number;
    // With no families there is no fraction to compute, and dividing by the family count would
    // give NaN.
    if (families.empty()) {
      number = "0 / 0 x 100 = 0";
    } else {
      double computed = share_sum / static_cast<double>(families.size()) * 100.0;
      // With 2 of 3 and 1 of 1 the text reads "((2 / 3) + (1 / 1)) / 2 x 100 = 83.33, rounded down
      // to 83".
      number = format_rounded_result("(" + join(number_terms, " + ") + ") / " + count_text(families.size()) + " x 100",
                                     computed, scores.within_source_percent);
    }
    checks.push_back(build_check_contribution_rows(
        "Same source agrees", scores.within_source_percent, w1, total, word, number,
        "This checks how often each matching source shows the selected " + label + " value.", rows));
  }

  // Values agree: the bucket's results among all compared results.
  {
    const std::string selected_term = "selected " + label + " values from all source groups";
    const std::string all_term = "all " + label + " values from all source groups";
    std::vector<Json> rows{
        count_definition_row(selected_term, scores.bucket_result_count,
                             "How many compared " + label + " values matched the selected value."),
        count_definition_row(all_term, scores.total_result_count, "How many " + label + " values were compared.")};
    double computed = static_cast<double>(scores.bucket_result_count) /
                      static_cast<double>(std::max<std::uint64_t>(scores.total_result_count, 1)) * 100.0;
    std::string number = format_rounded_result(
        count_text(scores.bucket_result_count) + " / " + count_text(scores.total_result_count) + " x 100", computed,
        scores.cross_source_result_percent);
    checks.push_back(build_check_contribution_rows(
        "Values agree", scores.cross_source_result_percent, w2, total,
        selected_term + " / " + all_term + " x 100 = Check score percent", number,
        "This checks how many compared " + label + " values match the selected " + label + " value.", rows));
  }

  // Sources agree: the families with the value among those with any value.
  {
    const std::string supporting_term = "source groups with at least one selected " + label + " value";
    const std::string any_term = "source groups with any " + label + " value";
    std::vector<Json> rows{
        count_definition_row(supporting_term, scores.supporting_source_count,
                             "How many sources had at least one matching " + label + " value."),
        count_definition_row(any_term, field_source_count, "How many sources had any " + label + " value.")};
    // The minimum of 1 affects the division alone; the text shows the count as it is. 2 families
    // of 3 give 66.67, rounded down to 66.
    double computed = static_cast<double>(scores.supporting_source_count) /
                      static_cast<double>(std::max<std::uint64_t>(field_source_count, 1)) * 100.0;
    std::string number = format_rounded_result(
        count_text(scores.supporting_source_count) + " / " + count_text(field_source_count) + " x 100", computed,
        scores.source_family_percent);
    checks.push_back(
        build_check_contribution_rows("Sources agree", scores.source_family_percent, w3, total,
                                      supporting_term + " / " + any_term + " x 100 = Check score percent", number,
                                      "This checks how many sources have the selected " + label + " value.", rows));
  }
  return checks;
}

// ---- source values list ----

namespace {

const char* status_label(std::uint64_t supporting) { return supporting < 2 ? "Single source" : "Matched"; }

// The members every family and result object shares with its bucket's scores.
void put_bucket_members(std::map<std::string, Json>& members, const std::string& bucket_key, const BucketScores& scores,
                        std::uint64_t field_source_count, bool matches_selected) {
  members["bucketKey"] = bucket_key;
  members["bucketPercent"] = scores.bucket_percent;
  members["bucketResultCount"] = scores.bucket_result_count;
  members["crossSourceResultPercent"] = scores.cross_source_result_percent;
  members["fieldSourceCount"] = field_source_count;
  members["matchesSelectedBucket"] = matches_selected;
  members["rawBucketPercent"] = scores.raw_bucket_percent;
  members["sourceFamilyPercent"] = scores.source_family_percent;
  members["statusLabel"] = status_label(scores.supporting_source_count);
  members["supportingSourceCount"] = scores.supporting_source_count;
  members["totalResultCount"] = scores.total_result_count;
  members["withinSourcePercent"] = scores.within_source_percent;
}

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

// Builds one object per family, in family key order, with the family's chosen bucket at the top
// and its results from all buckets below. Without a selected key no bucket counts as selected.
Json score_value_buckets(std::string_view field_key, const std::vector<ValueBucket>& buckets,
                         const std::optional<std::string>& selected_bucket_key, std::uint64_t field_source_count,
                         const FamilyResultTotals& totals, const ResolverTuning& tuning) {
  auto scores = collect_bucket_scores(buckets, totals, field_source_count, tuning);
  std::map<std::string, std::string> labels;
  for (const auto& bucket : buckets) note_family_labels(bucket.entries, labels);
  std::map<std::string, Json> explanations;
  // An explanation is built at first use and then reused, since results in the same bucket share
  // it. The returned reference stays valid because inserting into a std::map does not move its
  // elements.
  auto explanation = [&](const ValueBucket& bucket) -> const Json& {
    auto found = explanations.find(bucket.key);
    if (found == explanations.end()) {
      found = explanations
                  .emplace(bucket.key, explain_bucket_check(field_key, bucket.entries, scores.at(bucket.key), totals,
                                                            field_source_count, tuning))
                  .first;
    }
    return found->second;
  };
  auto is_selected = [&](const ValueBucket& bucket) {
    return selected_bucket_key && bucket.key == *selected_bucket_key;
  };

  Json list = Json::array();
  for (const auto& [family, family_label] : labels) {
    const ValueBucket* chosen = nullptr;
    std::uint64_t chosen_count = 0;
    // Picks the bucket that stands for the family: the selected one if the family has results in
    // it, else the one with most results, the later one on a tie. Counts of 2, 3 and 3 choose the
    // third bucket, but the first if that is selected.
    for (const auto& bucket : buckets) {
      std::set<std::pair<std::string, std::string>> seen;
      std::uint64_t count = 0;
      for (const auto& entry : bucket.entries) {
        if (entry.family == family && is_first_family_result(seen, entry)) count += entry.support_count;
      }
      if (count == 0) continue;
      if (chosen != nullptr && is_selected(*chosen)) continue;
      if (chosen == nullptr || is_selected(bucket) || count >= chosen_count) {
        chosen = &bucket;
        chosen_count = count;
      }
    }
    // A family whose support is zero in all buckets gets no object in the list.
    if (chosen == nullptr) continue;
    const BucketScores& chosen_scores = scores.at(chosen->key);
    const std::uint64_t total = family_total(totals, family);
    // The equal share of one result, rounded down: with 3 results each shows 33.
    const double result_percent = std::floor(100.0 / static_cast<double>(total));

    std::string value = chosen->representative_value;
    const ValueEntry* first_of_family = nullptr;
    const ValueEntry* current_of_family = nullptr;
    for (const auto& entry : chosen->entries) {
      if (entry.family != family) continue;
      if (first_of_family == nullptr) first_of_family = &entry;
      if (entry.current && current_of_family == nullptr) current_of_family = &entry;
    }
    // The assessed value's wording comes first, then the family's first value in the bucket; the
    // representative may come from another family.
    if (current_of_family != nullptr) {
      value = current_of_family->value;
    } else if (first_of_family != nullptr) {
      value = first_of_family->value;
    }

    Json results = Json::array();
    // The number runs on across buckets, so the labels of a family's results do not repeat.
    std::uint64_t number = 0;
    for (const auto& bucket : buckets) {
      const BucketScores& bucket_scores = scores.at(bucket.key);
      for (const auto& entry : bucket.entries) {
        if (entry.family != family) continue;
        // An entry that stands for 3 results becomes 3 rows, and its evidence key gets the
        // suffixes #1, #2 and #3 to keep them distinct; a single result keeps the bare key.
        for (std::uint64_t k = 1; k <= entry.support_count; ++k) {
          std::map<std::string, Json> members;
          put_bucket_members(members, bucket.key, bucket_scores, field_source_count, is_selected(bucket));
          members["createdAt"] = optional_text(entry.created_at);
          if (!entry.evidence_ref) {
            members["evidenceKey"] = nullptr;
          } else if (entry.support_count == 1) {
            members["evidenceKey"] = *entry.evidence_ref;
          } else {
            members["evidenceKey"] = *entry.evidence_ref + "#" + count_text(k);
          }
          members["label"] = "Result " + count_text(++number);
          members["mathLines"] = explanation(bucket);
          // On a result row percent is the share of that result, while on the family object below
          // it is the bucket's score.
          members["percent"] = result_percent;
          members["resultPercent"] = result_percent;
          members["source"] = entry.label;
          members["sourceResultCount"] = total;
          // Being in the selected bucket comes first, so a lone result there is current and not
          // unconfirmed.
          members["status"] = is_selected(bucket)                         ? "current"
                              : bucket_scores.supporting_source_count < 2 ? "unconfirmed"
                                                                          : "match";
          members["value"] = entry.value;
          results.push_back(sorted_json_object(std::move(members)));
        }
      }
    }

    std::map<std::string, Json> members;
    put_bucket_members(members, chosen->key, chosen_scores, field_source_count, is_selected(*chosen));
    members["detail"] = chosen_scores.supporting_source_count < 2
                            ? "Only " + family_label + " has this value."
                            : join_source_labels(bucket_family_labels(chosen->entries)) + " support this value.";
    members["matchedResultCount"] = std::min(total, chosen_count);
    members["mathLines"] = explanation(*chosen);
    members["percent"] = chosen_scores.bucket_percent;
    members["resultCount"] = total;
    members["results"] = std::move(results);
    members["source"] = family_label;
    members["sourceResultCount"] = total;
    // The family status has no "current"; matchesSelectedBucket carries that.
    members["status"] = chosen_scores.supporting_source_count < 2 ? "unconfirmed" : "match";
    members["value"] = value;
    list.push_back(sorted_json_object(std::move(members)));
  }
  return list;
}

}  // namespace kerbonix::resolution::scoring
