/*
 * Supplies the steps a scoring request is put together from: filtering candidates by source and
 * switch, joining results to candidates, and shaping work items and snapshot rows. Sources,
 * content hashes, statuses, evidence and results are all keyed by the trimmed candidate id, so a
 * lookup with the untrimmed id can miss. Candidates and results dropped for a closed gate or
 * missing evidence leave a status behind that says why. The functions keep no state; the maps
 * belong to the caller, and taking results out of them empties them.
 */
#include "resolution/runs/score_cohort.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/canonical_json.hpp"
#include "core/utf8_text.hpp"
#include "records/encode.hpp"
#include "records/text_helpers.hpp"
#include "resolution/runs/score_response.hpp"
#include "resolution/runs/score_signature.hpp"
#include "sources/pipeline/resolver_panel_result.hpp"

namespace kerbonix::resolution::runs {

namespace {

std::string trimmed(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

// Removes only candidates whose source is recognised and outside the set. A source text that does
// not parse is kept.
template <class Candidate>
void keep_candidates_of_sources(std::vector<Candidate>& candidates, const std::set<SourceId>& sources) {
  std::erase_if(candidates, [&](const Candidate& candidate) {
    const auto source = parse_source_id(candidate.source);
    return source && !sources.contains(*source);
  });
}

}  // namespace

std::string_view score_candidate_status_text(ScoreCandidateStatus status) {
  switch (status) {
    case ScoreCandidateStatus::scored:
      return "scored";
    case ScoreCandidateStatus::blocked:
      return "blocked";
    case ScoreCandidateStatus::superseded:
      return "superseded";
  }
  // Reached only by a value outside the enum, which is reported as blocked rather than scored.
  return "blocked";
}

std::string_view score_candidate_status_reason_text(ScoreCandidateStatusReason reason) {
  switch (reason) {
    case ScoreCandidateStatusReason::source_disabled:
      return "source_disabled";
    case ScoreCandidateStatusReason::auto_score_disabled:
      return "auto_score_disabled";
    case ScoreCandidateStatusReason::comparable_evidence_missing:
      return "comparable_evidence_missing";
    case ScoreCandidateStatusReason::superseded:
      return "superseded";
  }
  return "superseded";
}

// The last call for an id wins and replaces both status and reason. Ids that are blank after
// trimming are ignored.
void set_candidate_status(ScoreCandidateStatusMap& statuses, std::string_view key, ScoreCandidateStatus status,
                          std::optional<ScoreCandidateStatusReason> reason) {
  std::string id = trimmed(key);
  if (id.empty()) return;
  statuses.insert_or_assign(std::move(id), ScoreCandidateState{status, reason});
}

Json score_candidate_status_entry_to_json(const ScoreCandidateStatusEntry& entry) {
  Json object = Json::object();
  object["id"] = entry.id;
  object["status"] = score_candidate_status_text(entry.status);
  // The key is left out, not written as null, when there is no reason.
  if (entry.reason) object["reason"] = score_candidate_status_reason_text(*entry.reason);
  return object;
}

std::string candidate_key(const ResolverPanelCandidateInput& candidate) { return trimmed(candidate.id); }

// The whole context counts, including the source references, so two contexts with the same switch
// can still differ.
bool source_scoring_context_entries_equal(const SourceScoringContextEntry& a, const SourceScoringContextEntry& b) {
  return a.auto_score == b.auto_score && a.pair == b.pair && a.triple == b.triple &&
         resolution::provenance::eq_resolution_source_refs(a.source_refs, b.source_refs);
}

// A candidate stays only if its source parses, has a context and has auto_score on. Anything else
// is marked blocked, so an unknown source is treated like one that is switched off.
void retain_auto_score_candidates(std::vector<ResolverPanelCandidateInput>& candidates,
                                  const SourceScoringContextMap& contexts, ScoreCandidateStatusMap& statuses) {
  // The predicate also records statuses, which works because erase_if calls it exactly once per
  // element.
  std::erase_if(candidates, [&](const ResolverPanelCandidateInput& candidate) {
    const auto source = parse_source_id(candidate.source);
    if (source) {
      const auto found = contexts.find(*source);
      if (found != contexts.end() && found->second.auto_score) return false;
    }
    set_candidate_status(statuses, candidate.id, ScoreCandidateStatus::blocked,
                         ScoreCandidateStatusReason::auto_score_disabled);
    return true;
  });
}

// No score is compared here: a result passes when its comparison source families can be collected.
// Passing stores those families as evidence, and failing marks the candidate blocked.
bool passes_field_threshold(const ScoredCandidate& result, const CandidateSourceMap& sources,
                            const std::set<std::string>& allowed_families, ComparisonEvidenceMap& evidence,
                            ScoreCandidateStatusMap& statuses) {
  std::string key = trimmed(result.id);
  std::optional<std::string_view> source;
  // A candidate missing from the source map is still examined, just without a source id.
  if (const auto found = sources.find(key); found != sources.end()) source = source_id_text(found->second);
  auto families = collect_comparison_source_family_ids(source, result.result, allowed_families);
  if (!families) {
    set_candidate_status(statuses, key, ScoreCandidateStatus::blocked,
                         ScoreCandidateStatusReason::comparable_evidence_missing);
    return false;
  }
  // The key is moved only here, after its last use in a lookup or status.
  evidence.insert_or_assign(std::move(key), std::move(*families));
  return true;
}

void retain_results_with_comparable_evidence(std::vector<ScoredCandidate>& results, const CandidateSourceMap& sources,
                                             const std::set<std::string>& allowed_families,
                                             ComparisonEvidenceMap& evidence, ScoreCandidateStatusMap& statuses) {
  std::erase_if(results, [&](const ScoredCandidate& result) {
    return !passes_field_threshold(result, sources, allowed_families, evidence, statuses);
  });
}

void keep_comparison_candidates_of_sources(std::vector<ResolverPanelComparisonCandidateInput>& candidates,
                                           const std::set<SourceId>& sources) {
  keep_candidates_of_sources(candidates, sources);
}

void keep_provenance_candidates_of_sources(std::vector<ResolverPanelEvidenceCandidateInput>& candidates,
                                           const std::set<SourceId>& sources) {
  keep_candidates_of_sources(candidates, sources);
}

// Candidates with an unrecognised source get no entry, so a failed lookup can mean just that. If
// two candidates share a trimmed id, the later one wins.
CandidateSourceMap map_candidate_sources(const std::vector<ResolverPanelCandidateInput>& candidates) {
  CandidateSourceMap map;
  map.reserve(candidates.size());
  for (const auto& candidate : candidates) {
    if (const auto source = parse_source_id(candidate.source)) map.insert_or_assign(candidate_key(candidate), *source);
  }
  return map;
}

// Unlike the source map, this one has an entry for each distinct key, whether or not the source
// parses.
CandidateContentHashMap map_candidate_content_hashes(const std::vector<ResolverPanelCandidateInput>& candidates) {
  CandidateContentHashMap map;
  map.reserve(candidates.size());
  for (const auto& candidate : candidates) {
    map.insert_or_assign(candidate_key(candidate), compute_candidate_content_hash(candidate));
  }
  return map;
}

std::unordered_set<std::string> collect_result_keys(const std::vector<ScoredCandidate>& results) {
  std::unordered_set<std::string> keys;
  keys.reserve(results.size());
  for (const auto& result : results) keys.insert(trimmed(result.id));
  return keys;
}

// Pairs by position: results[i] belongs to candidates[i], so both lists must be in the same order.
// Surplus entries on either side are ignored and empty results leave no entry.
ScoredResultMap map_results_by_candidate(const std::vector<ResolverPanelCandidateInput>& candidates,
                                         std::vector<std::optional<ScoredCandidate>> results) {
  ScoredResultMap map;
  const std::size_t count = std::min(candidates.size(), results.size());
  map.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (!results[i]) continue;
    map.insert_or_assign(candidate_key(candidates[i]), std::move(*results[i]));
  }
  return map;
}

// Takes the entry out of the map instead of copying it, so asking again for the same key no longer
// finds it there. The first map has priority, and a match in it leaves the second untouched.
std::optional<ScoredCandidate> lookup_score_cohort_entry(std::string_view requested_key, ScoredResultMap& first,
                                                         ScoredResultMap& second) {
  const std::string key = trimmed(requested_key);
  for (ScoredResultMap* map : {&first, &second}) {
    auto node = map->extract(key);
    if (node.empty()) continue;
    ScoredCandidate result = std::move(node.mapped());
    // Restores the id as requested: " a1 " is looked up as "a1" but returned as " a1 ".
    // build_score_snapshot_rows depends on this, since it finds persist keys by the untrimmed id.
    result.id = std::string(requested_key);
    return result;
  }
  return std::nullopt;
}

// Keys without a result are skipped, so the output can be shorter than the request and positions
// need not line up.
std::vector<ScoredCandidate> take_results_in_request_order(const std::vector<std::string>& requested_keys,
                                                           ScoredResultMap& first, ScoredResultMap& second) {
  std::vector<ScoredCandidate> results;
  results.reserve(requested_keys.size());
  for (const auto& key : requested_keys) {
    if (auto result = lookup_score_cohort_entry(key, first, second)) results.push_back(std::move(*result));
  }
  return results;
}

// Follows candidate order; `seen` lives across the loop so that repeats can be recognised.
std::vector<std::string> unique_candidate_keys(const std::vector<ResolverPanelCandidateInput>& candidates) {
  std::vector<std::string> keys;
  std::unordered_set<std::string> seen;
  for (const auto& candidate : candidates) {
    if (auto key = records::take_unique_trimmed_text(seen, candidate.id)) keys.push_back(std::move(*key));
  }
  return keys;
}

std::vector<ResolverPanelCandidateInput> select_candidates_by_index(
    const std::vector<ResolverPanelCandidateInput>& candidates, std::span<const std::size_t> positions) {
  std::vector<ResolverPanelCandidateInput> selected;
  selected.reserve(positions.size());
  for (const std::size_t position : positions) {
    // A bad position is a programming error and ends in fatal, because skipping it would shift
    // every later result against its candidate.
    if (position >= candidates.size()) fatal("a scoring work position lies outside its candidate list");
    selected.push_back(candidates[position]);
  }
  return selected;
}

// Each text carries its original position, which lets the caller sort the keys alone and then find
// the values again.
std::vector<std::pair<std::string, std::size_t>> json_value_sort_keys(const std::vector<Json>& values) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) keys.emplace_back(common::canonical_json_string(values[i]), i);
  return keys;
}

void sort_json_values_by_text(std::vector<Json>& values) {
  if (values.size() < 2) return;
  // The texts are built once per value, not at every comparison. For the JSON strings "b" and "a"
  // the keys sort to positions 1 and 0.
  auto keys = json_value_sort_keys(values);
  std::ranges::sort(keys);  // the position breaks ties, so equal texts keep their order
  std::vector<Json> sorted;
  sorted.reserve(values.size());
  // Each position occurs exactly once among the keys, so no value is moved from twice.
  for (const auto& key : keys) sorted.push_back(std::move(values[key.second]));
  values = std::move(sorted);
}

std::vector<std::string> dedupe_trimmed_texts(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& text : texts) {
    if (auto key = records::take_unique_trimmed_text(seen, text)) out.push_back(std::move(*key));
  }
  return out;
}

// Gives one item per candidate in the same order, without removing duplicates, so an item's index
// is also its candidate's index.
std::vector<ScoreWorkItem> build_score_work_items(const std::vector<ResolverPanelCandidateInput>& candidates,
                                                  const ListingId& listing_id, std::string_view request_signature,
                                                  const CandidateContentHashMap& content_hashes,
                                                  std::optional<bool> include_explanation_payloads) {
  std::vector<ScoreWorkItem> items;
  items.reserve(candidates.size());
  const std::string& listing = listing_id.str();
  for (const auto& candidate : candidates) {
    ScoreWorkItem item;
    item.listing_id = listing;
    item.request_signature = std::string(request_signature);
    item.candidate_key = candidate_key(candidate);
    // Without a known hash the field keeps its default and the item is still produced.
    if (const auto found = content_hashes.find(item.candidate_key); found != content_hashes.end()) {
      item.candidate_content_hash = found->second;
    }
    // Explanations are included unless the request explicitly says false.
    item.include_explanation_payloads = include_explanation_payloads.value_or(true);
    items.push_back(std::move(item));
  }
  return items;
}

// Every result gets a row, even when its source, hash or persist keys are unknown; those fields
// then keep their defaults.
Result<std::vector<ScoreSnapshotRow>> build_score_snapshot_rows(
    const std::vector<ScoredCandidate>& results,
    const std::optional<std::map<std::string, std::vector<std::string>>>& candidate_persist_keys,
    const CandidateSourceMap& sources, const CandidateContentHashMap& content_hashes) {
  std::vector<ScoreSnapshotRow> rows;
  rows.reserve(results.size());
  for (const auto& result : results) {
    ScoreSnapshotRow row;
    row.candidate_key = trimmed(result.id);
    // The request lists persist keys under the id as the page sent it.
    if (candidate_persist_keys) {
      if (const auto found = candidate_persist_keys->find(result.id); found != candidate_persist_keys->end()) {
        row.persist_keys = dedupe_trimmed_texts(found->second);
      }
    }
    if (const auto found = sources.find(row.candidate_key); found != sources.end()) {
      row.source_id = std::string(source_id_text(found->second));
    }
    if (const auto found = content_hashes.find(row.candidate_key); found != content_hashes.end()) {
      row.candidate_content_hash = found->second;
    }
    // Has to follow the persist key lookup, since it serialises the list filled there.
    row.persist_keys_json = records::json_text(Json(row.persist_keys));
    if (result.result) {
      // Explanations are stripped before the text is made, so the row holds the confidence without
      // them.
      row.confidence_json = records::json_text(strip_confidence_explanations(records::encode(*result.result)));
    } else {
      // The JSON text for null, so the column still holds valid JSON when there is no result.
      row.confidence_json = "null";
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Names the rows whose source had auto-scoring on before and has an equal context after, which
// implies it is still on. A source that does not parse, or is missing from either map, is not
// counted as unchanged.
std::unordered_set<std::string> collect_unchanged_source_keys(const std::vector<ScoreSnapshotRow>& rows,
                                                              const SourceScoringContextMap& before,
                                                              const SourceScoringContextMap& after) {
  std::unordered_set<std::string> keys;
  for (const auto& row : rows) {
    const auto source = parse_source_id(row.source_id);
    if (!source) continue;
    const auto a = before.find(*source);
    const auto b = after.find(*source);
    if (a == before.end() || b == after.end()) continue;
    if (a->second.auto_score && source_scoring_context_entries_equal(a->second, b->second)) {
      keys.insert(row.candidate_key);
    }
  }
  return keys;
}

}  // namespace kerbonix::resolution::runs
