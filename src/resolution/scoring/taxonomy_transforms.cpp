/*
 * Fits a source candidate's fields and values to the aspects and allowed values of a category, and
 * records how each changed value came about. apply_category_taxonomy_transforms drives the main
 * path: it finds a target field, lets transform_category_value or a field mapping produce the
 * value, then asks field_counts_for_source whether the entry takes part in scoring.
 * match_category_allowed_value is the shared gate, so a mapping's output normally counts only if
 * the category lists it. Comparisons use a compact form of ASCII letters and digits. The functions
 * hold no mutable shared state; the category index and tuning are passed in.
 */
#include "resolution/scoring/taxonomy_transforms.hpp"

#include <algorithm>
#include <set>

#include "core/utf8_text.hpp"
#include "item_specifics/identity_values.hpp"
#include "item_specifics/key_helpers.hpp"
#include "records/encode.hpp"
#include "resolution/scoring/canonical_fields.hpp"
#include "resolution/scoring/field_keys.hpp"
#include "resolution/scoring/iso_countries.hpp"
#include "resolution/scoring/rules.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::resolution::scoring {

namespace {

// What a taxonomy transformation did, as the evidence records it.
struct TransformationRecord {
  std::string id;
  std::string input_field;
  std::string input_value;
  std::string kind;
  std::string output_field;
  std::string output_value;
  std::string validation;
};

}  // namespace
}  // namespace kerbonix::resolution::scoring

namespace kerbonix::records {
// The JSON names of the evidence record. The specialization has to live in the records namespace
// and be declared before transformation_record first encodes such a record, which is why the
// namespaces are closed and reopened around it.
template <>
inline constexpr auto kFields<resolution::scoring::TransformationRecord> =
    fields("TransformationRecord", field("id", &resolution::scoring::TransformationRecord::id),
           field("input_field", &resolution::scoring::TransformationRecord::input_field),
           field("input_value", &resolution::scoring::TransformationRecord::input_value),
           field("kind", &resolution::scoring::TransformationRecord::kind),
           field("output_field", &resolution::scoring::TransformationRecord::output_field),
           field("output_value", &resolution::scoring::TransformationRecord::output_value),
           field("validation", &resolution::scoring::TransformationRecord::validation));
}  // namespace kerbonix::records

namespace kerbonix::resolution::scoring {

namespace {

using item_specifics::normalize_item_specific_key;

// Written into each record built here, so build one only after the output has passed the category
// check, or where the category sets no limit.
constexpr std::string_view kValidation = "category_allowed_value";

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, or the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

bool all_ascii_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

Json transformation_record(std::string_view id, std::string_view kind, std::string_view source_field,
                           std::string_view input_value, std::string_view target_field, std::string_view output_value) {
  return records::encode(TransformationRecord{.id = std::string(id),
                                              .input_field = std::string(source_field),
                                              .input_value = std::string(input_value),
                                              .kind = std::string(kind),
                                              .output_field = std::string(target_field),
                                              .output_value = std::string(output_value),
                                              .validation = std::string(kValidation)});
}

// Reduces the spellings of a turntable speed to one text. "33 1/3 RPM" and "33⅓ rpm" both become
// "331/3rpm" and give "33 RPM". The whole text must match, so "33/45" gives none.
std::optional<std::string> speed_text(std::string_view value) {
  std::string text = ascii_lower(value);
  // The fraction signs become plain digits first, so that one set entry covers both ways of
  // writing them.
  replace_all(text, "\u2153", "1/3");
  replace_all(text, "\u2154", "2/3");
  std::erase(text, ' ');
  static const std::set<std::string, std::less<>> k16 = {"16", "16rpm"};
  static const std::set<std::string, std::less<>> k33 = {"33", "33rpm", "33.3", "33.3rpm", "331/3", "331/3rpm"};
  static const std::set<std::string, std::less<>> k45 = {"45", "45rpm"};
  static const std::set<std::string, std::less<>> k78 = {"78", "78rpm"};
  if (k16.contains(text)) return "16 RPM";
  if (k33.contains(text)) return "33 RPM";
  if (k45.contains(text)) return "45 RPM";
  if (k78.contains(text)) return "78 RPM";
  return std::nullopt;
}

// Maps a grading code or its full name to one wording. The whole text is compared, not a prefix:
// "vg+" becomes "VG+" and gives "Very Good Plus (VG+)", without being caught by the "VG" row above
// it.
std::optional<std::string> grading_text(std::string_view value) {
  static const std::vector<std::pair<std::vector<std::string_view>, std::string_view>> kTable = {
      {{"F", "FAIR"}, "Fair (F)"},
      {{"G", "GOOD"}, "Good (G)"},
      {{"M", "MINT"}, "Mint (M)"},
      {{"W", "WORN"}, "Worn (W)"},
      {{"NM", "M-", "NEAR MINT"}, "Near Mint (NM or M-)"},
      {{"EX", "EXCELLENT"}, "Excellent (EX)"},
      {{"VG", "VERY GOOD"}, "Very Good (VG)"},
      {{"G+", "GOOD PLUS"}, "Good Plus (G+)"},
      {{"VG+", "VERY GOOD PLUS"}, "Very Good Plus (VG+)"},
  };
  const std::string text = ascii_upper(value);
  for (const auto& [codes, mapped] : kTable) {
    if (std::ranges::find(codes, std::string_view(text)) != codes.end()) return std::string(mapped);
  }
  return std::nullopt;
}

// The vocabulary mapping of a field, with its transform id.
std::optional<std::pair<std::string, std::string_view>> vocabulary_text(std::string_view field_key,
                                                                        std::string_view value) {
  // Expects the key already normalized. The result is only a proposal: the caller still has to
  // find it among the category's allowed values before using it.
  if (field_key == "speed") {
    if (auto text = speed_text(value))
      return std::pair{std::move(*text), std::string_view("speed_to_category_value_v1")};
  } else if (field_key == "format") {
    // The compact form lets "Vinyl Record", "vinyl-record" and "VINYLRECORD" all match; a longer
    // text such as "vinyl record album" does not.
    if (compact_alphanumeric_lowercase(value) == "vinylrecord") {
      return std::pair{std::string("Record"), std::string_view("vinyl_record_to_record_format_v1")};
    }
  } else if (field_key == "fidelity_level") {
    if (compact_alphanumeric_lowercase(value) == "hifi") {
      return std::pair{std::string("High-Fidelity"), std::string_view("hi_fi_to_high_fidelity_v1")};
    }
  } else if (field_key == "record_grading" || field_key == "sleeve_grading" || field_key == "inlay_condition") {
    if (auto text = grading_text(value)) {
      return std::pair{std::move(*text), std::string_view("grading_code_to_category_value_v1")};
    }
  }
  return std::nullopt;
}

// "12 inches", "12 in.", "12″" … as 12 followed by a double quote.
std::optional<std::string> record_size_text(std::string_view value) {
  std::string text = ascii_lower(value);
  // Double prime and curly closing quote become the plain quote, so one suffix covers all three
  // signs.
  replace_all(text, "\u2033", "\"");
  replace_all(text, "\u201D", "\"");
  bool stripped = false;
  // At most one unit is removed, and the word forms need a blank before them: "12 inch" loses its
  // unit, "12inch" does not and gives none.
  for (std::string_view suffix : {" inches", " inch", " in.", " in", "\""}) {
    if (text.size() >= suffix.size() && std::string_view(text).ends_with(suffix)) {
      text.resize(text.size() - suffix.size());
      stripped = true;
      break;
    }
  }
  // A number without a unit is not taken as inches here. A bare "12" can still reach an allowed
  // 12" through the direct match, because both compact to "12".
  if (!stripped) return std::nullopt;
  const std::string_view digits = trim_unicode_whitespace(text);
  // Whole numbers only: "10.5 in" leaves "10.5", which fails on the point.
  if (!all_ascii_digits(digits)) return std::nullopt;
  return std::string(digits) + "\"";
}

// Turns a field name into the key under which the comparison knows it, or none if the field plays
// no part. A matching category aspect supplies the name first; then the canonical key is tried,
// and the normalized name if there is none.
std::optional<std::string> active_field_key_in(const SourcePanelComparison& comparison, std::string_view field_name,
                                               const ScoringFieldKeys* scoring_keys) {
  const auto aspect = category_aspect_name_for(comparison.category_aspects, field_name);
  const std::string name = aspect ? *aspect : std::string(trim_unicode_whitespace(field_name));
  std::string key = canonical_source_field_key("", name).value_or(std::string());
  if (key.empty()) key = normalize_item_specific_key(name);
  if (key.empty()) return std::nullopt;
  if (comparison.field_keys.contains(key)) return key;
  // A passed key set saves collecting it for every field. With a null pointer the set is built on
  // the spot, which callers in a loop should avoid.
  if (scoring_keys) return scoring_keys->contains(key) ? std::optional(key) : std::nullopt;
  return collect_scoring_field_keys(comparison).contains(key) ? std::optional(key) : std::nullopt;
}

}  // namespace

// Appends to out without clearing it, so a reused buffer must be emptied by the caller. Bytes
// outside ASCII are dropped as well: "Hi-Fi" gives "hifi", "Café" gives "caf", and a text without
// ASCII letters or digits gives nothing.
void compact_alphanumeric_lowercase(std::string_view text, std::string& out) {
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(c);
    }
  }
}

std::string compact_alphanumeric_lowercase(std::string_view text) {
  std::string out;
  compact_alphanumeric_lowercase(text, out);
  return out;
}

// The order of the lookup keys is their priority; the first one with a rule wins. The pointer
// leads into the index and is valid only while that map keeps the entry.
const CategoryAspectRule* first_key_in_map(const std::vector<std::string>& lookup_keys,
                                           const CategoryAspectIndex& index) {
  for (const auto& key : lookup_keys) {
    if (auto it = index.aspect_rules_by_key.find(key); it != index.aspect_rules_by_key.end()) return &it->second;
  }
  return nullptr;
}

// Tells four cases apart: no such aspect, a listed value, a free value the aspect accepts, and a
// refused one. Only a listed value comes back with text, in the category's own spelling; for the
// others the caller keeps its own.
AllowedValueMatch match_category_allowed_value(const CategoryAspectIndex& index, std::string_view field,
                                               std::string_view value) {
  const CategoryAspectRule* rule = first_key_in_map(item_specifics::item_specific_candidate_keys(field), index);
  if (!rule) return {AllowedValueMatch::Kind::no_aspect, {}};
  // A value such as "---" compacts to nothing and is refused even where custom values are
  // accepted. Without this it would equal any allowed value that also compacts to nothing.
  const std::string compact = compact_alphanumeric_lowercase(value);
  if (compact.empty()) return {AllowedValueMatch::Kind::not_allowed, {}};
  for (const auto& allowed : rule->allowed_values) {
    // Signs do not count, so allowed values that differ only in signs, such as "G" and "G+", are
    // the same here and the earlier one in the list wins.
    if (compact_alphanumeric_lowercase(allowed) == compact) return {AllowedValueMatch::Kind::allowed_value, allowed};
  }
  if (rule->allows_custom_value) return {AllowedValueMatch::Kind::custom_value, {}};
  return {AllowedValueMatch::Kind::not_allowed, {}};
}

// None means the category has no such aspect; an empty list means it has one without listed
// values. Callers must keep the two apart.
std::optional<std::vector<std::string>> category_allowed_values(const CategoryAspectIndex& index,
                                                                std::string_view field) {
  const CategoryAspectRule* rule = first_key_in_map(item_specifics::item_specific_candidate_keys(field), index);
  if (!rule) return std::nullopt;
  return rule->allowed_values;
}

// Tries the value as it stands first, then a mapping chosen by the target field, and last the
// unchanged text. A result without a transformation means the text was kept apart from trimming;
// none means the category refuses the value.
std::optional<TransformedValue> transform_category_value(const CategoryAspectIndex& index,
                                                         std::string_view target_field, std::string_view source_field,
                                                         std::string_view value) {
  using Kind = AllowedValueMatch::Kind;
  const std::string trimmed(trim_unicode_whitespace(value));
  if (trimmed.empty()) return std::nullopt;
  auto record = [&](std::string_view id, const std::string& output) {
    return transformation_record(id, "normalization", source_field, trimmed, target_field, output);
  };

  const AllowedValueMatch direct = match_category_allowed_value(index, target_field, trimmed);
  if (direct.kind == Kind::allowed_value) {
    // Only a changed spelling leaves a record: "hi fi" against an allowed "Hi-Fi" is logged as
    // canonicalization, while "Hi-Fi" itself passes silently.
    if (direct.value == trimmed) return TransformedValue{direct.value, std::nullopt};
    return TransformedValue{
        direct.value, transformation_record("category_value_canonicalization_v1", "canonicalization", source_field,
                                            trimmed, target_field, direct.value)};
  }

  if (item_specifics::is_barcode_item_specific_key(target_field)) {
    const auto digits = item_specifics::normalize_barcode_identifier(trimmed);
    // Only a barcode that normalization really changed is handled here; one already in normal form
    // goes on to the final check.
    if (digits && *digits != trimmed) {
      const AllowedValueMatch match = match_category_allowed_value(index, target_field, *digits);
      // A refused barcode ends the attempt at once. Without an aspect or a listed match the
      // normalized form is used, since there is no category spelling to prefer.
      if (match.kind == Kind::not_allowed) return std::nullopt;
      const std::string output = match.kind == Kind::allowed_value ? match.value : *digits;
      return TransformedValue{output, record("barcode_identifier_normalization_v1", output)};
    }
  }

  const std::string field_key = normalize_item_specific_key(target_field);
  if (field_key == "record_size") {
    if (auto size = record_size_text(trimmed)) {
      const AllowedValueMatch match = match_category_allowed_value(index, target_field, *size);
      // A custom match is not enough for a mapped size: if 12" is not listed, the original text
      // goes to the final check instead. The country and vocabulary branches hold to the same
      // rule.
      if (match.kind == Kind::allowed_value) {
        return TransformedValue{match.value, record("record_size_to_inches_symbol_v1", match.value)};
      }
    }
  } else if (item_specifics::canonical_item_specific_key(target_field) == "country_of_origin") {
    if (const IsoCountry* country = find_iso_country(trimmed)) {
      for (const auto& allowed : category_allowed_values(index, target_field).value_or(std::vector<std::string>{})) {
        // Countries are compared by the address of their table entry, so two different names agree
        // when both lead to the same entry. An allowed value that is no known country gives null,
        // which differs from the non-null country.
        if (find_iso_country(allowed) != country) continue;
        const AllowedValueMatch match = match_category_allowed_value(index, target_field, allowed);
        if (match.kind == Kind::allowed_value) {
          return TransformedValue{match.value, record("iso_3166_country_alias_to_category_value_v1", match.value)};
        }
        // The first allowed value for the country decides. It can still fail the match, for
        // instance when it has no ASCII letters or digits and compacts to nothing; the text then
        // goes to the final check.
        break;
      }
    }
  } else if (auto mapped = vocabulary_text(field_key, trimmed)) {
    // For example "NM" becomes "Near Mint (NM or M-)" and is used only if the category lists that
    // wording.
    const AllowedValueMatch match = match_category_allowed_value(index, target_field, mapped->first);
    if (match.kind == Kind::allowed_value) return TransformedValue{match.value, record(mapped->second, match.value)};
  }

  // Whatever no mapping could place is judged on its own text: refused by a closed list, but
  // passed on unchanged when the aspect takes custom values or does not exist.
  const AllowedValueMatch fallback = match_category_allowed_value(index, target_field, trimmed);
  switch (fallback.kind) {
    case Kind::not_allowed:
      return std::nullopt;
    case Kind::allowed_value:
      return TransformedValue{fallback.value, std::nullopt};
    case Kind::no_aspect:
    case Kind::custom_value:
      break;
  }
  return TransformedValue{trimmed, std::nullopt};
}

// Carries a value from one field to another under two conditions only: both names normalize to the
// same key, or a plain size is to fill record_size. Other pairs give none, and the caller may then
// try a different way.
std::optional<TransformedValue> derive_field_value_from_source_field(const CategoryAspectIndex& index,
                                                                     std::string_view target_field,
                                                                     std::string_view source_field,
                                                                     std::string_view value) {
  const std::string target_part = item_specifics::item_specific_key_from_field_path(target_field);
  const std::string source_part = item_specifics::item_specific_key_from_field_path(source_field);
  const std::string target_key = normalize_item_specific_key(target_part);
  const std::string source_key = normalize_item_specific_key(source_part);
  // Two names that normalize to nothing would otherwise count as equal.
  if (target_key.empty() || source_key.empty()) return std::nullopt;
  if (target_key == source_key) return transform_category_value(index, target_field, source_field, value);
  if (target_key != "record_size" || source_key != "size") return std::nullopt;
  // A category with its own size aspect keeps the size there.
  if (category_aspect_name_for(index, source_part)) return std::nullopt;
  const auto aspect = category_aspect_name_for(index, target_part);
  // The lookup works through several candidate keys and could land on another aspect, so the name
  // found is checked again.
  if (!aspect || normalize_item_specific_key(*aspect) != "record_size") return std::nullopt;
  auto size = transform_category_value(index, *aspect, source_field, value);
  if (!size) return std::nullopt;
  // The transform may also return a custom text, which is too weak for moving a value between
  // fields; only a listed size gets through.
  const AllowedValueMatch match = match_category_allowed_value(index, *aspect, size->value);
  if (match.kind != AllowedValueMatch::Kind::allowed_value) return std::nullopt;
  Json record = transformation_record("size_to_record_size_v1", "field_mapping", source_field,
                                      trim_unicode_whitespace(value), *aspect, match.value);
  // Both steps stay visible. A size of "12 in." with 12" listed gives an outer
  // size_to_record_size_v1 record that holds the record_size_to_inches_symbol_v1 record inside it.
  if (size->transformation) record["value_transformation"] = std::move(*size->transformation);
  return TransformedValue{match.value, std::move(record)};
}

// Infers one field from a different one: material from format, and era from a year. Unlike a
// projection, the value describes another property, so apply_category_taxonomy_transforms does not
// call this.
std::optional<TransformedValue> derive_category_value(const CategoryAspectIndex& index, std::string_view target_field,
                                                      std::string_view source_field, std::string_view value) {
  const std::string_view trimmed = trim_unicode_whitespace(value);
  if (trimmed.empty()) return std::nullopt;
  const std::string target_key = normalize_item_specific_key(target_field);
  const std::string source_key = normalize_item_specific_key(source_field);
  std::optional<std::pair<std::string, std::string_view>> derived;
  if (target_key == "material" && source_key == "format") {
    if (compact_alphanumeric_lowercase(trimmed) == "vinylrecord") derived = {"Vinyl", "vinyl_record_to_material_v1"};
  } else if (target_key == "era" &&
             (source_key == "year" || source_key == "release_year" || source_key == "year_released")) {
    // Exactly four digits with a leading 1 or 2 count as a year. "1973" keeps "197" and becomes
    // "1970s"; "73" and "1973-05" give none.
    if (trimmed.size() == 4 && all_ascii_digits(trimmed) && trimmed[0] >= '1' && trimmed[0] <= '2') {
      derived = {std::string(trimmed.substr(0, 3)) + "0s", "release_year_to_era_decade_v1"};
    }
  }
  if (!derived) return std::nullopt;
  const AllowedValueMatch match = match_category_allowed_value(index, target_field, derived->first);
  // An inferred value must be listed; an aspect that merely accepts custom values does not get
  // one.
  if (match.kind != AllowedValueMatch::Kind::allowed_value) return std::nullopt;
  return TransformedValue{
      match.value, transformation_record(derived->second, "derived", source_field, trimmed, target_field, match.value)};
}

std::optional<std::string> category_aspect_name_for(const CategoryAspectIndex& index, std::string_view name) {
  if (const std::string* aspect = item_specifics::category_aspect_name_by_keys(index, name)) return *aspect;
  return std::nullopt;
}

// Finds both the aspect and the value for a source field. A field with an aspect of its own is
// settled there: if that aspect refuses the value, no other one is tried.
std::optional<DerivedAspectValue> derive_category_aspect_value(const CategoryAspectIndex& index,
                                                               std::string_view source_field, std::string_view value) {
  const std::string part = item_specifics::item_specific_key_from_field_path(source_field);
  if (auto aspect = category_aspect_name_for(index, part)) {
    auto derived = derive_field_value_from_source_field(index, *aspect, source_field, value);
    if (!derived) return std::nullopt;
    return DerivedAspectValue{std::move(*aspect), std::move(derived->value), std::move(derived->transformation)};
  }
  std::optional<DerivedAspectValue> found;
  // Each remaining aspect is tried, but derive_field_value_from_source_field answers only for
  // equal normalized keys or for size to record_size, so few can succeed.
  for (const auto& aspect : index.aspect_names) {
    auto derived = derive_field_value_from_source_field(index, aspect, source_field, value);
    if (!derived) continue;
    if (found) return std::nullopt;  // two aspects take it: neither is sure
    found = DerivedAspectValue{aspect, std::move(derived->value), std::move(derived->transformation)};
  }
  return found;
}

// Absent parts are written as null rather than left out, so readers find the same keys in every
// projection.
Json category_field_projection_to_json(const CategoryFieldProjection& projection) {
  auto text_or_null = [](const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); };
  Json out = Json::object();
  out["inputField"] = projection.input_field;
  out["inputValue"] = projection.input_value;
  out["targetField"] = text_or_null(projection.target_field);
  out["outputValue"] = text_or_null(projection.output_value);
  out["transformation"] = projection.transformation ? *projection.transformation : Json(nullptr);
  out["accepted"] = projection.accepted;
  out["reason"] = text_or_null(projection.reason);
  return out;
}

// Prepares one candidate for scoring. Entries are the fields that count; projections explain what
// was changed or rejected. A field that passes unchanged yields an entry but no projection.
PreparedPanelCandidate apply_category_taxonomy_transforms(const ResolverPanelCandidateInput& candidate,
                                                          const ResolverTuning& tuning,
                                                          const SourcePanelComparison& comparison,
                                                          bool transforms_enabled,
                                                          const ScoringFieldKeys* shared_scoring_keys) {
  PreparedPanelCandidate out;
  const auto& index = comparison.category_aspects;
  // Filled at most once, by the first field that needs it when the caller shares no set. The
  // pointer then leads into this optional, so later fields reuse the set.
  std::optional<ScoringFieldKeys> own_scoring_keys;
  const ScoringFieldKeys* scoring_keys = shared_scoring_keys;
  for (auto& [key, value] : source_field_aliases_for(candidate.source, candidate.field_values, tuning)) {
    std::optional<CandidateFieldEntry> entry;
    // With transforms off, keys and values go through as the aliases give them, without a category
    // check, but the filter at the end of the loop still applies.
    if (!transforms_enabled) {
      entry = CandidateFieldEntry{key, value, std::nullopt};
    } else if (auto derived = derive_category_aspect_value(index, key, value)) {
      entry = CandidateFieldEntry{std::move(derived->aspect_name), std::move(derived->value),
                                  std::move(derived->transformation)};
    } else {
      if (!scoring_keys) scoring_keys = &own_scoring_keys.emplace(collect_scoring_field_keys(comparison));
      const auto active = active_field_key_in(comparison, key, scoring_keys);
      // A field that neither the category nor the comparison knows is dropped, with the reason
      // kept in a projection.
      if (!active) {
        out.projections.push_back({.input_field = key,
                                   .input_value = value,
                                   .reason = std::string("no_active_category_field"),
                                   .accepted = false});
        continue;
      }
      auto transformed = derive_field_value_from_source_field(index, *active, key, value);
      // The first call gives none when the source name and the active key normalize differently.
      // The value is then judged by the target's rules alone, which is what lets an aliased field
      // through.
      if (!transformed) transformed = transform_category_value(index, *active, key, value);
      if (!transformed) {
        out.projections.push_back({.input_field = key,
                                   .input_value = value,
                                   .target_field = *active,
                                   .reason = std::string("value_not_allowed_by_active_category"),
                                   .accepted = false});
        continue;
      }
      entry = CandidateFieldEntry{*active, std::move(transformed->value), std::move(transformed->transformation)};
    }
    // Written before the filter below, so an accepted projection does not prove that the entry was
    // kept for scoring. The transformation is copied because the entry may be moved away next.
    if (entry->transformation) {
      out.projections.push_back({.input_field = key,
                                 .input_value = value,
                                 .target_field = entry->key,
                                 .output_value = entry->value,
                                 .transformation = entry->transformation,
                                 .accepted = true});
    }
    if (field_counts_for_source(comparison, candidate.source, entry->key, tuning)) {
      out.entries.push_back(std::move(*entry));
    }
  }
  return out;
}

std::optional<std::string> active_category_field_key(const SourcePanelComparison& comparison,
                                                     std::string_view field_name) {
  return active_field_key_in(comparison, field_name, nullptr);
}

// Three levels decide, in order: the excluded list, which no tuning can override, then a policy
// override from the tuning, then the field's role.
bool field_counts_for_source(const SourcePanelComparison& comparison, std::string_view source,
                             std::string_view field_key, const ResolverTuning& tuning) {
  if (field_key_list_contains(load_resolver_rules().source_result_scoring.excluded_fields, field_key)) return false;
  const std::string_view role = classify_source_field_role(field_key);
  const auto policy = resolve_field_policy_override(
      tuning, field_key, role, source, comparison.target_marketplace,
      comparison.category_group ? std::optional<std::string_view>(*comparison.category_group) : std::nullopt);
  // An explicit choice wins in both directions: it can bring in a metadata field or switch off an
  // identifier. The role is used only if the policy says nothing.
  if (policy.include) return *policy.include;
  return role != kRoleMetadataOnly && role != kRoleListingStateExcluded;
}

// Counts independent support for a value: two sources of one family count once, and "Hi-Fi" and
// "hifi" are the same value.
std::size_t count_source_families_with_value(const std::vector<SourcedValue>& candidates, std::string_view value) {
  const std::string compact = compact_alphanumeric_lowercase(value);
  // Otherwise all values that compact to nothing would seem to agree with each other.
  if (compact.empty()) return 0;
  std::set<std::string> families;
  for (const auto& candidate : candidates) {
    if (compact_alphanumeric_lowercase(candidate.value) != compact) continue;
    std::string family = sources::pipeline::source_family_key(candidate.source);
    if (!family.empty()) families.insert(std::move(family));
  }
  return families.size();
}

// Returns one mark per value, in the same order. A value is marked if any of its comma-separated
// pieces is in the set, whose members must already be compact: "Rock, Pop" is marked by "pop", but
// not by "Pop".
std::vector<bool> mark_candidates_in_value_set(const std::vector<std::string_view>& values,
                                               const std::unordered_set<std::string>& compact_values) {
  std::vector<bool> marks;
  marks.reserve(values.size());
  for (std::string_view value : values) {
    bool found = false;
    std::size_t start = 0;
    while (!found) {
      const std::size_t comma = value.find(',', start);
      // At the last piece comma is npos, so the length is far too large and substr cuts it at the
      // end of the text. After a trailing comma start equals the size, which is still valid and
      // gives an empty piece.
      const std::string piece = compact_alphanumeric_lowercase(value.substr(start, comma - start));
      found = !piece.empty() && compact_values.contains(piece);
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    marks.push_back(found);
  }
  return marks;
}

}  // namespace kerbonix::resolution::scoring
