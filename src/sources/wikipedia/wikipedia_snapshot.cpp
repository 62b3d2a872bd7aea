/*
 * Turns a listing's Wikipedia summary and its history into a source result, and edits that history
 * as summaries are fetched, claimed or cleared. Entries go through one selectability test built on
 * the status, the resolved title and the usable field values. Those that pass give a candidate, an
 * evidence item and, with a use origin, a selection, linked by the same resolved title. Merging
 * filters the history and adds to it, while promotion orders it and makes its last entry the
 * summary. An identity key decides which history entry a fetch replaces; the looser title keys
 * serve claims and clearing.
 */
#include "sources/wikipedia/wikipedia_snapshot.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "core/utf8_text.hpp"
#include "records/text_helpers.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/source_match_mutations.hpp"
#include "sources/pipeline/source_result_keys.hpp"
#include "sources/pipeline/source_selection_helpers.hpp"

namespace kerbonix::sources::wikipedia {

namespace sp = sources::pipeline;

namespace wikipedia_snapshot_detail {

// A missing text becomes a JSON null, so the member stays present in the metadata objects built
// below.
Json optional_text_value(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// The text an entry of the history is judged by on its own: its title, else
// its url, else nothing.
std::string own_title(const WikipediaSummary& entry) {
  // A present but blank title is returned as it is and the url is not tried, so such an entry has
  // no resolved title and fails the selectability test.
  if (entry.title) return *entry.title;
  if (entry.url) return *entry.url;
  return {};
}

// The pointers refer into `summary`, which must outlive them and keep its history unchanged while
// they are in use.
std::vector<const WikipediaSummary*> snapshot_entries(const WikipediaSummary& summary) {
  std::vector<const WikipediaSummary*> entries;
  if (summary.used_results.empty()) {
    entries.push_back(&summary);
    return entries;
  }
  entries.reserve(summary.used_results.size());
  for (const auto& entry : summary.used_results) entries.push_back(&entry);
  return entries;
}

}  // namespace wikipedia_snapshot_detail

// A status that doesn't read as success keeps a summary out of the candidates, evidence and
// selections, whatever text it carries.
sp::SourceStatus wikipedia_summary_status(const WikipediaSummary& summary) {
  return sp::parse_wikidata_summary_status(summary.status);
}

// Candidate ids, selection ids and evidence result ids are all taken from here, which is what lets
// them refer to one another. Changing the trimming or the fallback in one caller alone would break
// that link.
std::optional<std::string> resolved_title_or_requested(const WikipediaSummary& summary,
                                                       std::string_view requested_title) {
  if (auto title = records::trim_optional_text(summary.title)) return title;
  const std::string_view requested = trim_unicode_whitespace(requested_title);
  if (requested.empty()) return std::nullopt;
  return std::string(requested);
}

std::map<std::string, std::string> wikipedia_entry_field_values(const WikipediaSummary& summary) {
  std::map<std::string, std::string> values;
  // The copied fields go in first so that the summary's own texts override them. With a field
  // title "AE-1" and a summary title " Canon AE-1 " the result is "Canon AE-1"; with a blank
  // summary title "AE-1" stays.
  if (summary.fields) values = *summary.fields;
  if (auto title = records::trim_optional_text(summary.title)) values["title"] = std::move(*title);
  // An extract, even a blank one, speaks for the page instead of the short
  // description.
  const std::optional<std::string> description = summary.extract ? records::trim_optional_text(summary.extract)
                                                                 : records::trim_optional_text(summary.description);
  // When nothing was chosen, a "description" that came with the copied fields is left in place.
  if (description) values["description"] = *description;
  return values;
}

std::map<std::string, std::string> wikipedia_entry_usable_field_values(const WikipediaSummary& summary) {
  std::map<std::string, std::string> values = wikipedia_entry_field_values(summary);
  // Blankness is only tested here: a value such as " red " is kept with its spaces, while one made
  // of spaces alone is dropped.
  std::erase_if(values, [](const auto& entry) { return is_unicode_blank(entry.first) || is_unicode_blank(entry.second); });
  return values;
}

bool wikipedia_summary_is_selectable(const WikipediaSummary& summary, std::string_view requested_title) {
  if (wikipedia_summary_status(summary) != sp::SourceStatus::success) return false;
  // Neither `fields` nor the requested title can stand in for the summary's own text at this step.
  if (!records::trim_optional_text(summary.title) && !records::trim_optional_text(summary.extract) && !records::trim_optional_text(summary.description))
    return false;
  if (!resolved_title_or_requested(summary, requested_title)) return false;
  // This can still fail after the text test. With no title, no fields, a blank extract and the
  // description "Camera", the blank extract shuts out the description, so no field value is left.
  return !wikipedia_entry_usable_field_values(summary).empty();
}

std::optional<std::string> wikipedia_summary_key(const WikipediaSummary& summary) {
  const std::optional<std::string>& identity = summary.title ? summary.title : summary.url;
  if (!identity) return std::nullopt;
  // The view points into the summary's own string, which `identity` refers to without a copy. Only
  // ASCII letters are folded below, so titles that differ in the case of an accented letter stay
  // separate entries.
  const std::string_view trimmed = trim_unicode_whitespace(*identity);
  if (trimmed.empty()) return std::nullopt;
  return ascii_lower(trimmed);
}

std::vector<std::string> collect_wikipedia_title_keys(const WikipediaSummary& summary,
                                                      std::string_view requested_title) {
  std::vector<std::string> keys;
  // The resolved title always repeats the trimmed title or the trimmed requested title, so it adds
  // no key of its own. For the request "Leica M3", the title " Leica M3 " and no url, the four
  // slots shrink to the single key "Leica M3".
  const std::optional<std::string> row[] = {std::string(requested_title), summary.title, summary.url,
                                            resolved_title_or_requested(summary, requested_title)};
  for (const auto& text : row) {
    if (auto key = records::trim_optional_text(text)) keys.push_back(std::move(*key));
  }
  // Sorting has to come first, because std::unique drops only neighbouring duplicates.
  std::ranges::sort(keys);
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

std::vector<SourceResultPartition> wikipedia_title_key_set(const WikipediaSummary& summary,
                                                           std::string_view requested_title) {
  std::vector<SourceResultPartition> scopes;
  for (const auto& key : collect_wikipedia_title_keys(summary, requested_title)) {
    // A key that has no normalised form gives no scope, so the result can be shorter than the key
    // list, or empty.
    if (auto result_key = sp::normalize_source_result_id(SourceId::wikipedia, key))
      scopes.push_back(SourceResultPartition::candidate(std::move(*result_key)));
  }
  return scopes;
}

Json build_wikimedia_title_metadata(const WikipediaSummary& summary, std::string_view requested_title,
                                    std::string_view language) {
  using wikipedia_snapshot_detail::optional_text_value;
  Json metadata = Json::object();
  metadata["language"] = std::string(language);
  metadata["requested_title"] = std::string(requested_title);
  // This is the summary's title as stored, untrimmed and null when absent; it does not fall back
  // to the requested title as the selection's candidate id does.
  metadata["resolved_title"] = optional_text_value(summary.title);
  metadata["url"] = optional_text_value(summary.url);
  return metadata;
}

Json wikipedia_request_context_metadata(const WikipediaSummary& summary, std::string_view requested_title,
                                        std::string_view language) {
  Json metadata = Json::object();
  metadata["language"] = std::string(language);
  metadata["requested_title"] = std::string(requested_title);
  metadata["summary_url"] = wikipedia_snapshot_detail::optional_text_value(summary.url);
  return metadata;
}

std::optional<sp::SourceSelection> wikipedia_summary_selection(std::string_view requested_title,
                                                               std::string_view language,
                                                               sp::SourceSelectionUseOrigin use_origin,
                                                               const WikipediaSummary& entry) {
  std::optional<std::string> resolved = resolved_title_or_requested(entry, requested_title);
  if (!resolved) return std::nullopt;
  sp::SourceSelection selection;
  // The same function gives the candidate its id, so a selection and a candidate made from one
  // entry and one requested title match.
  selection.candidate_id = std::move(resolved);
  selection.reasons = {"Summary page selected from requested title."};
  selection.metadata = build_wikimedia_title_metadata(entry, requested_title, language);
  selection.use_origin = use_origin;
  return selection;
}

std::vector<sp::SourceSelection> collect_wikipedia_summary_selections(const std::vector<WikipediaSummary>& summaries,
                                                                      const WikipediaSelectionContext& context) {
  std::vector<sp::SourceSelection> selections;
  for (const auto& summary : summaries) {
    if (auto selection =
            wikipedia_summary_selection(context.requested_title, context.language, context.use_origin, summary))
      selections.push_back(std::move(*selection));
  }
  return selections;
}

sp::SourceCandidate build_wikipedia_summary_candidate(const WikipediaSummary& summary,
                                                      std::string_view requested_title) {
  sp::SourceCandidate candidate;
  candidate.id = resolved_title_or_requested(summary, requested_title);
  // A present title is shown as stored, while the id above is trimmed; the two can differ in outer
  // spaces.
  candidate.label = summary.title ? *summary.title : std::string(trim_unicode_whitespace(requested_title));
  candidate.description = summary.description;
  candidate.reasons = {"Wikipedia summary match"};
  candidate.payload = wikipedia_summary_to_json_value(summary);
  return candidate;
}

sp::SourceEvidenceCandidate build_wikipedia_summary_evidence(const WikipediaSummary& summary,
                                                             std::string_view requested_title) {
  sp::SourceEvidenceCandidate evidence;
  const std::optional<std::string> resolved = resolved_title_or_requested(summary, requested_title);
  evidence.source_id = "wikipedia";
  evidence.source_family = "wikimedia";
  evidence.display_label = "Wikipedia";
  evidence.result_id = resolved;
  evidence.evidence_kind = "source_summary";
  evidence.field_values = wikipedia_entry_usable_field_values(summary);
  evidence.support_count = 1;
  // For the resolved title "Leica M3" the reference is "wikipedia.summary.Leica M3".
  evidence.raw_ref = resolved ? "wikipedia.summary." + *resolved : std::string("wikipedia.summary");
  return evidence;
}

sp::SourceResultSnapshot build_wikipedia_result_snapshot(const WikipediaSummary& summary,
                                                         std::string_view requested_title, std::string_view language,
                                                         std::string_view updated_at,
                                                         std::optional<sp::SourceSelectionUseOrigin> use_origin) {
  sp::SourceResultSnapshot snapshot;
  // Status, summary and notes come from the summary itself, not from its history, so a snapshot
  // with a failed status can still hold candidates from earlier entries.
  snapshot.status = wikipedia_summary_status(summary);
  snapshot.summary = wikipedia_summary_to_json_value(summary);
  if (summary.notes) snapshot.notes = *summary.notes;

  sp::SourceRequestContext context;
  // The query is trimmed, while the metadata keeps the requested title exactly as given.
  context.query = std::string(trim_unicode_whitespace(requested_title));
  context.query_source = "wikipedia.title";
  context.metadata = wikipedia_request_context_metadata(summary, requested_title, language);
  snapshot.request_context = std::move(context);

  std::vector<WikipediaSummary> selectable;
  for (const WikipediaSummary* entry : wikipedia_snapshot_detail::snapshot_entries(summary)) {
    // One test guards all three lists, so they run in parallel: with a use origin, the selection
    // at a given position belongs to the candidate and the evidence at that position. A selectable
    // entry has a resolved title, so no selection drops out later.
    if (!wikipedia_summary_is_selectable(*entry, requested_title)) continue;
    snapshot.candidates.push_back(build_wikipedia_summary_candidate(*entry, requested_title));
    snapshot.evidence.push_back(build_wikipedia_summary_evidence(*entry, requested_title));
    if (use_origin) selectable.push_back(strip_wikipedia_used_results(*entry));
  }
  if (use_origin) {
    snapshot.selections = collect_wikipedia_summary_selections(
        selectable, WikipediaSelectionContext{std::string(requested_title), std::string(language), *use_origin});
  }
  // The primary selection names the summary itself; when its page is not in
  // the history it names no candidate of the snapshot.
  if (use_origin && wikipedia_summary_is_selectable(summary, requested_title))
    snapshot.selection = wikipedia_summary_selection(requested_title, language, *use_origin, summary);
  snapshot.updated_at = std::string(updated_at);
  return snapshot;
}

// The title first requested for an old entry is not kept with it, so each is judged by its own
// title or url. An entry with an extract and a url but no title stays, with the url as its
// resolved title.
void retain_selectable_wikipedia_entries(std::vector<WikipediaSummary>& entries) {
  std::erase_if(entries, [](const WikipediaSummary& entry) {
    return !wikipedia_summary_is_selectable(entry, wikipedia_snapshot_detail::own_title(entry));
  });
}

void remove_wikipedia_entries_with_key(std::vector<WikipediaSummary>& entries, const std::optional<std::string>& key) {
  // Two missing keys compare equal, so a call without a key removes the entries that have none.
  std::erase_if(entries, [&](const WikipediaSummary& entry) { return wikipedia_summary_key(entry) == key; });
}

WikipediaSummary strip_wikipedia_used_results(WikipediaSummary summary) {
  summary.used_results.clear();
  return summary;
}

WikipediaMergedSummary merge_wikipedia_used_results(const std::optional<WikipediaSummary>& stored,
                                                    std::string_view requested_title,
                                                    const WikipediaSummary& fetched) {
  WikipediaMergedSummary merged;
  merged.requested_title = std::string(requested_title);
  // When this is false the fetched summary still becomes the merged summary, but it stays out of
  // the history; callers tell the cases apart by this flag.
  merged.selectable = wikipedia_summary_is_selectable(fetched, requested_title);
  WikipediaSummary entry = strip_wikipedia_used_results(fetched);

  std::vector<WikipediaSummary> history;
  if (stored) {
    if (stored->used_results.empty()) {
      // A stored summary without a history counts as its own single entry, so the next fetch does
      // not lose it.
      history.push_back(strip_wikipedia_used_results(*stored));
    } else {
      history.reserve(stored->used_results.size() + 1);
      for (const auto& used : stored->used_results) history.push_back(strip_wikipedia_used_results(used));
    }
  }
  retain_selectable_wikipedia_entries(history);
  if (merged.selectable) {
    // Removal must come before the push, or the new entry would be removed with its older copies.
    // With the history A, B and a new fetch of A, the result is B, A. Entries that passed the
    // filter above all have a key, so a fetched summary without one replaces nothing.
    remove_wikipedia_entries_with_key(history, wikipedia_summary_key(entry));
    // The entry is copied here because it is moved into the merged summary just below.
    history.push_back(entry);
  }
  merged.summary = std::move(entry);
  merged.summary.used_results = std::move(history);
  return merged;
}

void promote_latest_claimed_wikipedia_result(SourceCoordinator& coordinator, const ListingId& listing_id,
                                             WikipediaSummary& summary) {
  if (summary.used_results.empty()) return;
  // The history is moved out and sorted apart; until the final assignment `summary` is without it.
  std::vector<WikipediaSummary> ordered = std::move(summary.used_results);
  sp::sort_by_latest_claim(coordinator, listing_id, SourceId::wikipedia, ordered,
                           [](const WikipediaSummary& entry) { return wikipedia_summary_key(entry); });
  // The early return ensures there is a last entry. It is copied before the list is moved, and
  // stays in the list too. If B in the history B, A has the later claim, the order becomes A, B
  // and B's texts replace the former top-level ones.
  WikipediaSummary promoted = strip_wikipedia_used_results(ordered.back());
  promoted.used_results = std::move(ordered);
  summary = std::move(promoted);
}

bool wikipedia_summary_matches_keys(const WikipediaSummary& entry, const std::vector<std::string>& requested_keys) {
  std::set<std::string> wanted;
  for (const auto& key : requested_keys) {
    // Title keys keep their case, so both sides are normalised before they are compared.
    if (auto normalized = sp::normalize_source_result_id(SourceId::wikipedia, key)) wanted.insert(std::move(*normalized));
  }
  if (wanted.empty()) return false;
  // The empty requested title is dropped as blank, so the entry is matched by its own title and
  // url alone.
  for (const auto& key : collect_wikipedia_title_keys(entry, "")) {
    auto normalized = sp::normalize_source_result_id(SourceId::wikipedia, key);
    if (normalized && wanted.contains(*normalized)) return true;
  }
  return false;
}

std::vector<WikipediaSummary> remove_matched_wikipedia_entries(const std::vector<WikipediaSummary>& entries,
                                                               const std::set<std::string>& cleared_keys) {
  std::vector<WikipediaSummary> remaining;
  for (const auto& entry : entries) {
    const std::vector<std::string> keys = collect_wikipedia_title_keys(entry, "");
    if (sp::collect_candidate_key_set(SourceId::wikipedia, keys, cleared_keys).empty()) remaining.push_back(entry);
  }
  return remaining;
}

void insert_wikipedia_summary_title_keys(const std::vector<WikipediaSummary>& entries, std::set<std::string>& keys) {
  for (const auto& entry : entries) {
    // The url is not used as a substitute here. These keys also differ in form from the identity
    // key, which folds ASCII letters only, so the two should not be compared.
    if (!entry.title) continue;
    if (auto key = sp::into_normalized_key(*entry.title)) keys.insert(std::move(*key));
  }
}

}  // namespace kerbonix::sources::wikipedia
