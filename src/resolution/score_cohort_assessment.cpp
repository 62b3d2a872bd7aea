/*
 * Turns a panel candidate and its optional confidence result into one assessment, then into JSON.
 * The source is made canonical first, because the result key is stripped of a prefix built from
 * it. The confidence result then feeds the summary wording, the automatic use decision and the
 * trace, each of which has its own answer when no confidence is present. Nothing is stored between
 * calls.
 */
#include "resolution/score_cohort_assessment.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "core/utf8_text.hpp"
#include "records/encode.hpp"

namespace kerbonix::resolution {

namespace {

// Both bounds are inclusive: 80 is high, 79 and 55 are medium, 54 is low.
std::string_view label_for_percent(std::int64_t percent) {
  if (percent >= 80) return "high";
  if (percent >= 55) return "medium";
  return "low";
}

ResolverPanelResultConfidence describe_confidence(
    const std::optional<source_pipeline::ResolverPanelConfidenceResult>& confidence) {
  if (!confidence) return {0, "low", "missing", "No confidence assessment is available."};
  const auto& result = *confidence;
  // The checks run in order of precedence: review, conflict, support, weak. Review also replaces
  // the label, so 90 percent with one field to review reads "review", while 90 percent with a
  // conflict still reads "high" with status "conflict".
  if (result.review_field_count.value_or(0) > 0) {
    return {result.percent, "review", "review",
            "One or more values need review before they count toward confidence."};
  }
  const std::string label(label_for_percent(result.percent));
  if (result.conflicting_field_count > 0) {
    return {result.percent, label, "conflict", "One or more fields conflict with source evidence."};
  }
  if (result.supported_field_count > 0) {
    return {result.percent, label, "supported", "Source evidence supports this result."};
  }
  return {result.percent, label, "weak", "Source evidence is weak or incomplete."};
}

// An array gives its elements, any other value itself, an absent one nothing.
void gather_trace_values(const std::optional<Json>& value, std::vector<Json>& out) {
  if (!value) return;
  if (value->is_array()) {
    for (const auto& element : *value) out.push_back(element);
  } else {
    out.push_back(*value);
  }
}

std::string result_key_for(const resolver::ResolverPanelCandidateInput& candidate, std::string_view source,
                           const std::optional<std::map<std::string, std::vector<std::string>>>& persist_keys) {
  std::string key(trim_unicode_whitespace(candidate.id));
  if (persist_keys) {
    // Looked up by the id as given, not the trimmed one. Only the first stored key is considered,
    // and a blank one leaves the candidate's id in place.
    const auto found = persist_keys->find(candidate.id);
    if (found != persist_keys->end() && !found->second.empty()) {
      const std::string_view first = trim_unicode_whitespace(found->second.front());
      if (!first.empty()) key = std::string(first);
    }
  }
  const std::string prefix = std::string(source) + ":";
  // With source "ebay", "ebay:123" becomes "123". A key that is nothing but the prefix is kept, so
  // stripping never empties it.
  if (key.size() > prefix.size() && key.starts_with(prefix)) key.erase(0, prefix.size());
  return key;
}

Json json_list(const std::vector<Json>& values) {
  // Starts as an array so that an empty list is written as [] and not null.
  Json array = Json::array();
  for (const auto& value : values) array.push_back(value);
  return array;
}

}  // namespace

std::string canonical_confidence_source_id(std::string_view source) {
  std::string text = ascii_lower(trim_unicode_whitespace(source));
  for (char& c : text) {
    if (c == '-' || c == ' ') c = '_';
  }
  for (std::string_view known : {"ebay", "discogs", "bestbuy", "wikidata", "wikipedia"}) {
    if (text == known) return text;
  }
  // Any source outside the list, a blank one included, falls back to this id.
  return "kerboai";
}

std::optional<std::string> auto_use_blocked_reason(
    const std::optional<source_pipeline::ResolverPanelConfidenceResult>& confidence) {
  // No reason here means there was nothing to judge, not that use is allowed; the caller has to
  // check for confidence itself.
  if (!confidence) return std::nullopt;
  for (const auto& field : confidence->fields) {
    // One usable field with a non-blank value clears the whole candidate, whatever the other
    // fields say, so this pass must finish before a reason is sought.
    if (field.can_auto_use && !trim_unicode_whitespace(field.value).empty()) return std::nullopt;
  }
  for (const auto& field : confidence->fields) {
    // The first field that can't be used automatically decides: its own review reason if not
    // blank, else "conflict" or "review". Usable fields that reach this pass have blank values and
    // are skipped; if there are no others, the final "review" applies.
    if (field.can_auto_use) continue;
    if (field.review_reason && !trim_unicode_whitespace(*field.review_reason).empty()) return *field.review_reason;
    if (field.status == "conflict") return std::string("conflict");
    return std::string("review");
  }
  return std::string("review");
}

ResolverPanelCandidateAssessment compute_field_confidence_assessment(
    const resolver::ResolverPanelCandidateInput& candidate,
    const std::optional<source_pipeline::ResolverPanelConfidenceResult>& confidence,
    const std::optional<std::map<std::string, std::vector<std::string>>>& candidate_persist_keys) {
  ResolverPanelCandidateAssessment assessment;
  assessment.source = canonical_confidence_source_id(candidate.source);
  assessment.result_key = result_key_for(candidate, assessment.source, candidate_persist_keys);
  assessment.values = candidate.field_values;
  assessment.confidence = describe_confidence(confidence);
  assessment.auto_use.blocked_reason = auto_use_blocked_reason(confidence);
  // Confidence is tested as well because its absence also yields no blocked reason.
  assessment.auto_use.eligible = confidence.has_value() && !assessment.auto_use.blocked_reason;
  assessment.trace.evidence_key = assessment.result_key;
  assessment.trace.source_hint = candidate.source_hint;
  if (confidence) {
    assessment.fields = confidence->fields;
    for (const auto& field : confidence->fields) {
      // Values of all fields are flattened into one list: an array of two and a single object give
      // three entries. A field lacking either value adds nothing to that list, so positions in the
      // two lists need not correspond.
      gather_trace_values(field.source_values, assessment.trace.source_values);
      gather_trace_values(field.score_breakdown, assessment.trace.score_breakdown);
    }
  }
  return assessment;
}

Json candidate_assessment_to_json(const ResolverPanelCandidateAssessment& assessment) {
  Json object = Json::object();
  object["source"] = assessment.source;
  object["resultKey"] = assessment.result_key;
  Json values = Json::object();
  for (const auto& [key, value] : assessment.values) values[key] = value;
  object["values"] = std::move(values);

  Json confidence = Json::object();
  confidence["resultScore"] = assessment.confidence.result_score;
  confidence["label"] = assessment.confidence.label;
  confidence["status"] = assessment.confidence.status;
  confidence["explanation"] = assessment.confidence.explanation;
  object["confidence"] = std::move(confidence);

  Json fields = Json::array();
  for (const auto& field : assessment.fields) fields.push_back(records::encode(field));
  object["fields"] = std::move(fields);

  Json auto_use = Json::object();
  auto_use["eligible"] = assessment.auto_use.eligible;
  // An absent reason is written as null, so the key is present in every result; the source hint
  // below does the same.
  auto_use["blockedReason"] =
      assessment.auto_use.blocked_reason ? Json(*assessment.auto_use.blocked_reason) : Json(nullptr);
  auto_use["used"] = assessment.auto_use.used;
  object["autoUse"] = std::move(auto_use);

  Json trace = Json::object();
  trace["evidenceKey"] = assessment.trace.evidence_key;
  trace["sourceHint"] = assessment.trace.source_hint ? Json(*assessment.trace.source_hint) : Json(nullptr);
  trace["sourceValues"] = json_list(assessment.trace.source_values);
  trace["scoreBreakdown"] = json_list(assessment.trace.score_breakdown);
  object["trace"] = std::move(trace);
  return object;
}

}  // namespace kerbonix::resolution
