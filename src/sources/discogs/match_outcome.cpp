/*
 * Decides what a Discogs search result may change in a listing and describes that decision as
 * JSON. The merged field-source configuration comes first: it tells for the title and each item
 * specific whether Discogs may write there. The selection then works on a parsed copy of the
 * listing's item specifics, fills open values and records differing ones as conflicts without
 * overwriting them. The outcome object is built from that selection and the same search result.
 * The listing is passed as const, so storing the new values is left to the caller.
 */
#include "sources/discogs/match_outcome.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "listings/listing.hpp"
#include "listings/template_record.hpp"
#include "records/decode.hpp"
#include "settings/source_automation_gates.hpp"
#include "source_coordinator/source_scope.hpp"
#include "sources/discogs/discogs_records.hpp"
#include "sources/discogs/lookup_query.hpp"
#include "sources/discogs/match_defaults.hpp"

namespace kerbonix::sources::discogs {

namespace {

// Only unreadable text becomes an empty object. Valid JSON of another type, such as an array,
// comes back as it is, so callers still check is_object.
Json outcome_parse_object(std::string_view text) {
  auto parsed = records::parse_json_text(text);
  return parsed ? std::move(*parsed) : Json::object();
}

std::optional<FieldSourceKind> outcome_kind_of_text(std::string_view text) {
  if (text == "manual") return FieldSourceKind::manual;
  if (text == "kerboai") return FieldSourceKind::kerboai;
  if (text == "discogs") return FieldSourceKind::discogs;
  if (text == "wikipedia") return FieldSourceKind::wikipedia;
  return std::nullopt;
}

// A field without a configured source counts as open to Discogs; one assigned to manual, kerboai
// or wikipedia is left alone.
bool outcome_discogs_may_write(const Json& field_sources, std::string_view field_key) {
  const FieldSourceKind kind = field_source_kind(field_sources, field_key);
  return kind == FieldSourceKind::discogs || kind == FieldSourceKind::none;
}

// Objects built here keep their members in ascending byte order of the keys.
void outcome_sort_members(Json& object) {
  if (!object.is_object()) return;
  std::vector<std::pair<std::string, Json>> members;
  for (auto it = object.begin(); it != object.end(); ++it) members.emplace_back(it.key(), std::move(*it));
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  object = Json::object();
  for (auto& [key, value] : members) object[key] = std::move(value);
}

// An existing text is never replaced: a different one becomes a conflict, and one that differs
// only in case or outer whitespace is left without any record. A member that yields no lookup text
// falls through and is filled like a missing one.
void offer_discogs_field_value(DiscogsSourceSelection& selection, const std::string& key, const std::string& value) {
  if (is_unicode_blank(value)) return;
  if (auto it = selection.item_specifics.find(key); it != selection.item_specifics.end()) {
    if (auto current = json_value_to_lookup_text(*it)) {
      if (!texts_equal_ignoring_case(*current, value)) selection.conflicts.insert_or_assign(key, std::pair(*current, value));
      return;
    }
  }
  selection.item_specifics[key] = value;
  selection.applied.insert_or_assign(key, value);
}

std::string outcome_query_source(const Json& match) {
  if (!match.is_object()) return {};
  auto it = match.find("query_source");
  return it != match.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The pointer reaches into `match` and lives only as long as that object is unchanged. The member
// may have any JSON type, so callers test it before reading.
const Json* outcome_selected_member(const Json& match, std::string_view key) {
  if (!match.is_object()) return nullptr;
  auto selected = match.find("selected");
  if (selected == match.end() || !selected->is_object()) return nullptr;
  auto it = selected->find(key);
  return it == selected->end() ? nullptr : &*it;
}

// An object of texts, keys ascending whatever the map's own order.
template <class Map>
Json outcome_text_object(const Map& map) {
  const std::map<std::string, std::string> sorted(map.begin(), map.end());
  Json object = Json::object();
  for (const auto& [key, value] : sorted) object[key] = value;
  return object;
}

}  // namespace

Json merge_field_sources(std::string_view template_field_sources, const std::optional<std::string>& listing_override) {
  Json base = outcome_parse_object(template_field_sources);
  if (!listing_override || is_unicode_blank(*listing_override)) return base;
  const Json overlay = outcome_parse_object(*listing_override);
  // From here the result is an object: a base of another type is dropped, and an overlay of
  // another type adds nothing.
  Json merged = base.is_object() ? std::move(base) : Json::object();
  if (overlay.is_object()) {
    // Members are replaced whole, not merged in depth. With base {"title": "manual",
    // "item:artist": "discogs"} and override {"title": "discogs"}, the title becomes "discogs" and
    // the artist keeps its entry.
    for (auto it = overlay.begin(); it != overlay.end(); ++it) merged[it.key()] = *it;
  }
  outcome_sort_members(merged);
  return merged;
}

FieldSourceKind field_source_kind(const Json& field_sources, std::string_view field_key) {
  if (!field_sources.is_object()) return FieldSourceKind::none;
  auto it = field_sources.find(field_key);
  if (it == field_sources.end()) return FieldSourceKind::none;
  const Json& value = *it;
  // An entry is either a bare source name or an object. An unknown name gives none rather than an
  // error.
  if (value.is_string()) return outcome_kind_of_text(value.get_ref<const std::string&>()).value_or(FieldSourceKind::none);
  if (!value.is_object()) return FieldSourceKind::none;
  // A non-blank template text or the mode "template" outranks "source", so {"mode": "template",
  // "source": "manual"} gives none. These checks must stay ahead of the one for "source".
  if (auto tmpl = value.find("template");
      tmpl != value.end() && tmpl->is_string() && !is_unicode_blank(tmpl->get_ref<const std::string&>())) {
    return FieldSourceKind::none;
  }
  if (auto mode = value.find("mode"); mode != value.end() && mode->is_string() && *mode == "template") {
    return FieldSourceKind::none;
  }
  if (auto source = value.find("source"); source != value.end() && source->is_string()) {
    return outcome_kind_of_text(source->get_ref<const std::string&>()).value_or(FieldSourceKind::none);
  }
  return FieldSourceKind::none;
}

bool discogs_title_available(const listings::Template& tmpl, const Json& field_sources) {
  if (field_sources.is_object() && field_sources.contains("title")) return true;
  const Json schema = outcome_parse_object(tmpl.ai_schema_json);
  return schema.is_object() && schema.contains("title");
}

// The source name is parsed first; a known one is then judged from the template's services
// together with the listing's override.
bool is_source_available_for_template(const listings::Template& tmpl, std::string_view listing_override,
                                      std::string_view source_id) {
  const std::optional<SourceId> source = parse_source_id(source_id);
  if (!source) return false;
  return settings::is_source_available_for_listing(tmpl.services_json, listing_override, *source);
}

bool is_discogs_available_for_listing(const listings::Template& tmpl, std::string_view listing_override) {
  return is_source_available_for_template(tmpl, listing_override, "discogs");
}

bool texts_equal_ignoring_case(std::string_view a, std::string_view b) {
  return unicode_lowercase(trim_unicode_whitespace(a)) == unicode_lowercase(trim_unicode_whitespace(b));
}

DiscogsSourceSelection build_discogs_source_selection(const listings::Listing& listing,
                                                      const DiscogsListingSearchResult& match,
                                                      const Json& field_sources, bool title_available) {
  DiscogsSourceSelection selection;
  selection.item_specifics = outcome_parse_object(listing.item_specifics_json);
  if (!selection.item_specifics.is_object()) selection.item_specifics = Json::object();

  const std::string query_source = outcome_query_source(match.match);
  const Json* score = outcome_selected_member(match.match, "score");
  // The score of the selected candidate wins; the default for the query source steps in only when
  // that score is missing or not a number.
  selection.score = score != nullptr && score->is_number() ? score->get<double>()
                                                           : default_discogs_match_score(query_source);
  if (const Json* reasons = outcome_selected_member(match.match, "reasons"); reasons != nullptr && reasons->is_array()) {
    for (const Json& reason : *reasons) {
      if (reason.is_string()) selection.reasons.push_back(reason.get<std::string>());
    }
  }
  // Also reached when "reasons" was an array without a single text, so the selection has at least
  // one reason.
  if (selection.reasons.empty()) selection.reasons = default_discogs_match_reasons(query_source);

  auto artist = match.fields.find("artist");
  auto release_title = match.fields.find("release_title");
  // Both parts are needed: "Artist A" and "Album B" give "Artist A - Album B", while one alone
  // gives no suggestion.
  if (artist != match.fields.end() && release_title != match.fields.end()) {
    selection.suggested_title = artist->second + " - " + release_title->second;
  }

  // The suggestion stays in the selection even when the title may not be written; only applying it
  // or reporting a conflict depends on this check.
  if (title_available && selection.suggested_title && outcome_discogs_may_write(field_sources, "title")) {
    if (!is_unicode_blank(listing.title)) {
      if (!texts_equal_ignoring_case(listing.title, *selection.suggested_title)) {
        selection.conflicts.insert_or_assign("title", std::pair(listing.title, *selection.suggested_title));
      }
    } else {
      selection.new_title = selection.suggested_title;
      selection.applied.insert_or_assign("title", *selection.suggested_title);
    }
  }

  for (const auto& [key, value] : match.fields) {
    if (outcome_discogs_may_write(field_sources, "item:" + key)) offer_discogs_field_value(selection, key, value);
  }
  // The record label is offered a second time under "label", but only if the listing already has
  // that member, so no "label" is created here. The copy has its own permission, "item:label",
  // apart from "item:record_label".
  if (auto label = match.fields.find("record_label");
      label != match.fields.end() && selection.item_specifics.contains("label") &&
      outcome_discogs_may_write(field_sources, "item:label")) {
    offer_discogs_field_value(selection, "label", label->second);
  }
  // Values added above may stand after the existing members, so the order is restored last.
  outcome_sort_members(selection.item_specifics);
  return selection;
}

// Both arguments must belong together: applied values, conflicts and the suggested title come from
// the selection, the rest from the search result it was built from.
Json build_discogs_match_outcome(const DiscogsListingSearchResult& match, const DiscogsSourceSelection& selection) {
  Json conflicts = Json::object();
  for (const auto& [key, pair] : selection.conflicts) {
    Json entry = Json::object();
    entry["current"] = pair.first;
    entry["suggested"] = pair.second;
    conflicts[key] = std::move(entry);
  }
  Json outcome = Json::object();
  outcome["applied"] = outcome_text_object(selection.applied);
  outcome["conflicts"] = std::move(conflicts);
  outcome["fields"] = outcome_text_object(match.fields);
  outcome["match"] = match.match;
  outcome["notes"] = match.notes;
  outcome["status"] = match.status;
  outcome["suggested_title"] = selection.suggested_title ? Json(*selection.suggested_title) : Json(nullptr);
  return outcome;
}

void clear_discogs_search_selection(DiscogsListingSearchResult& match) {
  match.release.reset();
  match.master.reset();
  match.fields.clear();
  // Only the chosen candidate leaves the evidence; its other members, such as "query_source", and
  // the notes stay.
  if (match.match.is_object()) match.match.erase("selected");
  match.status = "ok";
}

}  // namespace kerbonix::sources::discogs
