#pragma once
// How a listing's Wikipedia summary becomes its `wikipedia` source result, and
// the small list operations on the summary history that the apply and clear
// commands share.
//
// A listing keeps the summary the user applied in `wikipedia_summary_json`;
// its `used_results` is the history of applied summaries, newest last. The
// source result is rebuilt from it: one candidate, evidence entry and (with a
// use origin) selection per selectable history entry, or for the summary itself
// when it has no history. Title keys are the texts by which a summary is
// recognised, claimed with the coordinator and cleared.
//
// Everything here is pure except promote_latest_claimed_wikipedia_result,
// which reads claim tickets from the coordinator.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/listing_id.hpp"
#include "source_coordinator/source_scope.hpp"
#include "sources/pipeline/source_records.hpp"
#include "sources/wikipedia/wikipedia_records.hpp"

namespace kerbonix {
struct SourceCoordinator;
}

namespace kerbonix::sources::wikipedia {

// ---- one summary ----

// The summary's status word read loosely: "ready", "ok", "success" and
// "matched" are success, "empty" is empty, "not_found" is no match, and a word
// nobody knows is failed.
pipeline::SourceStatus wikipedia_summary_status(const WikipediaSummary& summary);

// The summary's title trimmed when it is not blank, else the requested title
// trimmed when that is not blank, else none.
std::optional<std::string> resolved_title_or_requested(const WikipediaSummary& summary,
                                                       std::string_view requested_title);

// A copy of `fields`, then "title" set to the trimmed title and "description"
// to the trimmed extract (or, without an extract, the trimmed description),
// each only when not blank. A present but blank extract sets no description.
std::map<std::string, std::string> wikipedia_entry_field_values(const WikipediaSummary& summary);

// The field values without the entries whose key or value is blank.
std::map<std::string, std::string> wikipedia_entry_usable_field_values(const WikipediaSummary& summary);

// Whether the summary can be offered and selected for the requested title: a
// success status, some text (title, extract or description), a resolved
// title and at least one usable field value.
bool wikipedia_summary_is_selectable(const WikipediaSummary& summary, std::string_view requested_title);

// The history identity: the title (or, without one, the url) trimmed and ASCII
// lower-cased; none when blank. A present but blank title gives none.
std::optional<std::string> wikipedia_summary_key(const WikipediaSummary& summary);

// The requested title, the title, the url and the resolved title, each
// trimmed and blank ones dropped, sorted by bytes without duplicates. No case
// folding; the url counts whole.
std::vector<std::string> collect_wikipedia_title_keys(const WikipediaSummary& summary,
                                                      std::string_view requested_title);

// One candidate scope per title key that gives a Wikipedia result key, in the
// order of the title keys (duplicates kept; the coordinator folds them).
std::vector<SourceResultPartition> wikipedia_title_key_set(const WikipediaSummary& summary,
                                                           std::string_view requested_title);

// ---- snapshot pieces ----

// {"language", "requested_title", "resolved_title", "url"}, in that order.
Json build_wikimedia_title_metadata(const WikipediaSummary& summary, std::string_view requested_title,
                                    std::string_view language);

// {"language", "requested_title", "summary_url"}, in that order.
Json wikipedia_request_context_metadata(const WikipediaSummary& summary, std::string_view requested_title,
                                        std::string_view language);

// The selection of the summary's resolved title; none without one.
std::optional<pipeline::SourceSelection> wikipedia_summary_selection(std::string_view requested_title,
                                                                     std::string_view language,
                                                                     pipeline::SourceSelectionUseOrigin use_origin,
                                                                     const WikipediaSummary& entry);

// What a selection is built from: the requested title, the language and who chose.
struct WikipediaSelectionContext {
  std::string requested_title;
  std::string language;
  pipeline::SourceSelectionUseOrigin use_origin = pipeline::SourceSelectionUseOrigin::manual;
};

// One selection per summary that gives one, in order.
std::vector<pipeline::SourceSelection> collect_wikipedia_summary_selections(
    const std::vector<WikipediaSummary>& summaries, const WikipediaSelectionContext& context);

pipeline::SourceCandidate build_wikipedia_summary_candidate(const WikipediaSummary& summary,
                                                            std::string_view requested_title);
pipeline::SourceEvidenceCandidate build_wikipedia_summary_evidence(const WikipediaSummary& summary,
                                                                   std::string_view requested_title);

// The listing's `wikipedia` source result built from its summary. The entries
// are the summary's history, or the summary itself without one; only the
// selectable ones give candidates, evidence and selections. Without a use
// origin there is no selection at all.
pipeline::SourceResultSnapshot build_wikipedia_result_snapshot(
    const WikipediaSummary& summary, std::string_view requested_title, std::string_view language,
    std::string_view updated_at, std::optional<pipeline::SourceSelectionUseOrigin> use_origin);

// ---- history ----

// Keeps the entries selectable for their own title (else their url, else "").
void retain_selectable_wikipedia_entries(std::vector<WikipediaSummary>& entries);
// Removes the entries whose identity key equals `key` (none equals none).
void remove_wikipedia_entries_with_key(std::vector<WikipediaSummary>& entries, const std::optional<std::string>& key);

// The summary without its history.
WikipediaSummary strip_wikipedia_used_results(WikipediaSummary summary);

struct WikipediaMergedSummary {
  std::string requested_title;
  WikipediaSummary summary;  // the fetched summary carrying the merged history
  bool selectable = false;   // the fetched summary is selectable for the requested title
};

// Folds a fetched summary into the stored history: the stored history (or the
// stored summary alone) keeps its selectable entries; a selectable fetched
// summary replaces the entries with its identity key and joins last.
WikipediaMergedSummary merge_wikipedia_used_results(const std::optional<WikipediaSummary>& stored,
                                                    std::string_view requested_title,
                                                    const WikipediaSummary& fetched);

// The history ordered by the latest claim on each entry's candidate scope (a
// stable order, so without claims the stored order stands), and the last entry
// becomes the summary, carrying the ordered history. No history: unchanged.
void promote_latest_claimed_wikipedia_result(SourceCoordinator& coordinator, const ListingId& listing_id,
                                             WikipediaSummary& summary);

// ---- clearing ----

// Whether one of the entry's title keys (taken without a requested title)
// gives a result key among those of `requested_keys`. False when no requested
// key gives one.
bool wikipedia_summary_matches_keys(const WikipediaSummary& entry, const std::vector<std::string>& requested_keys);

// The entries none of whose title keys is among the cleared keys, in order.
// An entry without any title key goes whenever something is cleared.
std::vector<WikipediaSummary> remove_matched_wikipedia_entries(const std::vector<WikipediaSummary>& entries,
                                                               const std::set<std::string>& cleared_keys);

// Adds the normalised key (trimmed, fully lower-cased) of each entry's title.
void insert_wikipedia_summary_title_keys(const std::vector<WikipediaSummary>& entries, std::set<std::string>& keys);

}  // namespace kerbonix::sources::wikipedia
