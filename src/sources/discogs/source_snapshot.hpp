#pragma once
// The source result of a listing's Discogs summary. The snapshot is never
// fetched: it is derived, always the same way, from the summary JSON the
// listing keeps (a search answer, a match outcome, a lot item's summary), so
// the source pipeline can store and score it like any other source. Pure: no
// database, no network, and nothing here fails. A summary that is not an
// object reads like one without members.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "sources/pipeline/source_records.hpp"

namespace kerbonix::sources::discogs {

struct DiscogsSearchResponse;

// The snapshot of one summary:
// - status: the summary's "status" word (parse_source_status); success when
//   there is no summary, no text status or an unknown word ("lot_detected");
// - summary: the value itself; notes: its text "notes", untrimmed;
// - request context (only when match.query is present): query from
//   match.query.release_title, catalog_number or barcode (the first non-blank,
//   trimmed), query source match.query_source else match.query.source (as
//   stored), metadata a copy of "match";
// - candidates: the object elements of match.candidates;
// - selection: match.selected; selections: the objects of
//   match.selected_results, or the primary one alone when that member is
//   absent (present but not an array: none), each stamped with `use_origin`;
// - evidence: one "cached_result" entry per candidate whose payload yields
//   field values (title, artist, release_title, release_year, country,
//   format, record_label, genre, style, catalog_number, upc); when none does,
//   one "source_summary" entry of the summary's "fields" and
//   "suggested_title";
// - run_id none, updated_at as given.
pipeline::SourceResultSnapshot build_discogs_source_result(std::optional<Json> summary, std::string updated_at,
                                                           pipeline::SourceSelectionUseOrigin use_origin);

// The snapshot of a search answer published before any match is chosen: the
// summary {"match":{"candidates":[the results],"pagination":…|null,
// "query":{"release_title":<trimmed text>,"source":"discogs.search"},
// "query_source":"discogs.search.<mode>"},"notes":[],"status":"success"|"no_match"}
// with the mode trimmed and ASCII lower-cased ("all" when absent or blank),
// built as above with the automation's (observed) origin.
pipeline::SourceResultSnapshot build_discogs_search_snapshot(const DiscogsSearchResponse& response,
                                                             std::string_view search_text,
                                                             const std::optional<std::string>& mode,
                                                             std::string updated_at);

// The summary a lot listing shows in place of one match:
// {"notes":["Multiple items detected. Use item tabs to review Discogs matches."],"status":"lot_detected"}.
Json build_discogs_lot_summary();

// Folds one lot item's snapshot into the lot's. The item's candidate ids,
// evidence result ids and selection candidate ids become "lot:<index>:<key>"
// (key lower-cased); whatever the lot held under that prefix is removed first,
// so merging an item again replaces it; the item's candidates, evidence and
// selections are appended and the last selection becomes the primary one.
// The lot's status becomes success, its summary the lot summary and its
// updated_at the given text; its notes, request context and run id stay, and
// the rest of the item is dropped.
void merge_discogs_lot_source_result(pipeline::SourceResultSnapshot& lot, pipeline::SourceResultSnapshot item,
                                     std::int64_t lot_index, std::string updated_at);

}  // namespace kerbonix::sources::discogs
