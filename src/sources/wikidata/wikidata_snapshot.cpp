/*
 * Turns a stored or freshly fetched Wikidata summary into pipeline records and maintains the
 * history kept in its `used_results`. One selectability test gates both jobs: the merge drops
 * history entries that fail it, and the snapshot builder skips them when making candidates,
 * evidence and selections. The merge appends a selectable fetched entity, the promotion reorders
 * the list and rewrites the top from its last entry, and the builder reads the outcome. No state
 * is held between calls.
 */
#include "sources/wikidata/wikidata_snapshot.hpp"

#include <cstddef>
#include <utility>

#include "core/utf8_text.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/source_result_keys.hpp"
#include "sources/pipeline/source_selection_helpers.hpp"

namespace kerbonix::sources::wikidata {

namespace wikidata_snapshot_detail {

namespace sp = sources::pipeline;

constexpr std::string_view kCandidateReason = "Wikidata entity selected";
constexpr std::string_view kSelectionReason = "Entity chosen from Wikidata lookup id.";

bool present_and_not_blank(const std::optional<std::string>& text) { return text && !is_unicode_blank(*text); }

// The entry's `used_results` when it has any, else the entry itself.
std::vector<const WikidataSummary*> result_entries(const WikidataSummary& summary) {
  std::vector<const WikidataSummary*> entries;
  // The pointers refer into `summary`, which must outlive them. With a history the top level is
  // not listed: after a promotion it is a copy of the last entry and would count twice.
  if (summary.used_results.empty()) {
    entries.push_back(&summary);
    return entries;
  }
  entries.reserve(summary.used_results.size());
  for (const auto& entry : summary.used_results) entries.push_back(&entry);
  return entries;
}

// The entry's own id when it has one (even blank), else the requested id.
std::optional<std::string> entry_key(const WikidataSummary& entry, std::string_view requested_trimmed) {
  if (entry.id) return entry.id;
  if (!requested_trimmed.empty()) return std::string(requested_trimmed);
  return std::nullopt;
}

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// The candidate id arrives resolved, while `requested_id` is recorded as given, untrimmed. A
// missing url is stored as JSON null, so the key is there either way.
sp::SourceSelection make_selection(std::string candidate_id, const WikidataSummary& entry,
                                   std::string_view language, std::string_view requested_id,
                                   sp::SourceSelectionUseOrigin use_origin) {
  sp::SourceSelection selection;
  selection.candidate_id = std::move(candidate_id);
  selection.reasons = {std::string(kSelectionReason)};
  Json metadata = Json::object();
  metadata["language"] = std::string(language);
  metadata["requested_id"] = std::string(requested_id);
  metadata["url"] = text_or_null(entry.url);
  selection.metadata = std::move(metadata);
  selection.use_origin = use_origin;
  return selection;
}

// The entry's own id stands in for the requested one, so an entry without an id passes an empty
// string and is refused as blank.
bool selectable_with_own_id(const WikidataSummary& entry) {
  return wikidata_summary_is_selectable(entry, entry.id.value_or(std::string()));
}

// Keeps the history one level deep; an entry bringing its own `used_results` along would nest the
// list again.
WikidataSummary flat_copy(const WikidataSummary& summary) {
  WikidataSummary copy = summary;
  copy.used_results.clear();
  return copy;
}

}  // namespace wikidata_snapshot_detail

std::optional<std::string> wikidata_entity_key(std::string_view text) {
  constexpr std::string_view kPrefix = "entity:Q";
  std::optional<std::string> key = sources::pipeline::normalize_source_result_id(SourceId::wikidata, text);
  // The size test refuses the bare prefix, for which the digit loop would run zero times and let
  // it through. For "entity:Q42" the loop checks "42".
  if (!key || !key->starts_with(kPrefix) || key->size() == kPrefix.size()) return std::nullopt;
  for (const char c : std::string_view(*key).substr(kPrefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return key;
}

WikidataFieldMap wikidata_entry_field_values(const WikidataSummary& entry) {
  using namespace wikidata_snapshot_detail;
  // Label and description overwrite what `fields` holds under their names. With title "A" in
  // `fields` and the label " B ", "title" and "label" both become "B"; a blank label leaves the
  // "A".
  WikidataFieldMap values = entry.fields.value_or(WikidataFieldMap{});
  if (entry.label) {
    const std::string_view label = trim_unicode_whitespace(*entry.label);
    if (!label.empty()) {
      values["title"] = std::string(label);
      values["label"] = std::string(label);
    }
  }
  if (entry.description) {
    const std::string_view description = trim_unicode_whitespace(*entry.description);
    if (!description.empty()) values["description"] = std::string(description);
  }
  // Runs last to catch blank pairs from `fields` too; the selectability check takes an empty map
  // to mean the entry contributes nothing.
  std::erase_if(values, [](const auto& item) { return is_unicode_blank(item.first) || is_unicode_blank(item.second); });
  return values;
}

bool wikidata_summary_is_selectable(const WikidataSummary& entry, std::string_view requested_id) {
  using namespace wikidata_snapshot_detail;
  if (sp::parse_wikidata_summary_status(entry.status) != sp::SourceStatus::success) return false;
  if (!present_and_not_blank(entry.id) && !present_and_not_blank(entry.label) &&
      !present_and_not_blank(entry.description))
    return false;
  if (!entry.id && is_unicode_blank(requested_id)) return false;
  // The id is not a field value, so a successful entry with the id "Q42" but no label, description
  // or fields passes the checks above and is refused here.
  return !wikidata_entry_field_values(entry).empty();
}

pipeline::SourceResultSnapshot build_wikidata_result_snapshot(
    const WikidataSummary& summary, std::string_view requested_id, std::string_view language,
    std::string_view updated_at, std::optional<pipeline::SourceSelectionUseOrigin> use_origin) {
  using namespace wikidata_snapshot_detail;
  const std::string_view requested_trimmed = trim_unicode_whitespace(requested_id);

  sp::SourceResultSnapshot snapshot;
  snapshot.status = sp::parse_wikidata_summary_status(summary.status);
  snapshot.summary = wikidata_summary_to_json_value(summary);
  snapshot.notes = summary.notes.value_or(std::vector<std::string>{});

  sp::SourceRequestContext context;
  context.query = std::string(requested_trimmed);
  context.query_source = "wikidata.entity_id";
  Json metadata = Json::object();
  metadata["entity_url"] = text_or_null(summary.url);
  metadata["language"] = std::string(language);
  metadata["requested_id"] = std::string(requested_id);
  context.metadata = std::move(metadata);
  snapshot.request_context = std::move(context);

  for (const WikidataSummary* entry : result_entries(summary)) {
    if (!wikidata_summary_is_selectable(*entry, requested_id)) continue;
    // An entry without an id got past the check only because the requested id has text, so there
    // is a key to use.
    const std::optional<std::string> key = entry_key(*entry, requested_trimmed);

    sp::SourceCandidate candidate;
    candidate.id = key;
    if (entry->label) {
      candidate.label = entry->label;
    } else if (entry->id) {
      candidate.label = entry->id;
    } else if (!requested_trimmed.empty()) {
      candidate.label = std::string(requested_trimmed);
    }
    candidate.description = entry->description;
    candidate.reasons = {std::string(kCandidateReason)};
    candidate.payload = wikidata_summary_to_json_value(*entry);
    snapshot.candidates.push_back(std::move(candidate));

    sp::SourceEvidenceCandidate evidence;
    evidence.source_id = "wikidata";
    evidence.source_family = "wikimedia";
    evidence.display_label = "Wikidata";
    evidence.result_id = key;
    evidence.evidence_kind = "source_summary";
    evidence.field_values = wikidata_entry_field_values(*entry);
    evidence.support_count = 1;
    // Candidate, evidence and selection share one key, which ties the records together; the id
    // "Q42" gives "wikidata.summary.Q42".
    evidence.raw_ref = key ? "wikidata.summary." + *key : std::string("wikidata.summary");
    snapshot.evidence.push_back(std::move(evidence));

    if (use_origin && key) {
      snapshot.selections.push_back(make_selection(*key, *entry, language, requested_id, *use_origin));
    }
  }

  // The main selection comes from the top level, not the loop. After a promotion it agrees with
  // the last of `selections`; if the top cannot be selected it stays unset, though history entries
  // may still have theirs.
  if (use_origin && wikidata_summary_is_selectable(summary, requested_id)) {
    std::string candidate_id = summary.id ? *summary.id : std::string(requested_trimmed);
    snapshot.selection = make_selection(std::move(candidate_id), summary, language, requested_id, *use_origin);
  }
  snapshot.updated_at = std::string(updated_at);
  return snapshot;
}

WikidataMergedSummary merge_wikidata_used_results(const std::optional<WikidataSummary>& stored,
                                                  const WikidataSummary& fetched) {
  using namespace wikidata_snapshot_detail;
  WikidataMergedSummary merged;
  merged.selectable = selectable_with_own_id(fetched);
  WikidataSummary flat = flat_copy(fetched);
  const std::optional<std::string> flat_key = wikidata_summary_key(flat);

  std::vector<WikidataSummary> history;
  if (stored) {
    // A stored history speaks for itself: the top level is left out, being a copy of an entry or a
    // fetch that could not be selected.
    if (stored->used_results.empty()) {
      history.push_back(flat_copy(*stored));
    } else {
      history.reserve(stored->used_results.size() + 1);
      for (const auto& entry : stored->used_results) history.push_back(flat_copy(entry));
    }
  }
  std::erase_if(history, [](const WikidataSummary& entry) { return !selectable_with_own_id(entry); });
  if (merged.selectable) {
    // Removal comes before the append, or the new entry would go with the old one. With Q1, Q2
    // stored and Q1 fetched, the list becomes Q2, Q1.
    std::erase_if(history, [&](const WikidataSummary& entry) { return wikidata_summary_key(entry) == flat_key; });
    history.push_back(flat);
  }
  merged.summary = std::move(flat);
  merged.summary.used_results = std::move(history);
  return merged;
}

void promote_latest_claimed_wikidata_result(SourceCoordinator& coordinator, const ListingId& listing_id,
                                            WikidataSummary& summary) {
  if (summary.used_results.empty()) return;
  std::vector<WikidataSummary> ordered = std::move(summary.used_results);
  sources::pipeline::sort_by_latest_claim(coordinator, listing_id, SourceId::wikidata, ordered,
                                          [](const WikidataSummary& entry) { return entry.id; });
  // Copied before `ordered` is moved into it. The whole top level of `summary` is replaced, so an
  // unselectable fetch sent through here would be lost under a history entry.
  WikidataSummary top = ordered.back();
  top.used_results = std::move(ordered);
  summary = std::move(top);
}

void collect_wikidata_summary_keys(const std::vector<WikidataSummary>& summaries, std::set<std::string>& keys) {
  // Looks at the given summaries alone, not into their `used_results`.
  for (const auto& summary : summaries) {
    const std::optional<std::string> key = wikidata_summary_key(summary);
    if (!key) continue;
    std::string folded = ascii_lower(trim_unicode_whitespace(*key));
    if (!folded.empty()) keys.insert(std::move(folded));
  }
}

}  // namespace kerbonix::sources::wikidata
