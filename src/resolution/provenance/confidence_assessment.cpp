/*
 * Turns a scored panel candidate into a JSON assessment. The result's field counts pick a status
 * and explanation, its percentage picks the label, and the review reason decides auto-use
 * eligibility. The result's fields are then encoded one by one while their source values and score
 * breakdowns are gathered into a common trace. One key, cut down from the candidate's persist key
 * or id, names the assessment in both the object and its trace. A candidate without a result still
 * gets a full object, with score 0 and status "missing".
 */
#include "resolution/provenance/confidence_assessment.hpp"

#include "core/utf8_text.hpp"
#include "records/encode.hpp"
#include "source_coordinator/source_scope.hpp"

namespace kerbonix::resolution::provenance {
namespace {

// Both bounds are inclusive: 80 is "high", 79 and 55 are "medium", 54 is "low".
std::string label_by_percent(std::int64_t percent) {
  if (percent >= 80) return "high";
  if (percent >= 55) return "medium";
  return "low";
}

// Flattens one level only: [1, [2, 3]] adds 1 and [2, 3]. An empty array adds nothing, and a value
// that is not an array is added whole.
void append_flattened(Json& list, const std::optional<Json>& value) {
  if (!value) return;
  if (value->is_array()) {
    for (const auto& element : *value) list.push_back(element);
  } else {
    list.push_back(*value);
  }
}

// The assessment's summary of the result and whether Auto Use may take it.
struct AssessedConfidence {
  std::int64_t result_score = 0;
  std::string label;
  std::string status;
  std::string explanation;
};

// `eligible` being false does not imply a reason: without a result both stay unset.
struct AutoUseEligibility {
  bool eligible = false;
  std::optional<std::string> blocked_reason;
  bool used = false;
};

}  // namespace
}  // namespace kerbonix::resolution::provenance

namespace kerbonix::records {
// The specializations have to stand in the namespace of the primary template and before the first
// encode of these types, hence the namespace closed above and reopened below. The quoted names are
// the member names in the answer.
template <>
inline constexpr auto kFields<resolution::provenance::AssessedConfidence> =
    fields("AssessedConfidence", field("resultScore", &resolution::provenance::AssessedConfidence::result_score),
           field("label", &resolution::provenance::AssessedConfidence::label),
           field("status", &resolution::provenance::AssessedConfidence::status),
           field("explanation", &resolution::provenance::AssessedConfidence::explanation));
template <>
inline constexpr auto kFields<resolution::provenance::AutoUseEligibility> =
    fields("AutoUseEligibility", field("eligible", &resolution::provenance::AutoUseEligibility::eligible),
           field("blockedReason", &resolution::provenance::AutoUseEligibility::blocked_reason),
           field("used", &resolution::provenance::AutoUseEligibility::used));
}  // namespace kerbonix::records

namespace kerbonix::resolution::provenance {

std::string canonical_confidence_source_id(std::string_view source) {
  // Known spellings only; the panel's own table sends the rest to KerboAI.
  if (auto known = parse_source_id(source)) return std::string(source_id_text(*known));
  return "kerboai";
}

// None also comes back when there is no result at all, so a caller must check for the result
// separately before reading none as permission.
std::optional<std::string> auto_use_blocked_reason(
    const std::optional<sources::pipeline::ResolverPanelConfidenceResult>& result) {
  if (!result) return std::nullopt;
  return sources::pipeline::score_result_review_reason(result);
}

std::string confidence_result_key(const resolution::scoring::ResolverPanelCandidateInput& candidate,
                                  const std::map<std::string, std::vector<std::string>>* persist_keys) {
  std::string key(trim_unicode_whitespace(candidate.id));
  if (persist_keys) {
    // The lookup uses the id as received, not the trimmed one. A missing, empty or blank first key
    // leaves the trimmed id in place.
    auto it = persist_keys->find(candidate.id);
    if (it != persist_keys->end() && !it->second.empty() && !trim_unicode_whitespace(it->second.front()).empty()) {
      key = std::string(trim_unicode_whitespace(it->second.front()));
    }
  }
  const std::string prefix = canonical_confidence_source_id(candidate.source) + ":";
  // The strict comparison keeps a key that consists of the prefix alone, so the cut never leaves
  // an empty key. With source "kerboai", "kerboai:abc" becomes "abc" while "kerboai:" stays. The
  // prefix is removed once.
  if (key.size() > prefix.size() && key.starts_with(prefix)) key.erase(0, prefix.size());
  return key;
}

// The cases are tried in order of severity: review outranks conflict, and conflict outranks
// support. A result with one conflicting and five supported fields is therefore a "conflict".
Json compute_field_confidence_assessment(
    const resolution::scoring::ResolverPanelCandidateInput& candidate,
    const std::optional<sources::pipeline::ResolverPanelConfidenceResult>& result,
    const std::map<std::string, std::vector<std::string>>* persist_keys) {
  const std::string key = confidence_result_key(candidate, persist_keys);
  AssessedConfidence confidence;
  if (!result) {
    confidence = {0, "low", "missing", "No confidence assessment is available."};
  } else if (result->review_field_count && *result->review_field_count > 0) {
    // The label is "review" whatever the percentage, though the percentage is still reported as
    // the score.
    confidence = {result->percent, "review", "review",
                  "One or more values need review before they count toward confidence."};
  } else if (result->conflicting_field_count > 0) {
    confidence = {result->percent, label_by_percent(result->percent), "conflict",
                  "One or more fields conflict with source evidence."};
  } else if (result->supported_field_count > 0) {
    confidence = {result->percent, label_by_percent(result->percent), "supported",
                  "Source evidence supports this result."};
  } else {
    confidence = {result->percent, label_by_percent(result->percent), "weak", "Source evidence is weak or incomplete."};
  }

  const std::optional<std::string> blocked = auto_use_blocked_reason(result);
  // `used` keeps its default, so an assessment reports it as false.
  const AutoUseEligibility auto_use{.eligible = result.has_value() && !blocked, .blocked_reason = blocked};

  Json source_values = Json::array();
  Json score_breakdown = Json::array();
  Json fields = Json::array();
  if (result) {
    // The trace lists run over all fields in order without marking which field a value came from;
    // `fields` keeps them apart.
    for (const auto& field : result->fields) {
      append_flattened(source_values, field.source_values);
      append_flattened(score_breakdown, field.score_breakdown);
      fields.push_back(records::encode(field));
    }
  }
  Json trace = Json::object();
  trace["evidenceKey"] = key;
  // Written as null when absent, so the member is present in each trace.
  trace["sourceHint"] = candidate.source_hint ? Json(*candidate.source_hint) : Json(nullptr);
  trace["sourceValues"] = std::move(source_values);
  trace["scoreBreakdown"] = std::move(score_breakdown);

  Json values = Json::object();
  for (const auto& [name, value] : candidate.field_values) values[name] = value;

  Json out = Json::object();
  out["source"] = canonical_confidence_source_id(candidate.source);
  out["resultKey"] = key;
  out["values"] = std::move(values);
  out["confidence"] = records::encode(confidence);
  out["fields"] = std::move(fields);
  out["autoUse"] = records::encode(auto_use);
  out["trace"] = std::move(trace);
  return out;
}

}  // namespace kerbonix::resolution::provenance
