/*
 * Builds the JSON objects of the score answers and decides which stored rows may appear in the
 * listing. The encoders copy already prepared values and differ mainly in whether an empty value
 * becomes null or its key is left out. On the listing path, collect_score_snapshot_views runs each
 * row through build_panel_score_snapshot_view, whose views the caller compacts into entries for
 * score_snapshot_entry_to_json. No state is kept between calls.
 */
#include "resolution/runs/score_cohort_output.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "records/encode.hpp"
#include "resolution/runs/score_response.hpp"

namespace kerbonix::resolution::runs {

namespace {

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json text_array(const std::vector<std::string>& texts) {
  Json array = Json::array();
  for (const auto& text : texts) array.push_back(text);
  return array;
}

}  // namespace

Json score_outcome_to_json(const ResolverPanelScoreOutcome& outcome) {
  Json object = Json::object();
  // Both counts are written as given and are not checked against the length of the candidates
  // list.
  object["requestedCount"] = outcome.requested_count;
  object["scoredCount"] = outcome.scored_count;
  Json candidates = Json::array();
  for (const auto& candidate : outcome.candidates) {
    candidates.push_back(score_candidate_status_entry_to_json(candidate));
  }
  object["candidates"] = std::move(candidates);
  return object;
}

Json score_entry_to_json(const ResolverPanelScoreEntry& entry) {
  Json object = Json::object();
  object["id"] = entry.id;
  object["confidence"] = entry.confidence;
  object["confidenceSignature"] = optional_text(entry.confidence_signature);
  // An empty list leaves the key out instead of writing [], so a reader has to take a missing key
  // as no projections.
  if (!entry.field_projections.empty()) {
    Json projections = Json::array();
    for (const auto& projection : entry.field_projections) projections.push_back(projection);
    object["fieldProjections"] = std::move(projections);
  }
  object["assessment"] = entry.assessment ? *entry.assessment : Json(nullptr);
  if (!entry.comparison_source_family_ids.empty()) {
    object["comparisonSourceFamilyIds"] = text_array(entry.comparison_source_family_ids);
  }
  return object;
}

Json score_snapshot_entry_to_json(const ResolverPanelScoreSnapshotEntry& entry) {
  Json object = Json::object();
  object["requestSignature"] = entry.request_signature;
  object["candidateKey"] = entry.candidate_key;
  object["persistKeys"] = text_array(entry.persist_keys);
  object["confidence"] = entry.confidence;
  object["confidenceSignature"] = optional_text(entry.confidence_signature);
  if (!entry.comparison_source_family_ids.empty()) {
    object["comparisonSourceFamilyIds"] = text_array(entry.comparison_source_family_ids);
  }
  return object;
}

// The keys and their order come from the kFields specialization in the header, so a new member
// field has to be added there to reach the JSON.
Json score_cohort_member_to_json(const ResolverPanelScoreCohortMember& member) { return records::encode(member); }

Json provenance_refresh_answer_json(std::string_view field_provenance_json) {
  Json object = Json::object();
  // The provenance goes in as a JSON string and is not parsed, so its own quotes are escaped:
  // {"a":1} is sent as "{\"a\":1}".
  object["fieldProvenanceJson"] = std::string(field_provenance_json);
  return object;
}

std::optional<ScoreSnapshotView> build_panel_score_snapshot_view(const StoredScoreSnapshotRow& row,
                                                                 std::string_view request_signature,
                                                                 const ScoreKeyFilter& filter,
                                                                 const settings::SourceAvailability& availability,
                                                                 const std::set<std::string>& available_families) {
  // The persist keys are parsed ahead of the other checks because the filter looks at them
  // together with the candidate key.
  std::vector<std::string> persist_keys = parse_stored_persist_keys(row.persist_keys_json);
  if (!filter.passes(row.candidate_key, persist_keys)) return std::nullopt;
  const auto source = parse_source_id(row.source_id);
  // Availability is judged by the sources passed in now, so a score stored while its source was
  // available is dropped once that source is gone.
  if (!source || !availability.contains(*source)) return std::nullopt;
  auto confidence = sources::pipeline::parse_resolver_panel_confidence_json(row.confidence_json);
  // There are two layers to test: the outer one is empty when the text could not be read, the
  // inner one when it was read but holds no confidence. Both must be ruled out before the
  // dereferences below.
  if (!confidence || !confidence->has_value()) return std::nullopt;
  if (!sources::pipeline::check_bucket_scores_unsaturated(*confidence)) return std::nullopt;
  // Families are counted against those available now. A row whose comparison comes down to one
  // available family gives no view, even if its confidence reads well.
  auto families = collect_comparison_source_family_ids(source_id_text(*source), *confidence, available_families);
  if (!families) return std::nullopt;
  // The confidence is moved out only here, after the saturation and family checks have read it.
  // The row is const, so its candidate key is copied.
  return ScoreSnapshotView{std::string(request_signature), row.candidate_key, std::move(persist_keys),
                           std::move(**confidence), std::move(*families)};
}

std::vector<ScoreSnapshotView> collect_score_snapshot_views(const std::vector<StoredScoreSnapshotRow>& rows,
                                                            std::string_view request_signature,
                                                            const ScoreKeyFilter& filter,
                                                            const settings::SourceAvailability& availability,
                                                            const std::set<std::string>& available_families) {
  std::vector<ScoreSnapshotView> views;
  for (const auto& row : rows) {
    // Rows without a view leave no gap: of three rows where the second has a null confidence, the
    // result holds at most the views of the first and third, in that order.
    if (auto view = build_panel_score_snapshot_view(row, request_signature, filter, availability, available_families)) {
      views.push_back(std::move(*view));
    }
  }
  return views;
}

}  // namespace kerbonix::resolution::runs
