#pragma once
// Helpers between a listing's stored Discogs summaries and its source result:
// the keys a summary selects, the legacy keys a clear honours for listings
// matched before source results were stored, the summary's field values
// refreshed from the stored evidence, the source result of a whole lot, and
// the barcode of a release's identifiers. All pure.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "sources/pipeline/source_records.hpp"

namespace kerbonix::sources::pipeline {
struct SourceMatchClearTarget;
}

namespace kerbonix::sources::discogs {

// The Discogs candidate keys ("<kind>:<id>") of the values, in first-seen
// order; values without a key and repeated keys are left out.
std::vector<std::string> collect_distinct_discogs_candidate_keys(std::span<const Json> values);

// The keys a summary selects: those of match.selected_results when it is a
// non-empty array, else the key of match.selected; empty without a summary.
std::vector<std::string> discogs_summary_selected_keys(const std::optional<Json>& summary);

// When nothing is stored for the pair and keys from the listing's own summary
// may join (covers_all_origins), adds each key, trimmed and lower-cased, to the
// target's keys; otherwise nothing changes. The lot form first scopes each key
// to the lot item ("lot:<index>:<key>").
void merge_legacy_selected_keys(pipeline::SourceMatchClearTarget& target, std::span<const std::string> keys);
void merge_legacy_lot_selected_keys(pipeline::SourceMatchClearTarget& target, std::span<const std::string> keys,
                                    std::int64_t lot_index);

// Shows the stored field values of the summary's selected record: the first
// evidence entry of the target's stored snapshot whose result id equals the
// key of match.selected (lot-scoped when `lot_index` is given), ignoring ASCII
// case, and whose field values are not empty, sets "fields" to those values
// and, when they hold "title", "suggested_title" to it. Without a selected
// key, such an entry or an object summary, nothing changes.
void refresh_discogs_summary_selection_fields(Json& summary, const pipeline::SourceMatchClearTarget& target,
                                              std::optional<std::int64_t> lot_index);

// The source result of a listing's lot array: every element with an integer
// "index" from 0 up gives the snapshot of its "summary" (the user's origin),
// merged under its lot keys; elements without such an index are skipped. No
// such element: the empty (idle) snapshot.
pipeline::SourceResultSnapshot build_discogs_lot_source_result(std::span<const Json> lot_entries,
                                                               std::string updated_at);

// The first of the values that reads as a barcode: a text, trimmed, with an
// optional leading "upc", "ean", "barcode" or "gtin" (any case) and the ":"
// and spaces after it dropped, holding only digits, spaces and "-"; its digits
// must be a UPC-A or an EAN-13 (not an ISBN) with a valid check digit. An
// EAN-13 starting with 0 is given as its 12-digit UPC-A. None when no value is.
std::optional<std::string> extract_barcode_from_identifiers(std::span<const Json> values);

// The candidates and selections of stored candidate objects, in order;
// elements that are not objects are skipped.
std::vector<pipeline::SourceCandidate> collect_discogs_candidates(std::span<const Json> values);
std::vector<pipeline::SourceSelection> collect_discogs_selections(std::span<const Json> values,
                                                                  pipeline::SourceSelectionUseOrigin use_origin);

// The keys of one scope, in set order: with no lot item the keys that are not
// lot keys, with lot item n those beginning "lot:<n>:".
std::vector<std::string> collect_lot_scoped_keys(const std::set<std::string>& keys,
                                                 std::optional<std::int64_t> lot_index);

// Removes, in place and keeping order, the candidate objects whose key equals
// `key`; values without a key stay. Without a key every value goes.
void remove_discogs_candidate_by_key(std::vector<Json>& candidates, const std::optional<std::string>& key);

}  // namespace kerbonix::sources::discogs
