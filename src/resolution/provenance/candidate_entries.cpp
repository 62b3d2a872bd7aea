/*
 * Builds JSON records that explain where field values come from. For each field, the current
 * listing value is looked up and matched against the ranked candidates; the first match, or the
 * best candidate when the field is empty, becomes the chosen one, and the whole list is written
 * beside it. The base builder ranks the candidates itself from a panel comparison, while the
 * resolution builder takes them ready ranked. Both pass through build_candidate_provenance_entry,
 * so their entries have the same shape. Candidate order carries meaning and must be best first.
 */
#include "resolution/provenance/candidate_entries.hpp"

#include <map>
#include <utility>

#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "records/text_helpers.hpp"
#include "resolution/scoring/field_candidates.hpp"
#include "resolution/scoring/field_values.hpp"

namespace kerbonix::resolution::provenance {
namespace {

// Serves both as the chosen source when no candidate matches and as the sign that nothing won.
constexpr std::string_view kManualSource = "manual";
constexpr std::string_view kManualReason = "Manual entry or no matching source";
constexpr std::string_view kItemSpecificsPrefix = "item_specifics.";

// Absent values are written as null, so the key is present in the object either way.
Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json count_or_null(const std::optional<std::uint64_t>& count) { return count ? Json(*count) : Json(nullptr); }

Json text_array(const std::vector<std::string>& texts) {
  Json array = Json::array();
  for (const auto& text : texts) array.push_back(text);
  return array;
}

// The item specific of that exact name, else the first whose name normalises
// to the same key.
std::string item_specific_value(const resolution::scoring::TextMap& specifics, std::string_view name) {
  if (auto it = specifics.find(std::string(name)); it != specifics.end()) return it->second;
  const std::string key = item_specifics::normalize_item_specific_key(name);
  // A name that normalises to nothing would otherwise match any other entry whose key is empty
  // too.
  if (key.empty()) return {};
  // The map is unordered; the smallest matching name keeps the choice stable.
  const std::pair<const std::string, std::string>* best = nullptr;
  for (const auto& entry : specifics) {
    if (item_specifics::normalize_item_specific_key(entry.first) != key) continue;
    if (best == nullptr || entry.first < best->first) best = &entry;
  }
  return best ? best->second : std::string();
}

}  // namespace

std::string listing_field_value(const ProvenanceListingRow& listing, const resolution::scoring::TextMap& item_specifics,
                                std::string_view field_path) {
  // Only the outer white space is forgiven; "title", "description" and the prefix must match in
  // exact case.
  const std::string_view path = trim_unicode_whitespace(field_path);
  if (path == "title") return listing.scoring.title;
  if (path == "description") return listing.description;
  if (!path.starts_with(kItemSpecificsPrefix)) return {};
  const std::string_view name = path.substr(kItemSpecificsPrefix.size());
  const std::string norm = item_specifics::normalize_item_specific_key(name);
  if (norm.empty() || item_specifics.empty()) return {};
  if (auto it = item_specifics.find(std::string(name)); it != item_specifics.end()) return it->second;
  // Covers maps whose keys are already normalised, before the slower scan over all entries.
  if (auto it = item_specifics.find(norm); it != item_specifics.end()) return it->second;
  // Last resort: normalises each stored name and takes the smallest that matches, so the result
  // does not depend on map order.
  return item_specific_value(item_specifics, name);
}

// The list takes precedence over the single reason, which is used only when the list is empty and
// the text is not blank. It is returned untrimmed.
std::vector<std::string> candidate_reason_list(const RankedFieldCandidate& candidate) {
  if (!candidate.reasons.empty()) return candidate.reasons;
  if (!trim_unicode_whitespace(candidate.reason).empty()) return {candidate.reason};
  return {};
}

std::vector<Json> build_candidate_provenance_objects(std::span<const RankedFieldCandidate> candidates,
                                                     std::string_view chosen_source, std::string_view chosen_value) {
  // With a manual choice or an empty chosen value no candidate may be marked as won, even if its
  // own source and value would compare equal.
  const bool anything_won = chosen_source != kManualSource && !chosen_value.empty();
  std::vector<Json> objects;
  objects.reserve(candidates.size());
  for (const auto& candidate : candidates) {
    Json object = Json::object();
    object["confidence_formula_json"] = candidate.confidence_formula.value_or(Json(nullptr));
    object["created_at"] = text_or_null(candidate.created_at);
    object["evidence_ref"] = text_or_null(candidate.evidence_ref);
    object["reasons"] = text_array(candidate_reason_list(candidate));
    object["result_id"] = text_or_null(candidate.result_id);
    resolution::scoring::set_clamped_score_field(object, candidate.score);
    object["source"] = candidate.source;
    object["source_result_count"] = count_or_null(candidate.source_result_count);
    object["support_count"] = count_or_null(candidate.support_count);
    object["value"] = candidate.value;
    // Source and value must both agree. Another source offering the same value is not marked, but
    // two candidates of the chosen source with equal normalised values both are.
    object["won"] = anything_won && candidate.source == chosen_source &&
                    compare_normalized_values(candidate.value, chosen_value);
    objects.push_back(std::move(object));
  }
  return objects;
}

Json build_candidate_provenance_entry(std::string_view current_value,
                                      std::span<const RankedFieldCandidate> candidates) {
  // Manual is the starting assumption; take() replaces it when a candidate is chosen.
  std::string chosen_source(kManualSource);
  std::vector<std::string> reasons;
  std::optional<std::string> evidence_ref;
  std::optional<Json> formula;
  std::string chosen_value;
  std::optional<double> score;

  // Copies everything from one candidate, so source, score, reasons and reference in the entry
  // belong together.
  auto take = [&](const RankedFieldCandidate& candidate) {
    chosen_source = candidate.source;
    score = candidate.score;
    reasons = candidate_reason_list(candidate);
    evidence_ref = candidate.evidence_ref;
    formula = candidate.confidence_formula;
    chosen_value = candidate.value;
  };

  if (!trim_unicode_whitespace(current_value).empty()) {
    // The first match wins, so when several sources offer the current value the best ranked one
    // gets the credit.
    for (const auto& candidate : candidates) {
      if (compare_normalized_values(candidate.value, current_value)) {
        take(candidate);
        break;
      }
    }
    // Reached with "manual" when nothing matched, and also when the matching candidate itself has
    // that source; its own reasons then stay in front of this one.
    if (chosen_source == kManualSource) reasons.emplace_back(kManualReason);
  } else if (!candidates.empty()) {
    // An empty field has no value to match, so the top candidate is shown as chosen. With no
    // candidates either, the entry stays manual and has no reasons.
    take(candidates.front());
  }

  Json entry = Json::object();
  Json objects = Json::array();
  // Runs after the choice is settled, because the won marks depend on the chosen source and value.
  for (auto& object : build_candidate_provenance_objects(candidates, chosen_source, chosen_value)) {
    objects.push_back(std::move(object));
  }
  entry["candidates"] = std::move(objects);
  entry["chosen"] = chosen_source;
  entry["confidence_formula_json"] = formula.value_or(Json(nullptr));
  entry["evidence_ref"] = text_or_null(evidence_ref);
  entry["reasons"] = text_array(reasons);
  resolution::scoring::set_clamped_score_field(entry, score);
  return entry;
}

Json build_base_field_provenance(const ProvenanceListingRow& listing, const resolution::scoring::ResolverTuning& tuning,
                                 const resolution::scoring::SourcePanelComparison& comparison) {
  Json provenance = Json::object();
  for (const auto& [key, name] : resolution::scoring::collect_scoring_field_keys(comparison)) {
    std::string current;
    if (name == "title") {
      current = listing.scoring.title;
    } else if (name == "description") {
      current = listing.description;
    } else {
      // Any name other than the two listing columns is taken as an item specific; a missing one
      // gives an empty text, and the entry then shows the best candidate.
      current = item_specific_value(comparison.listing_item_specifics, name);
    }
    const auto candidates = resolution::scoring::field_value_candidates_for_key(comparison, name, tuning);
    // The ranking must come before the entry is built, which relies on the order and does not
    // sort.
    const auto ranked = rank_field_candidates(comparison, name, candidates, tuning, true, false);
    provenance[name] = build_candidate_provenance_entry(current, ranked);
  }
  return provenance;
}

Json build_resolution_field_provenance(std::span<const ResolvedFieldView> fields,
                                       const ProvenanceListingRow& listing) {
  // Parsed once for all fields, as each lookup below reads the same map.
  const resolution::scoring::TextMap specifics = records::parse_json_object_text_values(listing.scoring.item_specifics_json);
  // Starts as an object, so an empty field list gives {} and not null.
  Json provenance = Json::object();
  for (const auto& field : fields) {
    const std::string current = listing_field_value(listing, specifics, field.path);
    // The key and path are views owned by the caller; the key is copied here, so the result does
    // not refer back to them.
    provenance[std::string(field.key)] = build_candidate_provenance_entry(current, field.candidates);
  }
  return provenance;
}

}  // namespace kerbonix::resolution::provenance
