/*
 * Checks recorded field decisions against source evidence and merges decisions into a listing's
 * provenance object. Reconciling takes one decision and returns it rewritten from the matching
 * evidence, turned into a manual edit, unchanged, or not at all. Building walks a list of
 * decisions in order, finds or creates the entry for each field and makes the decision's candidate
 * the winner there. The two passes share only the decision row, and neither reads or writes
 * storage.
 */
#include "resolution/provenance/decision_entries.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "core/utf8_text.hpp"
#include "resolution/provenance/evidence_lookup.hpp"
#include "resolution/provenance/ranking.hpp"
#include "resolution/scoring/field_values.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::resolution::provenance {
namespace {

// Only `text` is normalized, so `expected` must be given trimmed and in lower case: " User "
// equals "user", but nothing equals "User".
bool trimmed_equals_ignoring_case(std::string_view text, std::string_view expected) {
  return ascii_lower(trim_unicode_whitespace(text)) == expected;
}

bool is_user(const FieldDecisionRow& decision) { return trimmed_equals_ignoring_case(decision.actor, "user"); }

// All five conditions must hold. A missing decision kind counts as empty text and so fails the
// test, while a value of only whitespace counts as cleared.
bool is_auto_fill_system_clear(const FieldDecisionRow& decision) {
  return trimmed_equals_ignoring_case(decision.source, "auto_fill") &&
         trimmed_equals_ignoring_case(decision.action, "cleared") &&
         trimmed_equals_ignoring_case(decision.actor, "system") &&
         trimmed_equals_ignoring_case(decision.decision_kind.value_or(std::string()), "system_clear") &&
         trim_unicode_whitespace(decision.value).empty();
}

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json text_array(const std::vector<std::string>& texts) {
  Json array = Json::array();
  for (const auto& text : texts) array.push_back(text);
  return array;
}

// Leaves out the `won` flag, which `apply_decision` sets.
Json decision_candidate(const FieldDecisionRow& decision) {
  Json candidate = Json::object();
  candidate["evidence_ref"] = text_or_null(decision.evidence_ref);
  candidate["reasons"] = text_array(decision.reasons);
  resolution::scoring::set_clamped_score_field(candidate, decision.score);
  candidate["source"] = decision.source;
  candidate["value"] = decision.value;
  return candidate;
}

// Starts an entry with the decision as its one candidate. `apply_decision` runs on it next and
// settles which candidate won.
Json new_decision_provenance_entry(const FieldDecisionRow& decision) {
  Json entry = Json::object();
  entry["action"] = decision.action;
  entry["actor"] = decision.actor;
  Json candidates = Json::array();
  candidates.push_back(decision_candidate(decision));
  entry["candidates"] = std::move(candidates);
  entry["chosen"] = decision.source;
  entry["decision_kind"] = text_or_null(decision.decision_kind);
  entry["evidence_ref"] = text_or_null(decision.evidence_ref);
  entry["reasons"] = text_array(decision.reasons);
  resolution::scoring::set_clamped_score_field(entry, decision.score);
  entry["workflow_owner"] = text_or_null(decision.workflow_owner);
  return entry;
}

void apply_decision(Json& entry, const FieldDecisionRow& decision) {
  entry["chosen"] = decision.source;
  resolution::scoring::set_clamped_score_field(entry, decision.score);
  entry["reasons"] = text_array(decision.reasons);
  entry["action"] = decision.action;
  entry["actor"] = decision.actor;
  entry["decision_kind"] = text_or_null(decision.decision_kind);
  entry["workflow_owner"] = text_or_null(decision.workflow_owner);
  // An older reference in the entry survives a decision that has none, whereas decision kind and
  // workflow owner are overwritten with null.
  if (decision.evidence_ref) entry["evidence_ref"] = *decision.evidence_ref;

  Json won = decision_candidate(decision);
  won["won"] = true;
  if (!entry.contains("candidates")) entry["candidates"] = Json::array();
  Json& candidates = entry["candidates"];
  // Anything but an array is discarded and replaced by the winner alone.
  if (!candidates.is_array()) {
    candidates = Json::array();
    candidates.push_back(std::move(won));
    return;
  }
  // Clearing every flag first leaves one winner at the end, whichever candidate is marked below.
  for (Json& candidate : candidates) {
    if (candidate.is_object()) candidate["won"] = false;
  }
  for (Json& candidate : candidates) {
    if (!candidate.is_object()) continue;
    const auto source = candidate.find("source");
    const auto value = candidate.find("value");
    // The source must match exactly, case included; the value below is compared in normalized
    // form.
    if (source == candidate.end() || !source->is_string() || source->get_ref<const std::string&>() != decision.source) {
      continue;
    }
    if (value == candidate.end() || !value->is_string() ||
        !compare_normalized_values(value->get_ref<const std::string&>(), decision.value)) {
      continue;
    }
    // The matching candidate is updated in place, so its other members survive. The return then
    // stops at the first match, and later duplicates stay marked as not won.
    resolution::scoring::set_clamped_score_field(candidate, decision.score);
    candidate["value"] = decision.value;
    candidate["reasons"] = text_array(decision.reasons);
    if (decision.evidence_ref) candidate["evidence_ref"] = *decision.evidence_ref;
    candidate["won"] = true;
    return;
  }
  // No candidate had this source and value, so the decision joins the list as a new one and the
  // earlier candidates remain as losers.
  candidates.push_back(std::move(won));
}

}  // namespace

// None means the decision is to be dropped, which happens only to an unconfirmed one from a source
// family that was not made by the user.
std::optional<FieldDecisionRow> reconcile_decision_with_source_evidence(
    FieldDecisionRow decision, std::span<const resolution::scoring::SourceEvidenceEntry> evidence,
    const resolution::scoring::CategoryAspectIndex& aspects) {
  if (!sources::pipeline::is_source_family_key(decision.source)) return decision;
  // A view into the decision's own text, so the decision must not be changed until the lookup is
  // done.
  std::optional<std::string_view> ref;
  if (decision.evidence_ref) ref = *decision.evidence_ref;
  std::optional<SourceValueEvidence> match =
      find_source_value_evidence(evidence, aspects, decision.field_path, decision.source, decision.value, ref);
  if (match) {
    std::vector<std::string> reasons = std::move(match->reasons);
    // The evidence's reasons replace the recorded ones, except that a user's own marks are carried
    // over. With evidence reasons {"title_match"} and recorded {"user_selected_trace_candidate",
    // "brand_match"}, the outcome is {"title_match", "user_selected_trace_candidate"}. The prefix
    // test ignores case and outer whitespace; the duplicate test compares exact text.
    if (is_user(decision)) {
      for (const auto& reason : decision.reasons) {
        const std::string lowered = ascii_lower(trim_unicode_whitespace(reason));
        if (!lowered.starts_with("user_") && !lowered.starts_with("manual_")) continue;
        if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) reasons.push_back(reason);
      }
    }
    // Keeps a confirmed decision from ending up without a reason.
    if (reasons.empty()) reasons.emplace_back("source_evidence_verified");
    decision.score = match->score;
    decision.source = std::move(match->source);
    decision.value = std::move(match->value);
    decision.evidence_ref = std::move(match->evidence_ref);
    decision.reasons = std::move(reasons);
    return decision;
  }
  if (!is_user(decision)) return std::nullopt;
  // Either mark already tells that the user chose the value, so a second one is not added.
  const bool already_marked = std::any_of(decision.reasons.begin(), decision.reasons.end(), [](const auto& reason) {
    const std::string lowered = ascii_lower(trim_unicode_whitespace(reason));
    return lowered == "manual_user_edit" || lowered == "user_selected_trace_candidate";
  });
  if (!already_marked) decision.reasons.emplace_back("manual_user_edit");
  // Source, score and reference are changed together so that the row no longer claims evidence.
  // The value stays as the user left it, and a decision kind that is not blank is kept.
  decision.source = "manual";
  decision.score.reset();
  decision.evidence_ref.reset();
  if (!decision.decision_kind || trim_unicode_whitespace(*decision.decision_kind).empty()) {
    decision.decision_kind = "user_override";
  }
  return decision;
}

// Order matters, since the last decision for a field wins. "Red" from one source followed by
// "Blue" from another leaves both as candidates, with only "Blue" marked as won.
Json build_decision_provenance_entry(Json provenance, std::span<const FieldDecisionRow> decisions) {
  if (!provenance.is_object()) return provenance;
  for (const auto& decision : decisions) {
    // Such a clear leaves the field's entry as it was and does not create one.
    if (is_auto_fill_system_clear(decision)) continue;
    const std::string key = decision_provenance_key(decision.field_path);
    if (!provenance.contains(key)) provenance[key] = new_decision_provenance_entry(decision);
    Json& entry = provenance[key];
    // An existing entry that is not an object is left untouched.
    if (!entry.is_object()) continue;
    apply_decision(entry, decision);
  }
  return provenance;
}

}  // namespace kerbonix::resolution::provenance
