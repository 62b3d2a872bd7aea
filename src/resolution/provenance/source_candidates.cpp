/*
 * Merges the values found in source evidence into a listing's provenance object as candidates.
 * Each evidence field is mapped to a key and a value, by way of the category aspects where one can
 * be derived, and fields that are not listing content are dropped. Generated candidates of the
 * same source family are then removed from the matching entries, and the new candidate is appended
 * unless one with the same identity is there. Merging adds candidates but leaves an existing
 * entry's `chosen` alone.
 */
#include "resolution/provenance/source_candidates.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "records/text_helpers.hpp"
#include "resolution/scoring/field_keys.hpp"
#include "resolution/scoring/field_values.hpp"
#include "resolution/scoring/rules.hpp"
#include "resolution/scoring/taxonomy_transforms.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::resolution::provenance {
namespace {

constexpr std::string_view kTaxonomyReason = "Taxonomy-validated value transformation";

// One namespace prefix dropped, the rest normalised as an item-specific key.
std::string field_key_of(std::string_view path) {
  std::string_view rest = trim_unicode_whitespace(path);
  for (std::string_view prefix : {"item_specifics.", "product_details.", "item:"}) {
    if (rest.starts_with(prefix)) {
      rest.remove_prefix(prefix.size());
      // Stops after one prefix, so "item_specifics.item:Color" goes on as "item:Color", not
      // "Color".
      break;
    }
  }
  return item_specifics::normalize_item_specific_key(rest);
}

// A field is left out if it is on any of three rule lists: excluded fields, metadata-only roles or
// the item-specific fill denylist. Both sides of the first comparison are normalised, so spelling
// differences don't let a field through.
bool never_listing_content(std::string_view field_path) {
  const auto& scoring = resolution::scoring::load_resolver_rules().source_result_scoring;
  const std::string normalized = resolution::scoring::normalize_field_key(field_path);
  for (const auto& excluded : scoring.excluded_fields) {
    if (resolution::scoring::normalize_field_key(excluded) == normalized) return true;
  }
  return resolution::scoring::field_key_list_contains(scoring.roles.metadata_only, field_path) ||
         resolution::scoring::field_key_list_contains(scoring.item_specific_fill_denylist, field_path);
}

std::vector<std::string> keys_matching(const Json& provenance, std::string_view field_key) {
  // Byte order of the names, whatever order the object holds them in.
  std::vector<std::string> keys;
  // Several members can match one key when they differ only in spelling; the loop collects them
  // all, until the cursor finds no more.
  item_specifics::JsonKeyCursor cursor(provenance);
  while (auto key = item_specifics::find_name_matching_normalized(cursor, field_key)) keys.push_back(std::move(*key));
  return keys;
}

void remove_generated_source_candidates(Json& candidates, std::string_view evidence_source) {
  // Builds a new array instead of erasing during the loop; the candidates that stay keep their
  // order.
  Json kept = Json::array();
  for (auto& candidate : candidates) {
    if (!is_generated_source_candidate(candidate, evidence_source)) kept.push_back(std::move(candidate));
  }
  candidates = std::move(kept);
}

// The view points into the JSON string itself, so it is valid only while that member is neither
// changed nor removed. A non-object, a missing member and a non-string all give none.
std::optional<std::string_view> text_member(const Json& object, std::string_view name) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return std::string_view(it->get_ref<const std::string&>());
}

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json count_or_null(const std::optional<std::uint64_t>& count) { return count ? Json(*count) : Json(nullptr); }

}  // namespace

// Two candidates with equal keys count as the same one. Case and runs of whitespace in the value
// don't matter, so "Dark  Red" and "dark red" agree. The zero bytes keep the parts apart: without
// them "ab" plus "c" would equal "a" plus "bc". A missing reference gives the same key as a blank
// one.
std::string provenance_candidate_identity_key(std::string_view source, std::string_view value,
                                              std::optional<std::string_view> evidence_ref) {
  std::string key = sources::pipeline::source_family_key(source);
  key.push_back('\0');
  key += records::compact_alphanumeric(unicode_lowercase(records::collapse_whitespace(value)));
  key.push_back('\0');
  if (evidence_ref) key += ascii_lower(trim_unicode_whitespace(*evidence_ref));
  return key;
}

bool is_generated_source_candidate(const Json& candidate, std::string_view evidence_source) {
  const std::string_view source = text_member(candidate, "source").value_or(std::string_view());
  // Compares families, not source texts, so a candidate from another source of the same family can
  // qualify too.
  if (sources::pipeline::source_family_key(source) != sources::pipeline::source_family_key(evidence_source)) return false;
  const auto ref = text_member(candidate, "evidence_ref");
  // Without a reference nothing marks the candidate as generated, so it is kept.
  if (!ref) return false;
  if (ref->find(".consensus.") != std::string_view::npos) return true;
  const std::string lowered = ascii_lower(trim_unicode_whitespace(*ref));
  return lowered.find(".summary.fields") != std::string::npos || lowered.find(".results.fields.") != std::string::npos;
}

Json build_source_provenance_candidates(Json provenance, std::span<const resolution::scoring::SourceEvidenceEntry> evidence,
                                        const resolution::scoring::CategoryAspectIndex& aspects) {
  // `provenance` is the function's own copy, so it is edited in place below and handed back; a
  // non-object or empty evidence returns it as it came.
  if (!provenance.is_object() || evidence.empty()) return provenance;
  for (const auto& entry : evidence) {
    for (const auto& [field_path, raw_value] : entry.fields) {
      std::string field_key;
      std::string value;
      std::optional<Json> transformation;
      // A derived aspect replaces both key and value, and its transformation is kept for the
      // candidate; otherwise the field's own path and trimmed text are used.
      if (auto derived = resolution::scoring::derive_category_aspect_value(aspects, field_path, raw_value)) {
        field_key = field_key_of(derived->aspect_name);
        value = std::move(derived->value);
        transformation = std::move(derived->transformation);
      } else {
        field_key = field_key_of(field_path);
        value = std::string(trim_unicode_whitespace(raw_value));
      }
      if (field_key.empty() || value.empty()) continue;
      // Title and description are let through whatever the rule lists say. The lists are asked
      // about the original path, not the derived key.
      if (field_key != "title" && field_key != "description" && never_listing_content(field_path)) continue;

      const std::vector<std::string> existing = keys_matching(provenance, field_key);
      std::string entry_key;
      if (!existing.empty()) {
        // Reusing a name already present avoids a second entry for the same field. The first in
        // byte order wins: if "Brand" and "brand" both match, "Brand" is used.
        entry_key = existing.front();
      } else if (auto aspect = resolution::scoring::category_aspect_name_for(aspects, field_key)) {
        entry_key = *aspect;
      } else {
        entry_key = field_key;
      }

      // A copy, because the entry's reasons serve all its fields and the taxonomy reason belongs
      // only to a transformed value.
      std::vector<std::string> reasons = entry.reasons;
      if (transformation) reasons.emplace_back(kTaxonomyReason);

      // Clears each matching spelling, not just the chosen one, so outdated generated candidates
      // don't linger under another name.
      for (const auto& key : existing) {
        Json& other = provenance[key];
        if (!other.is_object()) continue;
        auto candidates = other.find("candidates");
        if (candidates != other.end() && candidates->is_array()) {
          remove_generated_source_candidates(*candidates, entry.source);
        }
      }

      if (!provenance.contains(entry_key)) {
        Json fresh = Json::object();
        fresh["candidates"] = Json::array();
        // Null because adding evidence makes no choice; a new entry starts undecided.
        fresh["chosen"] = nullptr;
        fresh["evidence_ref"] = nullptr;
        fresh["reasons"] = Json::array();
        provenance[entry_key] = std::move(fresh);
      }
      Json& target = provenance[entry_key];
      // An entry that is not an object is left untouched, and the value is not added.
      if (!target.is_object()) continue;
      // Indexing creates a null member when there is none; the next line turns that, or anything
      // else that is not an array, into an empty array.
      Json& candidates = target["candidates"];
      if (!candidates.is_array()) candidates = Json::array();
      // Changes nothing when the key came from `existing`; it matters for an aspect name already
      // present that the normalised search did not match.
      remove_generated_source_candidates(candidates, entry.source);

      std::optional<std::string_view> ref;
      if (entry.evidence_ref) ref = *entry.evidence_ref;
      const std::string identity = provenance_candidate_identity_key(entry.source, value, ref);
      bool seen = false;
      for (const auto& candidate : candidates) {
        // A missing source or value counts as empty text here, so incomplete stored candidates can
        // still be compared.
        const std::string other = provenance_candidate_identity_key(
            text_member(candidate, "source").value_or(std::string_view()),
            text_member(candidate, "value").value_or(std::string_view()), text_member(candidate, "evidence_ref"));
        if (other == identity) {
          seen = true;
          break;
        }
      }
      // The candidate already stored stays as it is; its score, reasons and counts are not updated
      // from this evidence.
      if (seen) continue;

      Json candidate = Json::object();
      // Absent texts and counts are written as null, not left out, so each new candidate carries
      // the same members.
      candidate["created_at"] = text_or_null(entry.created_at);
      candidate["evidence_ref"] = text_or_null(entry.evidence_ref);
      Json reason_array = Json::array();
      for (const auto& reason : reasons) reason_array.push_back(reason);
      candidate["reasons"] = std::move(reason_array);
      candidate["result_id"] = text_or_null(entry.result_id);
      resolution::scoring::set_clamped_score_field(candidate, entry.score);
      candidate["source"] = entry.source;
      candidate["source_result_count"] = count_or_null(entry.source_result_count);
      candidate["support_count"] = count_or_null(entry.support_count);
      candidate["taxonomy_transformation"] = transformation ? *transformation : Json(nullptr);
      // Moved only now, since the identity key above still had to read it.
      candidate["value"] = std::move(value);
      candidates.push_back(std::move(candidate));
    }
  }
  return provenance;
}

}  // namespace kerbonix::resolution::provenance
