/*
 * Turns a Discogs summary held as Json into a source result snapshot with its status, notes,
 * request context, candidates, selections and evidence. build_discogs_source_result does the
 * conversion; the search form first writes a response as such a summary and sends it down the same
 * path, so both give the same shape. Evidence comes from the candidates, the selected one
 * completed from the summary, or from the summary alone when the candidates offer nothing. The lot
 * merge takes finished item snapshots, moves their keys under a lot prefix and replaces what the
 * lot held for that item.
 */
#include "sources/discogs/source_snapshot.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/utf8_text.hpp"
#include "listings/search_text.hpp"
#include "records/text_helpers.hpp"
#include "sources/discogs/discogs_records.hpp"
#include "sources/discogs/match_summaries.hpp"
#include "sources/discogs/source_result_helpers.hpp"
#include "sources/pipeline/source_result_keys.hpp"

namespace kerbonix::sources::discogs {

namespace {

using pipeline::SourceCandidate;
using pipeline::SourceEvidenceCandidate;
using pipeline::SourceRequestContext;
using pipeline::SourceResultSnapshot;
using pipeline::SourceSelection;
using pipeline::SourceSelectionUseOrigin;
using pipeline::SourceStatus;

constexpr std::string_view kDiscogs = "discogs";
constexpr std::string_view kLotNote = "Multiple items detected. Use item tabs to review Discogs matches.";

// Accepts a null object so that lookups can be chained: a missing "match" makes the lookups inside
// it null too, with no test in between.
const Json* member(const Json* object, std::string_view name) {
  if (object == nullptr || !object->is_object()) return nullptr;
  auto it = object->find(name);
  return it == object->end() ? nullptr : &*it;
}

// The span borrows the elements, so the Json value must outlive it and stay unchanged while it is
// read. Null or another type gives an empty span, and loops over it do nothing.
std::span<const Json> array_elements(const Json* value) {
  if (value == nullptr || !value->is_array()) return {};
  const auto& elements = value->get_ref<const Json::array_t&>();
  return {elements.data(), elements.size()};
}

// The member's text, trimmed, when it is a text that is not blank.
std::optional<std::string> trimmed_text_member(const Json* object, std::string_view name) {
  const Json* value = member(object, name);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const std::string_view trimmed = trim_unicode_whitespace(value->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The artist part of a "<artist> - <title>" heading as Discogs writes it:
// the disambiguating " (2)" cut off and the name-variation asterisks that
// follow a letter, a digit or ")" dropped ("Artist* (2)" and "AC*DC" read as
// "Artist" and "ACDC"), white space collapsed.
std::string discogs_heading_artist(std::string_view text) {
  std::string_view artist = trim_unicode_whitespace(text);
  // The text is trimmed first, so a name that opens with a bracket has no space before it and is
  // not cut to nothing.
  if (const std::size_t paren = artist.find(" ("); paren != std::string_view::npos) artist = artist.substr(0, paren);
  std::string kept;
  kept.reserve(artist.size());
  std::optional<char32_t> last_kept;
  std::size_t offset = 0;
  while (offset < artist.size()) {
    const std::size_t start = offset;
    const std::optional<char32_t> c = next_code_point(artist, offset);
    // last_kept is left alone when an asterisk is dropped, so a run such as "Name**" loses both.
    // With nothing kept yet the asterisk stays, so "*NSYNC" is unchanged.
    if (c == U'*' && last_kept && (*last_kept == U')' || listings::is_search_alphanumeric(*last_kept))) continue;
    // Copies the original bytes of the character instead of encoding it again.
    kept.append(artist.substr(start, offset - start));
    last_kept = c;
  }
  return records::collapse_whitespace(kept);
}

// The trimmed, non-blank text elements of a list joined with ", ".
std::optional<std::string> joined_text_list(const Json* value) {
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::string joined;
  for (const Json& element : *value) {
    if (!element.is_string()) continue;
    const std::string_view trimmed = trim_unicode_whitespace(element.get_ref<const std::string&>());
    if (trimmed.empty()) continue;
    // The separator depends on what was kept, not on the position, so "Rock", " ", "Pop" gives
    // "Rock, Pop" with no empty place.
    if (!joined.empty()) joined += ", ";
    joined += trimmed;
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

// An integer year that fits the signed range, or a year written as text.
std::optional<std::string> candidate_year(const Json* value) {
  if (value == nullptr) return std::nullopt;
  std::string text;
  // Must come before the signed test, because is_number_integer is true for unsigned numbers too,
  // and a value above the signed maximum would then not fit the int64_t read there.
  if (value->is_number_unsigned()) {
    const auto year = value->get<std::uint64_t>();
    if (year > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    text = std::to_string(year);
  } else if (value->is_number_integer()) {
    text = std::to_string(value->get<std::int64_t>());
  } else if (value->is_string()) {
    text = std::string(trim_unicode_whitespace(value->get_ref<const std::string&>()));
  }
  // Also catches the types no branch took, such as null or a fraction, which leave the text empty.
  if (text.empty()) return std::nullopt;
  return text;
}

// The field values a candidate object offers to the resolution engine.
std::map<std::string, std::string> candidate_field_values(const Json& payload) {
  std::map<std::string, std::string> fields;
  if (auto title = trimmed_text_member(&payload, "title")) {
    fields["title"] = *title;
    const std::string_view heading = *title;
    // Splits at the first " - ", so "Artist* (2) - One - Two" gives the artist "Artist" and the
    // release title "One - Two", while "title" keeps the whole heading. A heading without the
    // separator gives "title" alone.
    if (const std::size_t dash = heading.find(" - "); dash != std::string_view::npos) {
      std::string artist = discogs_heading_artist(heading.substr(0, dash));
      if (!artist.empty()) fields["artist"] = std::move(artist);
      const std::string_view release_title = trim_unicode_whitespace(heading.substr(dash + 3));
      if (!release_title.empty()) fields["release_title"] = std::string(release_title);
    }
  }
  if (auto year = candidate_year(member(&payload, "year"))) fields["release_year"] = std::move(*year);
  if (auto country = trimmed_text_member(&payload, "country")) fields["country"] = std::move(*country);
  // Pairs of the name in the candidate object and the field it fills; they differ just for
  // "label", which becomes "record_label".
  constexpr std::pair<std::string_view, std::string_view> kLists[] = {
      {"format", "format"}, {"label", "record_label"}, {"genre", "genre"}, {"style", "style"}};
  for (const auto& [name, field] : kLists) {
    if (auto joined = joined_text_list(member(&payload, name))) fields[std::string(field)] = std::move(*joined);
  }
  // A catalogue number written as "none", in any case, says there is no number, so it must not
  // become a field value.
  if (auto catno = trimmed_text_member(&payload, "catno"); catno && ascii_lower(*catno) != "none") {
    fields["catalog_number"] = std::move(*catno);
  }
  if (auto upc = extract_barcode_from_identifiers(array_elements(member(&payload, "barcode")))) {
    fields["upc"] = std::move(*upc);
  }
  return fields;
}

// The summary's own field values, used when no candidate gives any.
std::map<std::string, std::string> summary_field_values(const Json& summary) {
  std::map<std::string, std::string> fields;
  if (const Json* given = member(&summary, "fields"); given != nullptr && given->is_object()) {
    for (const auto& [key, value] : given->items()) {
      if (!value.is_string() || is_unicode_blank(key)) continue;
      const std::string_view trimmed = trim_unicode_whitespace(value.get_ref<const std::string&>());
      if (!trimmed.empty()) fields[key] = std::string(trimmed);
    }
  }
  // Runs after the loop so that a suggested title replaces a "title" found among the fields.
  if (auto title = trimmed_text_member(&summary, "suggested_title")) fields["title"] = std::move(*title);
  return fields;
}

// Fills what candidate and summary evidence have in common; the caller adds the result id, the
// kind and the raw reference.
SourceEvidenceCandidate discogs_evidence(std::map<std::string, std::string> fields) {
  SourceEvidenceCandidate entry;
  entry.source_id = std::string(kDiscogs);
  entry.source_family = std::string(kDiscogs);
  entry.display_label = "Discogs";
  entry.field_values = std::move(fields);
  entry.support_count = 1;
  return entry;
}

std::vector<SourceEvidenceCandidate> build_evidence(const std::vector<SourceCandidate>& candidates,
                                                    const std::optional<Json>& summary) {
  // The summary's fields and suggested title were read from the selected
  // record's full release, where its candidate entry may hold no more than the
  // release's bare title: they are that candidate's values, so the seller's
  // pick reaches the resolver whole.
  const Json* match = summary ? member(&*summary, "match") : nullptr;
  // A selected key can exist only when the summary and its match do, so the test of selected_key
  // below also guards the use of *summary.
  const std::optional<std::string> selected_key = match ? discogs_selected_candidate_key(*match) : std::nullopt;
  std::vector<SourceEvidenceCandidate> evidence;
  for (const SourceCandidate& candidate : candidates) {
    auto fields = candidate_field_values(candidate.payload.value_or(Json::object()));
    // A candidate without an id cannot pass, because selected_key is known to hold a value here.
    if (selected_key && candidate.id == selected_key) {
      // The summary's values win over the candidate's own, while fields that only the candidate
      // has stay. With a candidate year of 1999 and a summary holding just a title, the title is
      // replaced and 1999 remains.
      for (auto& [key, value] : summary_field_values(*summary)) fields.insert_or_assign(key, std::move(value));
    }
    // Tested after the summary's values are added, so a selected candidate with no fields of its
    // own still gives evidence.
    if (fields.empty()) continue;
    SourceEvidenceCandidate entry = discogs_evidence(std::move(fields));
    entry.result_id = candidate.id;
    entry.evidence_kind = "cached_result";
    entry.score = candidate.score;
    if (candidate.id) entry.raw_ref = "discogs.candidates." + *candidate.id;
    evidence.push_back(std::move(entry));
  }
  // The summary stands in only when no candidate gave an entry; otherwise its values would count a
  // second time beside the selected candidate's.
  if (!evidence.empty() || !summary) return evidence;
  auto fields = summary_field_values(*summary);
  if (fields.empty()) return evidence;
  SourceEvidenceCandidate entry = discogs_evidence(std::move(fields));
  entry.result_id = "summary";
  entry.evidence_kind = "source_summary";
  entry.raw_ref = "discogs.summary.fields";
  evidence.push_back(std::move(entry));
  return evidence;
}

// Needs a "query" member inside match; without one there is no context. Once it is found, match is
// known not to be null, so copying *match below is valid.
std::optional<SourceRequestContext> build_request_context(const Json* match) {
  const Json* query = member(match, "query");
  if (query == nullptr) return std::nullopt;
  SourceRequestContext context;
  // The order is the preference: the first text that is not blank becomes the query. With a blank
  // release title and a catalogue number "ABC 1", the query is "ABC 1".
  for (std::string_view name : {"release_title", "catalog_number", "barcode"}) {
    if (auto text = trimmed_text_member(query, name)) {
      context.query = std::move(text);
      break;
    }
  }
  // The source named on match comes first; the one inside the query is used when that is absent or
  // not a text.
  if (const Json* source = member(match, "query_source"); source != nullptr && source->is_string()) {
    context.query_source = source->get<std::string>();
  } else if (const Json* inner = member(query, "source"); inner != nullptr && inner->is_string()) {
    context.query_source = inner->get<std::string>();
  }
  context.metadata = *match;
  return context;
}

// Rescopes a key to the lot item; a key that is blank stays as it is.
void scope_key_to_lot(std::optional<std::string>& key, std::int64_t lot_index) {
  // Changes the key in place and lower-cases it, so "Release:5" for item 2 becomes
  // "lot:2:release:5". An id that is absent stays absent, and such an entry is not found by the
  // prefix removal of a later merge.
  if (!key) return;
  const std::string inner = ascii_lower(*key);
  if (inner.empty()) return;
  key = pipeline::discogs_lot_candidate_key_text(lot_index, inner);
}

bool has_prefix(const std::optional<std::string>& key, std::string_view prefix) {
  return key && std::string_view(*key).starts_with(prefix);
}

}  // namespace

// The pointers taken below look into `summary`, so it is moved into the snapshot only as the last
// step. Without a summary the result is a bare success with its time.
SourceResultSnapshot build_discogs_source_result(std::optional<Json> summary, std::string updated_at,
                                                 SourceSelectionUseOrigin use_origin) {
  SourceResultSnapshot snapshot;
  snapshot.status = SourceStatus::success;
  snapshot.updated_at = std::move(updated_at);
  if (!summary) return snapshot;

  const Json& root = *summary;
  if (const Json* status = member(&root, "status"); status != nullptr && status->is_string()) {
    // A missing status, or a text the parser does not know, counts as success.
    snapshot.status =
        pipeline::parse_source_status(status->get_ref<const std::string&>()).value_or(SourceStatus::success);
  }
  for (const Json& note : array_elements(member(&root, "notes"))) {
    if (note.is_string()) snapshot.notes.push_back(note.get<std::string>());
  }

  const Json* match = member(&root, "match");
  snapshot.request_context = build_request_context(match);
  snapshot.candidates = collect_discogs_candidates(array_elements(member(match, "candidates")));

  if (const Json* selected = member(match, "selected"); selected != nullptr) {
    if (auto selection = read_candidate_score_and_reasons(*selected, use_origin)) snapshot.selection = std::move(selection);
  }
  // The presence of "selected_results" decides, not its content: an empty list gives no selections
  // even when "selected" is set. Without the member, the single selection becomes the list, so
  // readers of the list see it as well.
  if (const Json* listed = member(match, "selected_results"); listed != nullptr) {
    snapshot.selections = collect_discogs_selections(array_elements(listed), use_origin);
  } else if (snapshot.selection) {
    snapshot.selections.push_back(*snapshot.selection);
  }

  // Takes the candidates just collected, so it must follow them, and reads the summary, so it must
  // come before the move.
  snapshot.evidence = build_evidence(snapshot.candidates, summary);
  snapshot.summary = std::move(summary);
  return snapshot;
}

// Writes the response in the layout of a stored summary and converts that. No "selected" member is
// written, so the snapshot has candidates but no selection. Members are set in ascending name
// order, the order put_ordered_member in source_result_helpers.cpp relies on.
SourceResultSnapshot build_discogs_search_snapshot(const DiscogsSearchResponse& response, std::string_view search_text,
                                                   const std::optional<std::string>& mode, std::string updated_at) {
  // A mode of " Master " gives the query source "discogs.search.master"; a missing or blank one
  // gives "discogs.search.all".
  std::string mode_word = mode ? ascii_lower(trim_unicode_whitespace(*mode)) : std::string();
  if (mode_word.empty()) mode_word = "all";

  Json candidates = Json::array();
  for (const DiscogsSearchResult& result : response.results) {
    candidates.push_back(discogs_search_result_to_json_value(result));
  }
  Json query = Json::object();
  // Stored under the name build_request_context tries first, so the search text becomes the
  // context's query.
  query["release_title"] = std::string(trim_unicode_whitespace(search_text));
  query["source"] = "discogs.search";

  Json match = Json::object();
  match["candidates"] = std::move(candidates);
  match["pagination"] = response.pagination ? discogs_pagination_to_json_value(*response.pagination) : Json(nullptr);
  match["query"] = std::move(query);
  match["query_source"] = "discogs.search." + mode_word;

  Json summary = Json::object();
  summary["match"] = std::move(match);
  summary["notes"] = Json::array();
  summary["status"] = response.results.empty() ? "no_match" : "success";
  return build_discogs_source_result(std::move(summary), std::move(updated_at), SourceSelectionUseOrigin::observed);
}

// Has no "match": the picks of the items are held in the lot snapshot's lists under their lot
// keys, not in this summary.
Json build_discogs_lot_summary() {
  Json summary = Json::object();
  summary["notes"] = Json::array({std::string(kLotNote)});
  summary["status"] = "lot_detected";
  return summary;
}

// Puts one item's snapshot in place of what the lot held for that index. Candidates, evidence and
// selections are carried over; the item's own status, notes, request context and summary are not.
void merge_discogs_lot_source_result(SourceResultSnapshot& lot, SourceResultSnapshot item, std::int64_t lot_index,
                                     std::string updated_at) {
  // Keys are scoped before anything is added, so entries of different items that name the same
  // release stay apart. The evidence id "summary" is scoped too, which lets a later merge of the
  // item remove it.
  for (SourceCandidate& candidate : item.candidates) scope_key_to_lot(candidate.id, lot_index);
  for (SourceEvidenceCandidate& entry : item.evidence) scope_key_to_lot(entry.result_id, lot_index);
  for (SourceSelection& selection : item.selections) scope_key_to_lot(selection.candidate_id, lot_index);
  if (item.selection) scope_key_to_lot(item.selection->candidate_id, lot_index);

  // The empty inner key gives the bare prefix, such as "lot:1:". Its closing colon keeps item 1
  // from matching the keys of item 12.
  const std::string prefix = pipeline::discogs_lot_candidate_key_text(lot_index, "");
  std::erase_if(lot.candidates, [&](const SourceCandidate& c) { return has_prefix(c.id, prefix); });
  std::erase_if(lot.evidence, [&](const SourceEvidenceCandidate& e) { return has_prefix(e.result_id, prefix); });
  std::erase_if(lot.selections, [&](const SourceSelection& s) { return has_prefix(s.candidate_id, prefix); });

  // Has to follow the removal, which would otherwise take out the new entries, since they carry
  // the same prefix.
  std::ranges::move(item.candidates, std::back_inserter(lot.candidates));
  std::ranges::move(item.evidence, std::back_inserter(lot.evidence));
  std::ranges::move(item.selections, std::back_inserter(lot.selections));

  // The last of the list is the item just merged when it has a selection, else what remains from
  // another item. With nothing left the lot has no selection.
  lot.selection = lot.selections.empty() ? std::nullopt : std::optional<SourceSelection>(lot.selections.back());
  lot.status = SourceStatus::success;
  lot.summary = build_discogs_lot_summary();
  lot.updated_at = std::move(updated_at);
}

}  // namespace kerbonix::sources::discogs
