/*
 * Gathers what is stored about one listing into a SourcePanelComparison and decides which field
 * names may be scored. The builder parses the listing's JSON columns into text maps and reads
 * brand, model, category group, title and field keys out of them. The provenance variant starts
 * from that result, empties the stored sources when the page sends its own comparison candidates,
 * and then appends evidence entries. The with_ functions take a comparison by value and hand back
 * an extended one, so they have to run before collect_scoring_field_keys, which reads the
 * requested keys and aspect names they add. Unusable JSON ends as an empty map or an absent value
 * at each step.
 */
#include "resolution/scoring/panel_comparison.hpp"

#include <algorithm>
#include <tuple>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "item_specifics/identity_values.hpp"
#include "item_specifics/key_helpers.hpp"
#include "kerboai/analysis_values.hpp"
#include "records/decode.hpp"
#include "records/text_helpers.hpp"
#include "resolution/scoring/canonical_fields.hpp"
#include "resolution/scoring/field_keys.hpp"
#include "resolution/scoring/field_values.hpp"
#include "resolution/scoring/rules.hpp"

namespace kerbonix::resolution::scoring {

namespace {

using item_specifics::normalize_item_specific_key;

// Gives source names and category names one spelling, so "  eBay " and "ebay" meet as the same key
// in the excluded set and the update times.
std::string fold(std::string_view text) { return unicode_lowercase(trim_unicode_whitespace(text)); }

// The pointer borrows from the object passed in, so the document must outlive it. Null stands both
// for a missing name and for a value that is not an object, which lets callers step down through
// nested members without checking types first.
const Json* member(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(std::string(name));
  return it == object.end() ? nullptr : &*it;
}

// The "fields" object of a stored source summary.
TextMap summary_fields(const std::optional<Json>& document) {
  if (!document) return {};
  const Json* fields = member(*document, "fields");
  return fields ? json_object_text_map(*fields) : TextMap{};
}

// Accepts a null object so that the result of a failed member lookup can be passed straight in.
// The trimmed view points into the JSON string, hence the copy on return.
std::optional<std::string> non_blank_string_member(const Json* object, std::string_view name) {
  if (!object) return std::nullopt;
  const Json* value = member(*object, name);
  if (!value || !value->is_string()) return std::nullopt;
  const std::string_view trimmed = trim_unicode_whitespace(value->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The choice between the two containers depends on presence alone: once "match" exists,
// "match_info" is not consulted, even if "match" holds no usable type.
std::optional<std::string> bestbuy_match_type_of(const std::optional<Json>& document) {
  if (!document || !document->is_object()) return std::nullopt;
  const Json* match = member(*document, "match");
  if (!match) match = member(*document, "match_info");
  return non_blank_string_member(match, "match_type");
}

// Two layouts are read. A "selected_fields" object is used whole when it yields at least one text;
// otherwise the map is put together from the "selected" result and its nested item specifics. The
// two are not mixed.
TextMap ebay_selected_fields(const std::optional<Json>& document) {
  if (!document) return {};
  const Json* info = member(*document, "match_info");
  if (!info) return {};
  if (const Json* selected_fields = member(*info, "selected_fields")) {
    TextMap map = json_object_text_map(*selected_fields);
    // An object whose members are all null, blank or nested gives an empty map, and then the
    // "selected" layout still gets its turn.
    if (!map.empty()) return map;
  }
  const Json* selected = member(*info, "selected");
  if (!selected || !selected->is_object()) return {};
  TextMap map;
  for (const char* name : {"title", "description", "condition", "category_path", "category_id"}) {
    if (const Json* value = member(*selected, name)) {
      if (auto text = json_value_to_text(*value)) map[name] = std::move(*text);
    }
  }
  if (const Json* specifics = member(*selected, "item_specifics")) {
    // Specifics are written last and overwrite, so an item specific named "condition" replaces the
    // result's own "condition" text.
    for (auto& [name, text] : json_object_text_map(*specifics)) map.insert_or_assign(name, std::move(text));
  }
  return map;
}

// The group of the first (longest, then smallest) override key that prefixes
// the lower-cased path.
std::optional<std::string> longest_prefix_group(const ResolverTuning& tuning, const std::string& lowered_path) {
  // Points into the tuning's map, which is not changed here, so the entry stays valid until its
  // group is copied out.
  const std::pair<const std::string, std::string>* best = nullptr;
  for (const auto& entry : tuning.category_group_overrides) {
    // An empty key is a prefix of every path and would otherwise match whenever no longer key did.
    if (is_unicode_blank(entry.first)) continue;
    const std::string key = unicode_lowercase(entry.first);
    if (!lowered_path.starts_with(key)) continue;
    // With "Electronics" and "Electronics > Audio" as keys, the path "electronics > audio >
    // speakers" matches both, and the second wins with 19 bytes against 11. Keys that differ only
    // in letter case can tie on length; taking the smaller one keeps the result independent of the
    // map's iteration order.
    if (!best || entry.first.size() > best->first.size() ||
        (entry.first.size() == best->first.size() && entry.first < best->first)) {
      best = &entry;
    }
  }
  if (!best) return std::nullopt;
  return best->second;
}

// An exact lookup, letter case included; any folding is up to the caller.
std::optional<std::string> override_for(const ResolverTuning& tuning, const std::string& key) {
  auto it = tuning.category_group_overrides.find(key);
  if (it == tuning.category_group_overrides.end()) return std::nullopt;
  return it->second;
}

// Goes from the most specific evidence to the least: id, name, path. An id or a name yields a
// group only through an override, while a path can also supply one from its own first segment.
// With no path and no matching override there is no group.
std::optional<std::string> category_group_from(const ResolverTuning& tuning, const std::optional<std::string>& id,
                                               const std::optional<std::string>& name,
                                               const std::optional<std::string>& path) {
  const bool have_overrides = !tuning.category_group_overrides.empty();
  if (have_overrides && id) {
    if (auto group = override_for(tuning, *id)) return group;
  }
  if (have_overrides && name) {
    // The folded name is tried before the stored spelling, so a lower-case override key wins over
    // one that repeats the name exactly.
    if (auto group = override_for(tuning, fold(*name))) return group;
    if (auto group = override_for(tuning, *name)) return group;
  }
  if (path) {
    if (auto group = longest_prefix_group(tuning, unicode_lowercase(*path))) return group;
    return normalize_first_path_segment(*path);
  }
  return std::nullopt;
}

// The empty first argument asks for the canonical key without tying it to a source. The result can
// be empty when a name normalises to nothing, so callers test it before inserting, which keeps
// field_keys free of empty keys.
std::string scoring_key_of(std::string_view name) {
  if (auto canonical = canonical_source_field_key("", name)) return *canonical;
  return normalize_item_specific_key(name);
}

}  // namespace

// ---- JSON and text helpers ----

std::optional<std::string> json_value_to_text(const Json& value) {
  return records::json_scalar_to_string(value);
}

TextMap json_object_text_map(const Json& value) {
  TextMap map;
  if (!value.is_object()) return map;
  for (const auto& [name, member_value] : value.items()) {
    if (auto text = json_value_to_text(member_value)) map.insert_or_assign(name, std::move(*text));
  }
  return map;
}

// A parsed result may be any JSON type, such as a list or a bare number. Callers need no check of
// their own, because member and json_object_text_map treat anything but an object as having no
// members.
std::optional<Json> parse_optional_json_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = trim_unicode_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  auto parsed = records::parse_json_text(trimmed);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

TextMap parse_item_specifics_text_map(std::string_view text) {
  auto parsed = parse_optional_json_text(std::string(text));
  return parsed ? json_object_text_map(*parsed) : TextMap{};
}

// The pair holds the title and description first and the item specifics second. Both are empty
// unless the analysis reports success, so values from a failed analysis do not reach the
// comparison.
std::pair<TextMap, TextMap> read_kerboai_analysis_fields(const std::optional<std::string>& text) {
  auto document = parse_optional_json_text(text);
  if (!document) return {};
  const Json* analysis = &*document;
  // The analysis may sit inside a "response" wrapper or be the document itself. When the wrapper
  // exists, "success" and "data" are looked up inside it and not at the top level.
  if (const Json* response = member(*document, "response")) analysis = response;
  const Json* success = member(*analysis, "success");
  // Only a real boolean true passes; the string "true" or the number 1 counts as no success.
  if (!success || !success->is_boolean() || !success->get<bool>()) return {};
  const Json* data = member(*analysis, "data");
  if (!data || !data->is_object()) return {};
  TextMap fields;
  for (const char* name : {"title", "description"}) {
    if (const Json* value = member(*data, name)) {
      if (auto value_text = json_value_to_text(*value)) fields[name] = std::move(*value_text);
    }
  }
  TextMap specifics;
  if (const Json* item_specifics = member(*data, "item_specifics")) specifics = json_object_text_map(*item_specifics);
  return {std::move(fields), std::move(specifics)};
}

// Letters and digits are kept in lower case and each run of other characters becomes one
// underscore, with those at the ends cut off. "(TV) & Video > Sets" is cut to "(TV) & Video",
// becomes "_tv_video" and is returned as "tv_video".
std::optional<std::string> normalize_first_path_segment(std::string_view path) {
  const std::size_t cut = path.find('>');
  // Without a '>' the cut is npos, and substr then takes the whole path as the segment.
  const std::string_view segment = trim_unicode_whitespace(path.substr(0, cut));
  if (segment.empty()) return std::nullopt;
  std::string out;
  bool in_run = false;
  // Works on bytes, so a character outside ASCII counts as a separator: its lead byte opens or
  // extends a run and its continuation bytes are skipped. "Café Bar" gives "caf_bar", since the é
  // and the space share one underscore.
  for (char c : segment) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (letter || digit) {
      out.push_back(letter && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
      in_run = false;
    } else if (static_cast<unsigned char>(c) >= 0x80 && (static_cast<unsigned char>(c) & 0xC0) == 0x80) {
      // A continuation byte belongs to the character already counted.
      continue;
    } else {
      if (!in_run) out.push_back('_');
      in_run = true;
    }
  }
  const std::size_t first = out.find_first_not_of('_');
  // A segment made up only of symbols or non-ASCII characters leaves nothing but underscores,
  // which counts as no key.
  if (first == std::string::npos) return std::nullopt;
  const std::size_t last = out.find_last_not_of('_');
  return out.substr(first, last - first + 1);
}

// ---- category group ----

std::optional<std::string> listing_category_group(const ResolverTuning& tuning, const ScoringListingRow& listing) {
  // The stored columns go in as they are; category_group_for trims its texts first because they
  // come from the page's input.
  return category_group_from(tuning, listing.category_id, listing.category_name, listing.category_path);
}

std::optional<std::string> category_group_for(const ResolverTuning& tuning,
                                              const std::optional<std::string>& category_id,
                                              const std::optional<std::string>& category_name,
                                              const std::optional<std::string>& category_path) {
  return category_group_from(tuning, records::trim_optional_text(category_id), records::trim_optional_text(category_name),
                             records::trim_optional_text(category_path));
}

// ---- building the comparison ----

SourcePanelComparison build_source_panel_comparison(const ScoringListingRow& listing, const ResolverTuning& tuning,
                                                    const std::optional<std::string>& title_hint) {
  // The order below matters in two places: the merged specifics must be filled before they
  // complete the title and description, and before brand and model are read from them.
  SourcePanelComparison c;
  c.listing_item_specifics = parse_item_specifics_text_map(listing.item_specifics_json);
  for (auto& [name, value] :
       kerboai::merge_kerboai_item_specifics(listing.ai_raw_json, listing.ai_specifics_raw_json)) {
    // emplace keeps the value already present, so if the merge returned a name twice, the first
    // one would stand.
    c.kerboai_merged_item_specifics.emplace(name, value);
  }
  std::tie(c.kerboai_fields, c.kerboai_item_specifics) = read_kerboai_analysis_fields(listing.ai_raw_json);
  for (const char* name : {"title", "description"}) {
    auto it = c.kerboai_merged_item_specifics.find(name);
    // Fills gaps only: a title or description read from the analysis itself is kept, and the
    // merged specifics supply one that is missing.
    if (it != c.kerboai_merged_item_specifics.end()) c.kerboai_fields.try_emplace(name, it->second);
  }

  // The parsed document is kept in a variable because both the fields and the query source come
  // from it; sources that need only their fields are parsed in place.
  const auto discogs = parse_optional_json_text(listing.discogs_summary_json);
  c.discogs_fields = summary_fields(discogs);
  if (discogs) c.discogs_query_source = non_blank_string_member(member(*discogs, "match"), "query_source");
  c.wikipedia_fields = summary_fields(parse_optional_json_text(listing.wikipedia_summary_json));
  c.wikidata_fields = summary_fields(parse_optional_json_text(listing.wikidata_summary_json));
  const auto bestbuy = parse_optional_json_text(listing.bestbuy_summary_json);
  c.bestbuy_fields = summary_fields(bestbuy);
  c.bestbuy_match_type = bestbuy_match_type_of(bestbuy);
  c.ebay_fields = ebay_selected_fields(parse_optional_json_text(listing.ebay_results_json));

  // Pairs each source key with a pointer to its column, so the optional strings are not copied
  // just to be looped over. The keys must match the folded names exclude_panel_sources erases by.
  for (const auto& [source, column] :
       {std::pair{"kerboai", &listing.job_updated_at}, std::pair{"bestbuy", &listing.bestbuy_updated_at},
        std::pair{"ebay", &listing.ebay_results_updated_at}}) {
    if (auto time = records::trim_optional_text(*column)) c.source_updated_at[source] = std::move(*time);
  }

  if (auto it = c.kerboai_merged_item_specifics.find("brand"); it != c.kerboai_merged_item_specifics.end()) {
    c.kerboai_brand = it->second;
  }
  if (auto it = c.kerboai_merged_item_specifics.find("model"); it != c.kerboai_merged_item_specifics.end()) {
    c.kerboai_model = it->second;
  }
  c.category_group = listing_category_group(tuning, listing);
  // A hint takes precedence over the stored title, which is used when trimming the hint yields no
  // text.
  if (auto hint = records::trim_optional_text(title_hint)) {
    c.listing_title = std::move(*hint);
  } else {
    c.listing_title = std::string(trim_unicode_whitespace(listing.title));
  }
  // Different stored names can share one scoring key; the set then holds it once, while
  // listing_item_specifics keeps each name as stored.
  for (const auto& [name, _] : c.listing_item_specifics) {
    std::string key = scoring_key_of(name);
    if (!key.empty()) c.field_keys.insert(std::move(key));
  }
  return c;
}

SourcePanelComparison build_source_panel_field_provenance(const ScoringListingRow& listing,
                                                          const ResolverTuning& tuning,
                                                          const ResolverPanelLocalInput& local_input,
                                                          const std::optional<std::string>& title_hint) {
  // Everything after this either replaces or adds to the stored view, so a part the page leaves
  // out keeps the value the builder gave it.
  SourcePanelComparison c = build_source_panel_comparison(listing, tuning, title_hint);
  if (local_input.source_panel_comparison_candidates) {
    // Has to come before the provenance loop, which tests excluded_sources: with comparison
    // candidates present, provenance candidates from these six sources are dropped as well. The
    // test is for presence, so an empty candidate list also takes the stored sources out.
    exclude_panel_sources(c, {"kerboai", "discogs", "wikipedia", "wikidata", "bestbuy", "ebay"});
    // Brand and model are separate copies made by the builder, and exclude_panel_sources does not
    // touch them. Left in place, they would outlive the analysis they came from.
    c.kerboai_brand.reset();
    c.kerboai_model.reset();
  }
  if (auto group =
          category_group_for(tuning, local_input.category_id, local_input.category_name, local_input.category_path)) {
    c.category_group = std::move(group);
  }
  // Replaces the title the builder chose and starts again from the stored column, with the page's
  // title and the hint passed separately.
  c.listing_title = resolve_listing_title_hint(
      listing.title,
      local_input.listing_title ? std::optional<std::string_view>(*local_input.listing_title) : std::nullopt,
      title_hint ? std::optional<std::string_view>(*title_hint) : std::nullopt);
  // If the page names no marketplace, the default set in the struct stays.
  if (auto marketplace = records::trim_optional_text(local_input.target_marketplace)) {
    c.target_marketplace = unicode_lowercase(*marketplace);
  }
  if (local_input.target_category_field_keys) {
    // The page's category keys join those of the listing's item specifics; nothing is removed from
    // the set.
    for (const auto& name : *local_input.target_category_field_keys) {
      std::string key = scoring_key_of(name);
      if (!key.empty()) c.field_keys.insert(std::move(key));
    }
  }

  // The input map is ordered by field path, which fixes the order of the entries.
  for (const auto& [path, entry] : local_input.field_provenance) {
    const std::string field_key = normalized_key_from_field_path(path);
    if (field_key.empty() || !entry.candidates) continue;
    std::size_t position = 0;
    for (const auto& candidate : *entry.candidates) {
      // The position is taken before any candidate is skipped, so the number in a generated
      // reference is the candidate's index in the list as sent. If candidate 0 is blank and
      // candidate 1 comes from "Acme" for the field key "color", the reference is
      // "source_panel.field_provenance.acme.color.1".
      const std::size_t n = position++;
      if (!candidate.value || is_unicode_blank(candidate.source) || is_unicode_blank(*candidate.value)) continue;
      const std::string source = fold(candidate.source);
      // Exclusion is checked on the folded name, whereas the entry itself receives the source as
      // the page spelled it.
      if (c.excluded_sources.contains(source)) continue;
      const std::string key = candidate.evidence_ref ? *candidate.evidence_ref
                                                     : "source_panel.field_provenance." + source + "." + field_key +
                                                           "." + std::to_string(n);
      push_source_evidence_entry(
          c.entries,
          {.source = candidate.source,
           .query_source = std::nullopt,
           .score = candidate.score,
           .support_count = candidate.support_count,
           .source_result_count = candidate.source_result_count,
           .created_at = candidate.created_at ? std::optional<std::string_view>(*candidate.created_at) : std::nullopt,
           .evidence_ref = key},
          {{field_key, std::string(trim_unicode_whitespace(*candidate.value))}});
    }
  }

  // These candidates are not checked against excluded_sources, which by now holds the very sources
  // they stand in for; the check would discard them.
  if (local_input.source_panel_comparison_candidates) {
    std::size_t position = 0;
    for (const auto& candidate : *local_input.source_panel_comparison_candidates) {
      const std::size_t n = position++;
      std::map<std::string, std::string> values;
      for (auto& [key, value] : source_field_aliases_for(candidate.source, candidate.field_values, tuning)) {
        // Aliases can lead to the same key more than once, and the later value then replaces the
        // earlier one.
        values.insert_or_assign(std::move(key), std::move(value));
      }
      // A candidate with no usable field adds no entry, but its position is still counted, so the
      // generated references of later candidates do not shift.
      if (values.empty()) continue;
      const std::string key = candidate.evidence_key
                                  ? *candidate.evidence_key
                                  : "source_panel.comparison." + fold(candidate.source) + "." + std::to_string(n);
      // One entry carries all values of the candidate, unlike the provenance loop, which pushes
      // one entry per field value. The score is fixed at 1000 instead of being taken from the
      // candidate, the same figure SourceComparisonRecord gives a source whose stored data the
      // context holds.
      push_source_evidence_entry(
          c.entries,
          {.source = candidate.source,
           .query_source =
               candidate.source_hint ? std::optional<std::string_view>(*candidate.source_hint) : std::nullopt,
           .score = 1000.0,
           .support_count = candidate.support_count,
           .source_result_count = candidate.source_result_count,
           .created_at = candidate.created_at ? std::optional<std::string_view>(*candidate.created_at) : std::nullopt,
           .evidence_ref = key},
          std::move(values));
    }
  }
  return c;
}

// Entries, field keys and the copied brand and model are left alone, so a caller that wants those
// gone must clear them itself. A name outside the six handled below is still recorded as excluded
// and loses its update time. Excluding the same source twice changes nothing further.
void exclude_panel_sources(SourcePanelComparison& comparison, const std::vector<std::string>& sources) {
  for (const auto& name : sources) {
    const std::string key = fold(name);
    // Without this a blank name would put an empty string into the excluded set.
    if (key.empty()) continue;
    comparison.excluded_sources.insert(key);
    comparison.source_updated_at.erase(key);
    if (key == "kerboai") {
      comparison.kerboai_fields.clear();
      comparison.kerboai_item_specifics.clear();
      comparison.kerboai_merged_item_specifics.clear();
    } else if (key == "discogs") {
      comparison.discogs_fields.clear();
      comparison.discogs_query_source.reset();
    } else if (key == "bestbuy") {
      comparison.bestbuy_fields.clear();
      comparison.bestbuy_match_type.reset();
    } else if (key == "wikipedia") {
      comparison.wikipedia_fields.clear();
    } else if (key == "wikidata") {
      comparison.wikidata_fields.clear();
    } else if (key == "ebay") {
      comparison.ebay_fields.clear();
    }
  }
}

SourcePanelComparison with_resolve_fields_options(SourcePanelComparison comparison, CategoryAspectIndex index) {
  for (const auto& name : index.aspect_names) {
    std::string key = scoring_key_of(name);
    if (!key.empty()) comparison.field_keys.insert(std::move(key));
  }
  // The move has to follow the loop, which still reads the index's aspect names.
  comparison.category_aspects = std::move(index);
  return comparison;
}

// Feeds two collections with different spellings: requested_field_keys keeps the item-specific
// part as it was written, while field_keys receives the canonical key. A key that normalises to
// nothing or fails the admission rule enters neither.
SourcePanelComparison with_requested_field_keys(SourcePanelComparison comparison,
                                                const std::vector<std::string>& keys) {
  for (const auto& key : keys) {
    const std::string part = item_specifics::item_specific_key_from_field_path(key);
    const std::string normalized = normalize_item_specific_key(part);
    if (normalized.empty() || !is_admissible_scoring_field_name(key)) continue;
    item_specifics::push_unique_normalized_name(comparison.requested_field_keys, part);
    // Where no canonical key is known, the normalised form serves as the key, the same fallback
    // scoring_key_of uses.
    std::string canonical = canonical_source_field_key("", normalized).value_or(normalized);
    if (!canonical.empty()) comparison.field_keys.insert(std::move(canonical));
  }
  return comparison;
}

// ---- scoring field keys ----

ScoringFieldKeys collect_scoring_field_keys(const SourcePanelComparison& comparison) {
  // These two are placed directly and so bypass the admission rule; they are present even if a
  // rule list names them. Being first, they also keep their plain names when an item specific
  // normalises to the same key.
  ScoringFieldKeys keys{{"title", "title"}, {"description", "description"}};
  // The listing's names in byte order, so the first name of a key is always the same one.
  std::vector<std::string_view> names;
  // The views refer to names inside the comparison, which outlives this call, so sorting moves no
  // strings. The map they come from is unordered, which is why a sort is needed at all.
  names.reserve(comparison.listing_item_specifics.size());
  for (const auto& [name, _] : comparison.listing_item_specifics) names.push_back(name);
  std::ranges::sort(names);
  // The order of the three loops sets precedence for a shared key: the listing's own name first,
  // then a requested key, then a category aspect name.
  for (auto name : names) insert_scoring_field_key(keys, name);
  for (const auto& name : comparison.requested_field_keys) insert_scoring_field_key(keys, name);
  for (const auto& name : comparison.category_aspects.aspect_names) insert_scoring_field_key(keys, name);
  return keys;
}

bool is_admissible_scoring_field_name(std::string_view name) {
  const std::string part = item_specifics::item_specific_key_from_field_path(name);
  // Tested before the rule lists, so a path whose last part normalises to nothing is turned down
  // without loading the rules.
  if (normalize_item_specific_key(part).empty()) return false;
  const auto& scoring = load_resolver_rules().source_result_scoring;
  // The lists are checked against the item-specific part and not the full path, so a field is
  // judged alike whether it arrives bare or with its path.
  return !field_key_list_contains(scoring.excluded_fields, part) &&
         !field_key_list_contains(scoring.roles.metadata_only, part) &&
         !field_key_list_contains(scoring.item_specific_fill_denylist, part);
}

bool insert_scoring_field_key(ScoringFieldKeys& keys, std::string_view name) {
  if (!is_admissible_scoring_field_name(name)) return false;
  std::string part = item_specifics::item_specific_key_from_field_path(name);
  std::string key = normalize_item_specific_key(part);
  // try_emplace leaves an existing entry untouched, so false can mean either a rejected name or a
  // key that is already held.
  return keys.try_emplace(std::move(key), std::move(part)).second;
}

}  // namespace kerbonix::resolution::scoring
