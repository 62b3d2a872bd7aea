/*
 * Converts an analysis answer into the snapshot the source pipeline works with, and brings the
 * selections of an earlier snapshot into a newer one. One list of field candidates feeds the
 * query, the candidates and the evidence entry, so the three agree. For the carrying, the pipeline
 * first names the observed selections whose evidence stayed the same; each selection is then
 * copied, and a score that lost its basis is dropped.
 */
#include "analysis/analysis_snapshot.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/utf8_text.hpp"
#include "kerboai/source_values.hpp"
#include "sources/pipeline/source_selection_helpers.hpp"

namespace kerbonix::analysis {
namespace {

using sources::pipeline::SourceResultSnapshot;
using sources::pipeline::SourceSelection;

bool is_automation_selection(const SourceSelection& selection) {
  return selection.use_origin == sources::pipeline::SourceSelectionUseOrigin::observed;
}

}  // namespace

SourceResultSnapshot build_kerboai_source_result(const Json& request_payload, const kerboai::AnalyzeResponse& answer,
                                                 const kerboai::ValueMap& product_detail_values,
                                                 const kerboai::ValueMap& item_specific_values,
                                                 const std::string& idempotency_key, const std::string& updated_at) {
  const auto fields = kerboai::kerboai_field_candidates(answer, product_detail_values, item_specific_values);

  SourceResultSnapshot snapshot;
  snapshot.status = answer.success ? sources::pipeline::SourceStatus::success : sources::pipeline::SourceStatus::failed;
  // A summary that can't be converted is left out; the rest of the snapshot is still built.
  try {
    snapshot.summary = kerboai::analyze_response_to_json_value(answer);
  } catch (const std::exception&) {
    snapshot.summary.reset();
  }
  snapshot.notes = answer.notes.value_or(std::vector<std::string>{});

  sources::pipeline::SourceRequestContext context;
  for (const auto& field : fields) {
    // Without a title candidate the query stays unset; with several, the last one wins.
    if (field.field_path == "title") context.query = field.value;
  }
  context.query_source = "kerboai";
  context.idempotency_key = idempotency_key;
  context.metadata = Json{{"candidate_count", fields.size()}, {"input", request_payload}};
  snapshot.request_context = std::move(context);

  for (const auto& field : fields) {
    sources::pipeline::SourceCandidate candidate;
    // The id is the field path, not the value: a run that finds another title still gives the id
    // "title".
    candidate.id = field.field_path;
    candidate.label = field.field_path;
    candidate.description = field.value;
    candidate.score = field.score;
    candidate.reasons = {std::string(kKerboAiCandidateReason)};
    candidate.payload = Json{{"field", field.field_path}, {"value", field.value}};
    snapshot.candidates.push_back(std::move(candidate));
  }

  auto values = kerboai::candidate_field_values(fields);
  // An answer without field values gets no evidence entry, even when its status is success.
  if (!values.empty()) {
    sources::pipeline::SourceEvidenceCandidate evidence;
    evidence.source_id = "kerboai";
    evidence.source_family = "kerboai";
    evidence.display_label = "KerboAI";
    evidence.result_id = "analysis";
    evidence.evidence_kind = "source_summary";
    evidence.field_values = std::move(values);
    evidence.support_count = 1;
    evidence.raw_ref = "kerboai.response.data";
    snapshot.evidence.push_back(std::move(evidence));
  }
  snapshot.updated_at = updated_at;
  return snapshot;
}

std::set<std::string> unchanged_evidence_candidate_ids(const SourceResultSnapshot& previous,
                                                       const SourceResultSnapshot& next) {
  std::set<std::string> ids;
  sources::pipeline::collect_unchanged_observed_selection_keys(previous, next, ids);
  return ids;
}

SourceSelection carry_selection(const SourceSelection& selection, const std::set<std::string>& unchanged_ids) {
  SourceSelection copy = selection;
  // Selections of any other origin keep their score whatever happened to the evidence.
  if (!is_automation_selection(copy)) return copy;
  // Brought to the lower-case form of the set, so " Title " is looked up as "title".
  const std::string id =
      copy.candidate_id ? ascii_lower(trim_unicode_whitespace(*copy.candidate_id)) : std::string();
  // Without an id nothing shows that the evidence held, so the score goes too; the selection
  // itself stays.
  if (id.empty() || !unchanged_ids.contains(id)) copy.assessment_score.reset();
  return copy;
}

void carry_source_selections(const SourceResultSnapshot& previous, SourceResultSnapshot& next) {
  // Compared before the new snapshot's own selections are discarded below. The two arguments must
  // be different objects, since `next` is cleared before `previous` is read.
  const auto unchanged = unchanged_evidence_candidate_ids(previous, next);
  next.selection.reset();
  if (previous.selection) next.selection = carry_selection(*previous.selection, unchanged);
  next.selections.clear();
  for (const auto& selection : previous.selections) next.selections.push_back(carry_selection(selection, unchanged));
}

}  // namespace kerbonix::analysis
