/*
 * Checks proposed field changes against stored evidence before they are written, so that a source
 * is credited only with a value it really offered. verify_listing_field_changes loads the
 * evidence, category aspects and stored category suggestion of a listing and hands them to
 * verify_field_changes. That first plans the eBay system category and condition changes as one
 * group, then decides each change in turn. A confirmed change is rewritten from its evidence, an
 * unconfirmed user change becomes a manual edit, and other unconfirmed source changes are dropped.
 * The plan refers to changes by position, so the batch must not be reordered in between.
 */
#include "resolution/provenance/change_verification.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/utf8_text.hpp"
#include "db/sqlite.hpp"
#include "ebay/api/category_inference_records.hpp"
#include "resolution/provenance/evidence_loading.hpp"
#include "services/not_found.hpp"
#include "settings/source_auto_use.hpp"
#include "records/decode.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::resolution::provenance {

namespace {

using listings::ApplyFieldChange;
using listings::FieldDecisionCandidateInput;

// A reference is this prefix followed by one of the two endings below, as in
// "ebay_category_suggestion.inference" or "ebay_category_suggestion.contender.123".
constexpr std::string_view kSuggestionRefPrefix = "ebay_category_suggestion";
constexpr std::string_view kInferenceSuffix = ".inference";
constexpr std::string_view kContenderInfix = ".contender.";
constexpr std::string_view kSuggestionVerifiedReason = "ebay_category_suggestion_verified";
constexpr std::string_view kSourceEvidenceVerifiedReason = "source_evidence_verified";
constexpr std::string_view kManualUserEditReason = "manual_user_edit";
constexpr std::string_view kTraceCandidateReason = "user_selected_trace_candidate";
constexpr std::string_view kUserOverrideKind = "user_override";
constexpr std::string_view kConditionIdKey = "ebay_condition_id";
constexpr std::string_view kConditionDescriptorsKey = "ebay_condition_descriptors_json";

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

std::string trimmed(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

bool is_category_path(std::string_view path) {
  return path == "category_id" || path == "category_name" || path == "category_path";
}

// Everything but what the category plan keeps: every eBay system category and
// condition change of the batch goes.
CategorySuggestionChangePlan remove_all(const std::vector<std::size_t>& categories,
                                        const std::vector<std::size_t>& conditions) {
  // A fresh plan without verified or unchanged entries, so calling this halfway through also
  // discards changes that had already been verified.
  CategorySuggestionChangePlan plan;
  plan.removed.insert(categories.begin(), categories.end());
  plan.removed.insert(conditions.begin(), conditions.end());
  return plan;
}

// The category id a system category change points at through its reference.
std::optional<std::string> referenced_category_id(std::string_view evidence_ref, const std::string& chosen_id) {
  const std::string_view ref = trim_unicode_whitespace(evidence_ref);
  if (!ref.starts_with(kSuggestionRefPrefix)) return std::nullopt;
  const std::string_view rest = ref.substr(kSuggestionRefPrefix.size());
  // The inference form names no id of its own and stands for whichever category the suggestion
  // chose.
  if (rest == kInferenceSuffix) return chosen_id;
  // For "ebay_category_suggestion.contender.123" the rest is ".contender.123" and the id "123". A
  // blank id, the bare prefix or another ending gives no id, which the caller treats as a failure.
  if (rest.starts_with(kContenderInfix)) {
    std::string id = trimmed(rest.substr(kContenderInfix.size()));
    if (!id.empty()) return id;
  }
  return std::nullopt;
}

// A condition change that clears the condition: no text, id "0", no descriptors.
bool clears_condition(const ApplyFieldChange& change) {
  if (trim_unicode_whitespace(change.field_path) != "condition") return false;
  if (!trim_unicode_whitespace(change.value).empty()) return false;
  // Exactly two related values, so a change that carries anything beyond the id and the
  // descriptors does not pass as a clearing.
  if (!change.related_values || change.related_values->size() != 2) return false;
  const auto& related = *change.related_values;
  const auto id = related.find(std::string(kConditionIdKey));
  const auto descriptors = related.find(std::string(kConditionDescriptorsKey));
  if (id == related.end() || descriptors == related.end()) return false;
  if (trim_unicode_whitespace(id->second) != "0") return false;
  auto parsed = records::parse_json_text(descriptors->second);
  // "{}" passes; "[]", "null", a filled object and text that does not parse do not.
  return parsed && parsed->is_object() && parsed->empty();
}

}  // namespace

// The actor is compared without trimming, case aside. The source goes through its family key, so
// the test is on the family and not on the raw source text.
bool is_ebay_system_change(const ApplyFieldChange& change) {
  return same_ignoring_ascii_case(change.actor, "system") &&
         sources::pipeline::source_family_key(change.source) == "ebay";
}

// Returns positions in ascending order, not copies, because the plan has to point back into the
// same batch.
std::vector<std::size_t> collect_ebay_category_change_indices(std::span<const ApplyFieldChange> changes) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (is_ebay_system_change(changes[i]) && is_category_path(trim_unicode_whitespace(changes[i].field_path))) {
      out.push_back(i);
    }
  }
  return out;
}

std::vector<std::size_t> collect_ebay_condition_change_indices(std::span<const ApplyFieldChange> changes) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (is_ebay_system_change(changes[i]) && trim_unicode_whitespace(changes[i].field_path) == "condition") {
      out.push_back(i);
    }
  }
  return out;
}

// Works on an all-or-nothing basis: category id, name and path describe one category, and a
// condition clearing belongs to that switch, so one failed check removes the whole group. Changes
// outside the group are not mentioned in the plan.
CategorySuggestionChangePlan plan_category_suggestion_changes(const std::optional<std::string>& stored_suggestion,
                                                              std::span<const ApplyFieldChange> changes) {
  const std::vector<std::size_t> categories = collect_ebay_category_change_indices(changes);
  const std::vector<std::size_t> conditions = collect_ebay_condition_change_indices(changes);

  // One category change that cites the suggestion is enough to bring the whole group under these
  // rules.
  const bool planned = std::ranges::any_of(categories, [&](std::size_t i) {
    return changes[i].evidence_ref &&
           trim_unicode_whitespace(*changes[i].evidence_ref).starts_with(kSuggestionRefPrefix);
  });
  // An empty plan leaves these changes to the ordinary evidence lookup in verify_field_changes.
  if (!planned) return {};
  const bool names_id = std::ranges::any_of(
      categories, [&](std::size_t i) { return trim_unicode_whitespace(changes[i].field_path) == "category_id"; });
  // A new name or path without the id could leave the listing with a mixed category, and without a
  // stored suggestion there is nothing to compare with.
  if (!names_id || !stored_suggestion) return remove_all(categories, conditions);

  auto parsed = ebay::api::parse_stored_ebay_category_suggestion(*stored_suggestion);
  if (!parsed) return remove_all(categories, conditions);
  const ebay::api::StoredEbayCategorySuggestion& suggestion = *parsed;
  // Only a committed suggestion speaks for the category; the words are
  // compared as stored, case aside.
  if (!suggestion.outcome || !same_ignoring_ascii_case(*suggestion.outcome, "committed") || !suggestion.status ||
      !same_ignoring_ascii_case(*suggestion.status, "ok")) {
    return remove_all(categories, conditions);
  }

  std::string chosen_id;
  // The selected contender takes precedence over the suggestion's own category. If it is present
  // but blank, there is no fallback and the group is removed.
  if (suggestion.selected_contender_id) {
    chosen_id = trimmed(*suggestion.selected_contender_id);
  } else if (suggestion.category_id) {
    chosen_id = trimmed(*suggestion.category_id);
  }
  if (chosen_id.empty()) return remove_all(categories, conditions);

  // Points into parsed, which lives to the end of the function. It may stay null, and the
  // suggestion's own fields are then used.
  const ebay::api::StoredEbayCategoryContender* contender = nullptr;
  for (const auto& entry : suggestion.contenders) {
    if (trim_unicode_whitespace(entry.category_id) == chosen_id) {
      contender = &entry;
      break;
    }
  }

  std::optional<double> score = contender && contender->score ? contender->score : suggestion.confidence;
  // NaN and infinity are turned into no score; a score of zero is kept.
  if (score && !std::isfinite(*score)) score.reset();

  // Reasons come from the most specific place that has some: the contender, then the explanation,
  // then a fixed marker, so the list is never empty.
  std::vector<std::string> reasons;
  if (contender && !contender->reasons.empty()) {
    reasons = contender->reasons;
  } else if (suggestion.explain && !suggestion.explain->reasons.empty()) {
    reasons = suggestion.explain->reasons;
  } else {
    reasons = {std::string(kSuggestionVerifiedReason)};
  }

  CategorySuggestionChangePlan plan;
  for (std::size_t position : categories) {
    const ApplyFieldChange& change = changes[position];
    // A category change without a reference fails the group, even if its neighbours have valid
    // ones.
    if (!change.evidence_ref) return remove_all(categories, conditions);
    const auto referenced = referenced_category_id(*change.evidence_ref, chosen_id);
    // A well-formed reference to another contender fails too: with "123" chosen, ".contender.456"
    // removes the group.
    if (!referenced || *referenced != chosen_id) return remove_all(categories, conditions);

    const std::string_view path = trim_unicode_whitespace(change.field_path);
    std::optional<std::string> expected;
    if (path == "category_id") {
      // The id comes from the contender alone when there is one, while name and path fall back to
      // the suggestion if the contender lacks them.
      expected = contender ? std::optional<std::string>(contender->category_id) : suggestion.category_id;
    } else if (path == "category_name") {
      expected = contender && contender->name ? contender->name : suggestion.category_name;
    } else {
      expected = contender && contender->path ? contender->path : suggestion.category_path;
    }
    // Outer white space is ignored, but case counts; a missing expected value is a mismatch.
    if (!expected || trim_unicode_whitespace(*expected) != trim_unicode_whitespace(change.value)) {
      return remove_all(categories, conditions);
    }

    VerifiedSourceEvidence evidence;
    evidence.score = score;
    // The suggestion counts as a single result that supports its own value once.
    evidence.support_count = 1;
    evidence.source_result_count = 1;
    evidence.source = "ebay";
    evidence.value = trimmed(*expected);
    evidence.reasons = reasons;
    evidence.evidence_ref = *change.evidence_ref;
    evidence.result_id = chosen_id;
    plan.verified.emplace(position, std::move(evidence));
  }

  for (std::size_t position : conditions) {
    // Checked after the categories, yet a condition change that sets something still undoes their
    // verification.
    if (!clears_condition(changes[position])) return remove_all(categories, conditions);
  }
  // Verified and unchanged positions are listed in removed as well. This works because
  // verify_field_changes looks at removed last; moving that test forward would drop the confirmed
  // changes.
  plan.unchanged.insert(conditions.begin(), conditions.end());
  plan.removed.insert(categories.begin(), categories.end());
  plan.removed.insert(conditions.begin(), conditions.end());
  return plan;
}

// Takes source, value, score and reference from the evidence, not from the request, and keeps the
// other members of the change unless they are reset below.
ApplyFieldChange apply_verified_evidence_to_change(ApplyFieldChange change, const VerifiedSourceEvidence& evidence) {
  std::vector<std::string> reasons = evidence.reasons;
  if (same_ignoring_ascii_case(change.actor, "user")) {
    // The user's own reasons for taking the value over stay with it.
    for (const auto& reason : change.reasons) {
      // Folding serves the prefix test only; the reason is added in its original spelling, and not
      // twice if the evidence already has exactly that text.
      const std::string folded = ascii_lower(trim_unicode_whitespace(reason));
      if (!folded.starts_with("user_") && !folded.starts_with("manual_")) continue;
      if (std::ranges::find(reasons, reason) == reasons.end()) reasons.push_back(reason);
    }
  }
  if (reasons.empty()) reasons.emplace_back(kSourceEvidenceVerifiedReason);

  change.source = evidence.source;
  change.value = evidence.value;
  change.score = evidence.score;
  change.reasons = reasons;
  change.evidence_ref = evidence.evidence_ref;
  // Anchors and decision chain came with the request and were not checked against this evidence,
  // so they are not carried over.
  change.evidence_anchors.reset();
  change.decision_chain.reset();
  // The formula is rebuilt with the taxonomy transformation as its one key, or cleared when there
  // was none.
  if (evidence.taxonomy_transformation) {
    change.confidence_formula_json = Json::object({{"taxonomy_transformation", *evidence.taxonomy_transformation}});
  } else {
    change.confidence_formula_json.reset();
  }

  FieldDecisionCandidateInput candidate;
  candidate.source = evidence.source;
  candidate.value = evidence.value;
  candidate.score = evidence.score;
  // The strength is the one figure taken from the change, as the evidence is not asked for it
  // here.
  candidate.evidence_strength = change.evidence_strength;
  // Moved only now, after change.reasons received its copy.
  candidate.reasons = std::move(reasons);
  candidate.evidence_ref = evidence.evidence_ref;
  candidate.won = true;
  candidate.support_count = evidence.support_count;
  candidate.source_result_count = evidence.source_result_count;
  candidate.result_id = evidence.result_id;
  // Replaces whatever candidates the request listed with the one that was confirmed.
  change.candidates = std::vector<FieldDecisionCandidateInput>{std::move(candidate)};
  return change;
}

// Keeps the user's value and reasons but strips the source's backing from them: score, strength,
// reference, anchors, formula, candidates and chain.
ApplyFieldChange mark_manual_user_edit(ApplyFieldChange change) {
  change.source = "manual";
  change.score.reset();
  change.evidence_strength.reset();
  change.evidence_ref.reset();
  change.evidence_anchors.reset();
  change.confidence_formula_json.reset();
  change.candidates.reset();
  change.decision_chain.reset();
  // A decision kind that is already given stays; only a missing or blank one becomes
  // "user_override".
  if (!change.decision_kind || trim_unicode_whitespace(*change.decision_kind).empty()) {
    change.decision_kind = std::string(kUserOverrideKind);
  }
  // Either marker already explains the edit, so the manual one is added only when both are absent.
  // Case and outer white space do not matter here.
  const bool marked = std::ranges::any_of(change.reasons, [](const std::string& reason) {
    const std::string folded = ascii_lower(trim_unicode_whitespace(reason));
    return folded == kTraceCandidateReason || folded == kManualUserEditReason;
  });
  if (!marked) change.reasons.emplace_back(kManualUserEditReason);
  return change;
}

// The result keeps the input order but may be shorter, even empty, so positions in it do not match
// those in the request.
std::vector<ApplyFieldChange> verify_field_changes(std::vector<ApplyFieldChange> changes,
                                                   std::span<const resolution::scoring::SourceEvidenceEntry> evidence,
                                                   const item_specifics::CategoryAspectIndex& aspects,
                                                   const std::optional<std::string>& stored_suggestion) {
  // Must run before the loop, which moves changes out of the vector the plan reads.
  const CategorySuggestionChangePlan plan = plan_category_suggestion_changes(stored_suggestion, changes);
  std::vector<ApplyFieldChange> out;
  out.reserve(changes.size());
  for (std::size_t position = 0; position < changes.size(); ++position) {
    ApplyFieldChange& change = changes[position];
    // A source outside the source families, such as a manual one, claims no evidence, so the
    // change passes as it is.
    if (!sources::pipeline::is_source_family_key(change.source)) {
      out.push_back(std::move(change));
      continue;
    }
    // The order of these three tests matters, because a position can be in removed and also in
    // verified or unchanged.
    if (auto verified = plan.verified.find(position); verified != plan.verified.end()) {
      out.push_back(apply_verified_evidence_to_change(std::move(change), verified->second));
      continue;
    }
    if (plan.unchanged.contains(position)) {
      out.push_back(std::move(change));
      continue;
    }
    if (plan.removed.contains(position)) continue;
    // A view into the change, so it must not be used once the change has been moved away.
    const std::optional<std::string_view> ref =
        change.evidence_ref ? std::optional<std::string_view>(*change.evidence_ref) : std::nullopt;
    // The reference is passed on as an optional hint of its own, so a change without one can still
    // be looked up by field, source and value.
    if (auto found = resolution::provenance::find_source_value_evidence(evidence, aspects, change.field_path, change.source,
                                                                  change.value, ref)) {
      out.push_back(apply_verified_evidence_to_change(std::move(change), *found));
      continue;
    }
    // A user's choice is kept without evidence, but under "manual" and no longer under the source
    // it named.
    if (same_ignoring_ascii_case(change.actor, "user")) out.push_back(mark_manual_user_edit(std::move(change)));
    // Anything else no evidence confirms is not written.
  }
  return out;
}

// Any failed load ends the call with its error before a change is judged. An empty list, by
// contrast, is a valid result.
Result<std::vector<listings::ApplyFieldChange>> verify_listing_field_changes(db::Pool& pool, std::string_view listing_id,
                                                                           std::vector<listings::ApplyFieldChange> changes) {
  const auto thresholds = TRY(settings::load_source_auto_use_thresholds(pool, listing_id));
  ListingSourceEvidence evidence =
      TRY(load_listing_source_evidence(pool, listing_id, {}, thresholds));
  // Acquired after the two loads that are given the pool, so this function holds no connection of
  // its own while they run.
  auto conn = TRY(pool.acquire());
  const auto row = TRY(conn->query_one("SELECT * FROM listings WHERE id = ?1", listing_id));
  if (!row) return fail(ErrorKind::not_found, std::string(services::kListingNotFound));
  // The category and site stored on the listing select the aspects, not a category the batch may
  // be about to set.
  const item_specifics::CategoryListingKey category{.category_id = TRY(row->nullable_text("category_id")),
                                                    .ebay_site_id = row->get_int("ebay_site_id"),
                                                    .ebay_marketplace_id = row->get_text("ebay_marketplace_id")};
  const item_specifics::CategoryAspectIndex aspects =
      TRY(item_specifics::load_cached_category_aspect_index(*conn, category));
  // May be empty; a batch that cites the suggestion then loses its eBay system category and
  // condition changes.
  const std::optional<std::string> suggestion = TRY(row->nullable_text("ebay_category_suggestion_json"));
  return verify_field_changes(std::move(changes), evidence.entries, aspects, suggestion);
}

}  // namespace kerbonix::resolution::provenance
