/*
 * Traces a decision's value back to the source entry that can vouch for it.
 * find_source_value_evidence reduces the field path to a normalized key, walks the entries of the
 * wanted family, and derives from each source field the value it would give the target. A match on
 * the derived or the raw value is packed by evidence_from, and the evidence reference only chooses
 * between matches.
 */
#include "resolution/provenance/evidence_lookup.hpp"

#include <map>
#include <utility>

#include "core/utf8_text.hpp"
#include "resolution/provenance/ranking.hpp"
#include "item_specifics/key_helpers.hpp"
#include "resolution/scoring/field_values.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::resolution::provenance {
namespace {

constexpr std::string_view kItemSpecificsPrefix = "item_specifics.";

// Item specifics and other paths have different normalizers, so both sides of a comparison must
// come through here to be comparable.
std::string normalized_target_key(std::string_view path) {
  if (path.starts_with(kItemSpecificsPrefix)) {
    return item_specifics::normalize_item_specific_key(path.substr(kItemSpecificsPrefix.size()));
  }
  return resolution::scoring::normalized_key_from_field_path(path);
}

// Takes the derived value by value and moves its parts out; the entry itself is only copied from.
// The source becomes the family key, not the entry's own source id.
SourceValueEvidence evidence_from(const resolution::scoring::SourceEvidenceEntry& entry, resolution::scoring::TransformedValue derived) {
  SourceValueEvidence out;
  out.source = sources::pipeline::source_family_key(entry.source);
  out.value = std::move(derived.value);
  out.score = entry.score;
  out.reasons = entry.reasons;
  out.evidence_ref = entry.evidence_ref;
  out.support_count = entry.support_count;
  out.source_result_count = entry.source_result_count;
  out.result_id = entry.result_id;
  out.taxonomy_transformation = std::move(derived.transformation);
  return out;
}

}  // namespace

std::optional<SourceValueEvidence> find_source_value_evidence(std::span<const resolution::scoring::SourceEvidenceEntry> evidence,
                                                              const resolution::scoring::CategoryAspectIndex& aspects,
                                                              std::string_view field_path, std::string_view source,
                                                              std::string_view value,
                                                              std::optional<std::string_view> evidence_ref) {
  if (!sources::pipeline::is_source_family_key(source) || trim_unicode_whitespace(value).empty()) return std::nullopt;
  const std::string_view path = trim_unicode_whitespace(field_path);
  const std::string target_key = normalized_target_key(path);
  if (target_key.empty()) return std::nullopt;
  // Keeps the spelling of the name, unlike target_key: "item_specifics.Color" gives "Color".
  const std::string_view target_name =
      path.starts_with(kItemSpecificsPrefix) ? path.substr(kItemSpecificsPrefix.size()) : path;
  const std::string family = sources::pipeline::source_family_key(source);
  // A blank reference is treated like none, so the first match is then returned.
  const std::string_view wanted_ref = evidence_ref ? trim_unicode_whitespace(*evidence_ref) : std::string_view();

  std::optional<SourceValueEvidence> first;
  for (const auto& entry : evidence) {
    if (sources::pipeline::source_family_key(entry.source) != family) continue;
    for (const auto& [key, field_value] : entry.fields) {
      std::optional<resolution::scoring::TransformedValue> derived;
      // The category's aspect for this source key is tried first, when it normalizes to the
      // target; if that yields no value, the general derivation below gets its turn.
      if (auto aspect = resolution::scoring::category_aspect_name_for(aspects, key);
          aspect && normalized_target_key(trim_unicode_whitespace(*aspect)) == target_key &&
          !trim_unicode_whitespace(field_value).empty()) {
        derived = resolution::scoring::transform_category_value(aspects, *aspect, key, field_value);
      }
      if (!derived) derived = resolution::scoring::derive_field_value_from_source_field(aspects, target_name, key, field_value);
      if (!derived) continue;
      // The decision may name the value before or after transformation. If a field holds A and
      // derives to B, both A and B match, and the result carries B.
      if (!compare_normalized_values(derived->value, value) && !compare_normalized_values(field_value, value)) {
        continue;
      }
      SourceValueEvidence match = evidence_from(entry, std::move(*derived));
      if (!wanted_ref.empty() && entry.evidence_ref &&
          trim_unicode_whitespace(*entry.evidence_ref) == wanted_ref) {
        return match;
      }
      if (!first) first = std::move(match);
    }
  }
  // Reached when no match had the wanted reference; the earliest match still backs the value, and
  // without one the result is empty.
  return first;
}

}  // namespace kerbonix::resolution::provenance
