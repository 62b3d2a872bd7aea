/*
 * Turns the evidence candidates of one source result into deduplicated entries and tallies what
 * happened to their field keys on the way. The selections are read first, giving the sets of
 * selected and manual ids and the scores that authorize automatic choices; the loop over the
 * evidence then depends on all three. Each admitted candidate has its keys mapped to canonical
 * names, and its summary is folded into the report before empty or repeated entries are discarded.
 * The report therefore covers more candidates than the entries do. Counts saturate instead of
 * wrapping, and the per-source summaries stay sorted by source.
 */
#include "resolution/provenance/source_evidence.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "item_specifics/identity_values.hpp"
#include "records/encode.hpp"
#include "records/source_selection_rules.hpp"
#include "resolution/scoring/field_keys.hpp"
#include "resolution/scoring/field_values.hpp"
#include "sources/pipeline/source_selection_helpers.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::resolution::provenance {
namespace {

using sources::pipeline::SourceEvidenceCandidate;
using sources::pipeline::SourceSelection;

using sources::pipeline::add_sample;

// The output key sample in normalize_fields is capped by hand with kNormalizationSampleLimit,
// while the other samples go through the pipeline's add_sample. The build stops here if the two
// limits ever drift apart.
static_assert(kNormalizationSampleLimit == sources::pipeline::kMaxDiagnosticSamples);

// Keeps the total, the tally per reason and the sample in step, so every drop has to go through
// here. The key is the trimmed raw key, except for barcode duplicates, where it is the canonical
// one.
void drop_field(SourceNormalizationSummary& summary, const std::string& key, const std::string& reason) {
  ++summary.dropped_field_count;
  sources::pipeline::count_reason(summary.drop_reason_counts, reason);
  add_sample(summary.dropped_key_sample, resolution::inputs::DroppedKeySample{key, reason});
}

// The id "summary" marks no single result, so it counts as no id: such a candidate can match
// neither a manual nor a selected id and is judged by its own score.
std::optional<std::string> usable_result_id(const std::optional<std::string>& id) {
  auto out = records::source_selection_match_key(id);
  if (out && *out == "summary") return std::nullopt;
  return out;
}

bool is_result_backed(const SourceEvidenceCandidate& candidate) { return sources::pipeline::is_result_evidence(candidate); }

// Only surrounding whitespace is forgiven; the comparison is case-sensitive. An unknown kind gives
// no label, and the entry then simply starts without that reason.
std::optional<std::string> kind_label(const std::optional<std::string>& kind) {
  if (!kind) return std::nullopt;
  const std::string_view k = trim_unicode_whitespace(*kind);
  if (k == "source_summary") return "Source summary";
  if (k == "cached_result") return "Cached source result";
  if (k == "current_match") return "Current match";
  if (k == "opened_result") return "Opened source result";
  if (k == "scored_result") return "Scored source result";
  return std::nullopt;
}

// The best raw key seen so far for one canonical key. A lower rank wins: 0 for a key that is
// already canonical, 1 for one that normalized_key_from_field_path turns into it, 2 for any other
// alias.
struct Pick {
  std::string lowered_key;
  std::string value;
  int rank = 0;
};

// Several raw keys may land on one canonical key, and one value survives. If three usable keys
// with ranks 2, 0 and 1 share a canonical key, the value of the rank 0 key is kept and
// collapsed_field_count grows by 2. Keys are checked in a fixed order, so a field with both key
// and value blank is reported as blank_key only.
std::map<std::string, std::string> normalize_fields(const std::string& source, const SourceEvidenceCandidate& candidate,
                                                    SourceNormalizationSummary& summary) {
  summary.source = source;
  summary.source_evidence_count = 1;
  summary.input_field_count = candidate.field_values.size();
  std::map<std::string, Pick> picks;
  for (const auto& [raw_key, raw_value] : candidate.field_values) {
    const std::string key(trim_unicode_whitespace(raw_key));
    // Sampled before any check, so keys that are dropped further down appear here as well.
    add_sample(summary.raw_key_sample, key);
    const std::string value(trim_unicode_whitespace(raw_value));
    if (key.empty()) {
      drop_field(summary, key, "blank_key");
      continue;
    }
    if (value.empty()) {
      drop_field(summary, key, "blank_value");
      continue;
    }
    const std::optional<std::string> canonical = resolution::scoring::canonical_source_field_key(source, key);
    if (!canonical || canonical->empty()) {
      drop_field(summary, key, "unsupported_field");
      continue;
    }
    // Needs the canonical key, hence its place after the mapping; a value that only points back
    // into the source's own data is no evidence for the listing.
    if (resolution::scoring::is_internal_source_reference(source, *canonical, value)) {
      drop_field(summary, key, "internal_source_reference");
      continue;
    }
    int rank = 0;
    // A rename is counted even when the value later loses to a better key, so renamed and
    // collapsed counts can both include the same field.
    if (key != *canonical) {
      ++summary.renamed_field_count;
      add_sample(summary.renamed_key_sample, resolution::inputs::RenamedKeySample{key, *canonical});
      rank = resolution::scoring::normalized_key_from_field_path(key) == *canonical ? 1 : 2;
    }
    Pick pick{ascii_lower(key), value, rank};
    // The pick is copied into the map, not moved, because it is still compared below when the
    // canonical key is already taken.
    auto [it, inserted] = picks.try_emplace(*canonical, pick);
    if (inserted) continue;
    ++summary.collapsed_field_count;
    // On equal rank the lower-cased key that sorts first wins, so the result does not hang on the
    // order of the input. Keys that differ only in case tie completely, and the earlier one stays.
    if (pick.rank < it->second.rank || (pick.rank == it->second.rank && pick.lowered_key < it->second.lowered_key)) {
      it->second = std::move(pick);
    }
  }
  std::map<std::string, std::string> fields;
  for (auto& [key, pick] : picks) fields.emplace(key, std::move(pick.value));
  // Has to follow the collapse, since it compares the final values, and precede the output count,
  // so that a removed number is tallied as dropped and not as output.
  for (const auto& removed : item_specifics::drop_catalog_numbers_matching_barcodes({&fields})) {
    drop_field(summary, removed, "catalog_number_is_barcode");
  }
  summary.output_field_count = fields.size();
  for (const auto& [key, _] : fields) {
    if (summary.output_key_sample.size() >= kNormalizationSampleLimit) break;
    summary.output_key_sample.push_back(key);
  }
  return fields;
}

// NUL between the parts keeps different splits apart: source "ab" with reference "c" does not
// equal "a" with "bc". Score, reasons and result id are left out, so entries differing only in
// those are duplicates. A missing reference equals an empty one.
std::string dedupe_text(const resolution::scoring::SourceEvidenceEntry& entry) {
  std::string text = entry.source;
  text.push_back('\0');
  text += entry.evidence_ref.value_or(std::string());
  // fields is a map: its pairs already come sorted by key, then value.
  for (const auto& [key, value] : entry.fields) {
    text.push_back('\0');
    text += key + "=" + value;
  }
  return text;
}

// The source must already be lower-cased for the lookup, as it is in
// build_source_evidence_entries.
bool meets_auto_use(const sources::pipeline::SourceAutoUseThresholds& thresholds, const std::string& source,
                    std::optional<double> score) {
  return score_meets_threshold(score,
                               sources::pipeline::lookup_lowercase_weight(thresholds.source_thresholds, source));
}

// Comparing b with the room left above a avoids computing a sum that could wrap: with a at
// UINT64_MAX - 1 and b at 3, the result is UINT64_MAX.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// Report totals across all sources. A counter added to the summary must be added here and in the
// overload below, or the totals and the per-source figures disagree.
void add_counts(SourceNormalizationReport& report, const SourceNormalizationSummary& s) {
  report.source_evidence_count = saturating_add(report.source_evidence_count, s.source_evidence_count);
  report.input_field_count = saturating_add(report.input_field_count, s.input_field_count);
  report.output_field_count = saturating_add(report.output_field_count, s.output_field_count);
  report.renamed_field_count = saturating_add(report.renamed_field_count, s.renamed_field_count);
  report.collapsed_field_count = saturating_add(report.collapsed_field_count, s.collapsed_field_count);
  report.dropped_field_count = saturating_add(report.dropped_field_count, s.dropped_field_count);
}

void add_counts(SourceNormalizationSummary& into, const SourceNormalizationSummary& s) {
  into.source_evidence_count = saturating_add(into.source_evidence_count, s.source_evidence_count);
  into.input_field_count = saturating_add(into.input_field_count, s.input_field_count);
  into.output_field_count = saturating_add(into.output_field_count, s.output_field_count);
  into.renamed_field_count = saturating_add(into.renamed_field_count, s.renamed_field_count);
  into.collapsed_field_count = saturating_add(into.collapsed_field_count, s.collapsed_field_count);
  into.dropped_field_count = saturating_add(into.dropped_field_count, s.dropped_field_count);
}

}  // namespace

// A threshold that is zero, negative or not finite sets no bar, but the score must still be
// present and finite. With a threshold of 70, a score of 70 passes and 69.9 fails; with 0, any
// finite score passes.
bool score_meets_threshold(std::optional<double> score, double threshold) {
  if (!score || !std::isfinite(*score)) return false;
  if (!(std::isfinite(threshold) && threshold > 0)) return true;
  return *score >= threshold;
}

// Merges into the summary of the same source or adds a new one. The totals are taken first because
// the summary may be moved away afterwards.
void add_source_normalization_summary(SourceNormalizationReport& report, SourceNormalizationSummary summary) {
  add_counts(report, summary);
  auto it = std::find_if(report.source_summaries.begin(), report.source_summaries.end(),
                         [&](const auto& s) { return s.source == summary.source; });
  if (it == report.source_summaries.end()) {
    report.source_summaries.push_back(std::move(summary));
    // Keeps the summaries in source order whatever order they arrive in. The iterator from the
    // search is no longer valid after the push_back, so this branch returns at once.
    std::stable_sort(report.source_summaries.begin(), report.source_summaries.end(),
                     [](const auto& a, const auto& b) { return a.source < b.source; });
    return;
  }
  add_counts(*it, summary);
  // The summary is owned by this call, so its samples can be moved out; add_sample decides what
  // the existing summary takes in.
  for (auto& key : summary.raw_key_sample) add_sample(it->raw_key_sample, std::move(key));
  for (auto& key : summary.output_key_sample) add_sample(it->output_key_sample, std::move(key));
  for (auto& pair : summary.renamed_key_sample) add_sample(it->renamed_key_sample, std::move(pair));
  for (auto& pair : summary.dropped_key_sample) add_sample(it->dropped_key_sample, std::move(pair));
  sources::pipeline::merge_reason_tallies(it->drop_reason_counts, summary.drop_reason_counts);
}

void merge_source_normalization_summaries(SourceNormalizationReport& report,
                                          std::vector<SourceNormalizationSummary> summaries) {
  for (auto& summary : summaries) add_source_normalization_summary(report, std::move(summary));
}

Json source_normalization_report_json(const SourceNormalizationReport& report) { return records::encode(report); }

// Families are collected in a set, so two supporting ids of one family count once. A single family
// outside the allowed set spoils the result: families a and b with only a allowed give false.
bool has_cross_family_support(std::string_view source, std::span<const std::string> supporting_sources,
                              const std::set<std::string>& allowed_families) {
  std::set<std::string> families;
  for (const auto& text : supporting_sources) {
    std::string family = sources::pipeline::source_family_key(text);
    if (!family.empty()) families.insert(std::move(family));
  }
  if (families.size() < 2) return false;
  if (!families.contains(sources::pipeline::source_family_key(source))) return false;
  // An empty allowed set means nothing is allowed, not that there is no restriction.
  if (allowed_families.empty()) return false;
  return std::all_of(families.begin(), families.end(), [&](const auto& f) { return allowed_families.contains(f); });
}

// Admission has three routes, tried in order: a manual choice passes outright, an automatic choice
// needs an authorizing score that meets the threshold, and an unselected candidate needs a source
// open to auto-use and a sufficient score of its own. Entries keep the order of the snapshot's
// evidence.
SourceEvidenceEntries build_source_evidence_entries(std::string_view result_source,
                                                    sources::pipeline::SourceResultSnapshot snapshot,
                                                    const std::optional<std::string>& created_at,
                                                    const sources::pipeline::SourceAutoUseThresholds& thresholds,
                                                    const sources::pipeline::ActiveScoreCohort& cohort) {
  const std::optional<std::string> query_source = sources::pipeline::snapshot_query_source(snapshot);
  auto is_manual = [&](const SourceSelection& s) {
    return !sources::pipeline::is_automatic_source_selection(query_source, s);
  };

  std::unordered_set<std::string> selected;
  for (const auto& s : snapshot.selections) {
    if (auto id = records::source_selection_match_key(s.candidate_id)) selected.insert(*id);
  }
  // The list takes precedence; the single selection counts only when no list item yields a usable
  // id. The authorizing step below follows the same choice, so both look at the same selections.
  const bool from_list = !selected.empty();
  if (!from_list && snapshot.selection) {
    if (auto id = records::source_selection_match_key(snapshot.selection->candidate_id)) selected.insert(*id);
  }

  std::unordered_set<std::string> manual;
  for (const auto& s : snapshot.selections) {
    if (!is_manual(s)) continue;
    if (auto id = records::source_selection_match_key(s.candidate_id)) manual.insert(*id);
  }
  // Here the fallback depends on the list holding no manual choice, not on it being empty, so a
  // manual single selection still counts beside a list of automatic ones.
  if (manual.empty() && snapshot.selection && is_manual(*snapshot.selection)) {
    if (auto id = records::source_selection_match_key(snapshot.selection->candidate_id)) manual.insert(*id);
  }

  std::unordered_map<std::string, double> authorized_scores;
  std::unordered_map<std::string, std::vector<std::string>> authorized_families;
  // Records a score only for an automatic selection that matches the active cohort. An id without
  // a record is refused later, even though it is selected.
  auto authorize = [&](const SourceSelection& s) {
    if (is_manual(s) || !sources::pipeline::matches_authorizing_score(cohort, s)) return;
    const auto id = records::source_selection_match_key(s.candidate_id);
    if (!id || !s.assessment_score) return;
    const double score = *s.assessment_score;
    // Scores live on a 0 to 100 scale; anything outside it authorizes nothing instead of being
    // clamped.
    if (!std::isfinite(score) || score < 0 || score > 100) return;
    authorized_scores[*id] = score;
    std::vector<std::string> families = sources::pipeline::collect_source_family_keys(s.supporting_source_ids);
    // Sorting must come before unique, which removes only adjacent repeats: b, a, b becomes a, b.
    std::sort(families.begin(), families.end());
    families.erase(std::unique(families.begin(), families.end()), families.end());
    if (!families.empty()) authorized_families[*id] = std::move(families);
  };
  if (from_list) {
    for (const auto& s : snapshot.selections) authorize(s);
  } else if (snapshot.selection) {
    authorize(*snapshot.selection);
  }

  // A set of trimmed ids, so several pieces of evidence for the same result count as one result.
  // Reading result_id here relies on is_result_backed accepting only candidates that have one.
  std::set<std::string> backed_ids;
  for (const auto& candidate : snapshot.evidence) {
    if (is_result_backed(candidate)) backed_ids.insert(std::string(trim_unicode_whitespace(*candidate.result_id)));
  }
  const std::uint64_t backed_count = backed_ids.size();

  const std::string result_source_lower = unicode_lowercase(trim_unicode_whitespace(result_source));
  SourceEvidenceEntries out;
  std::unordered_set<std::string> seen;
  for (std::size_t index = 0; index < snapshot.evidence.size(); ++index) {
    const SourceEvidenceCandidate& candidate = snapshot.evidence[index];
    // A candidate without its own source takes that of the whole result; with neither there is
    // nothing to attribute the evidence to, and it is skipped.
    std::string source = unicode_lowercase(trim_unicode_whitespace(candidate.source_id.value_or(std::string())));
    if (source.empty()) source = result_source_lower;
    if (source.empty()) continue;

    const std::optional<std::string> id = usable_result_id(candidate.result_id);
    const bool is_manual_id = id && manual.contains(*id);
    const bool is_selected_id = id && selected.contains(*id);
    bool used = false;
    if (is_manual_id) {
      used = true;
    } else if (is_selected_id) {
      // A selected candidate is judged by the score that authorized its selection, not by the
      // score it carries itself.
      auto it = authorized_scores.find(*id);
      used = it != authorized_scores.end() && meets_auto_use(thresholds, source, it->second);
    } else {
      // A source summary that names a result is kept from entering on its own score; it gets in
      // only through the selection of that result.
      const bool summary_with_id =
          ascii_lower(trim_unicode_whitespace(candidate.evidence_kind.value_or(std::string()))) == "source_summary" &&
          records::source_selection_match_key(candidate.result_id).has_value();
      used = sources::pipeline::source_auto_use_allowed(thresholds, source) && !summary_with_id &&
             meets_auto_use(thresholds, source, candidate.score);
    }
    if (!used) continue;

    resolution::scoring::SourceEvidenceEntry entry;
    // The lookup cannot fail: a selected, non-manual candidate reaches this line only if its
    // authorized score was found above.
    entry.score = is_selected_id && !is_manual_id ? std::optional<double>(authorized_scores.at(*id)) : candidate.score;
    // The candidate's own reference wins, then its result id, then its position. For result source
    // "shop", id "7" gives "shop.evidence.7", and the third candidate without an id gives
    // "shop.evidence.2". The position counts skipped candidates too, so it identifies the same
    // evidence whatever was admitted.
    if (candidate.raw_ref && !trim_unicode_whitespace(*candidate.raw_ref).empty()) {
      entry.evidence_ref = std::string(trim_unicode_whitespace(*candidate.raw_ref));
    } else if (candidate.result_id && !trim_unicode_whitespace(*candidate.result_id).empty()) {
      entry.evidence_ref =
          std::string(result_source) + ".evidence." + std::string(trim_unicode_whitespace(*candidate.result_id));
    } else {
      entry.evidence_ref = std::string(result_source) + ".evidence." + std::to_string(index);
    }
    const bool backed = is_result_backed(candidate);
    if (candidate.support_count && *candidate.support_count > 0) {
      entry.support_count = static_cast<std::uint64_t>(*candidate.support_count);
    } else if (backed) {
      entry.support_count = 1;
    }
    // The total is never below the support: support 5 with 3 backed results gives 5, support 1
    // with 3 gives 3. Without support or backed results, both counts stay unset.
    if (entry.support_count) {
      entry.source_result_count =
          backed_count == 0 ? *entry.support_count : std::max(backed_count, *entry.support_count);
    } else if (backed_count > 0) {
      entry.source_result_count = backed_count;
    }
    if (id) {
      if (auto it = authorized_families.find(*id); it != authorized_families.end()) {
        entry.supporting_source_families = it->second;
      }
    }

    SourceNormalizationSummary summary;
    entry.fields = normalize_fields(source, candidate, summary);
    // Reported before the checks for empty fields and duplicates, so a candidate whose fields were
    // all dropped still shows why.
    add_source_normalization_summary(out.report, std::move(summary));
    if (entry.fields.empty()) continue;

    entry.source = source;
    if (auto label = kind_label(candidate.evidence_kind)) entry.reasons.push_back(*label);
    entry.query_source = query_source;
    entry.created_at = created_at;
    entry.result_id = id;
    if (is_selected_id) {
      sources::pipeline::add_reason_once(entry.reasons, "Used source result");
      if (is_manual_id) sources::pipeline::add_reason_once(entry.reasons, "manual_used_result");
    }
    // The first of equal entries stays, together with its score and reasons. The check needs
    // source, reference and fields filled in, so it comes last.
    if (!seen.insert(dedupe_text(entry)).second) continue;
    out.entries.push_back(std::move(entry));
  }
  return out;
}

}  // namespace kerbonix::resolution::provenance
