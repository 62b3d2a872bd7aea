#pragma once
// What the listing-level Discogs commands share about a match: the scope and
// key of a requested match, the checks on a batch of requests and on a lot,
// the edits of a Discogs summary when matches are applied or cleared, and the
// stored selection keys a clear removes. Pure functions on values, except
// combine_discogs_match_summary, which reads the coordinator's claim tickets.
//
// A candidate's key is discogs_candidate_key (discogs_records.hpp); a lot
// item's key is pipeline::discogs_lot_candidate_key_text.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "source_coordinator/source_scope.hpp"

namespace kerbonix {
struct SourceCoordinator;
}

namespace kerbonix::sources::discogs {

struct DiscogsMatchInput;

inline constexpr std::string_view kMissingDiscogsMatchIdentity = "Missing Discogs match identity.";
inline constexpr std::string_view kInvalidDiscogsLotIndex = "Invalid lot index.";
inline constexpr std::string_view kMissingDiscogsMatches = "Missing Discogs matches.";
inline constexpr std::string_view kDiscogsBatchScopeMixed = "Discogs batch matches must belong to one result scope.";
inline constexpr std::string_view kChooseDiscogsLotItem = "Choose a lot item before changing its Discogs result.";

// ---- keys and scopes ----

// The key of the object's "selected" member (a match document holds it);
// none when the member is absent or has no key.
std::optional<std::string> discogs_selected_candidate_key(const Json& match);

// The scope an apply claims for one request: `candidate` {key}, or for a lot
// item `discogs_lot_candidate` {lotIndex, key}, the key normalised as a
// Discogs result id. Fails with "Invalid lot index." for a negative lotIndex
// and "Missing Discogs match identity." for a blank kind.
Result<SourceResultPartition> discogs_match_partition(const DiscogsMatchInput& input);

// The stored selection key of each request, in order: "kind:id", or for a lot
// item "lot:<index>:kind:id". The first request without identity fails with
// "Missing Discogs match identity.".
Result<std::vector<std::string>> discogs_match_selection_keys(std::span<const DiscogsMatchInput> inputs);

// The lot item a batch of requests is for (none: the whole listing). Fails
// for an empty batch ("Missing Discogs matches.") and for requests that do not
// all name the same lot item or all none ("Discogs batch matches must belong
// to one result scope.").
Result<std::optional<std::int64_t>> discogs_match_lot_scope(std::span<const DiscogsMatchInput> inputs);

// ---- lot checks ----

// A change without a lot item is refused on a listing that has lot entries:
// true when no lot index is given and the stored `discogs_lot_json`, trimmed,
// is neither empty nor an empty JSON array (unreadable text counts as entries).
bool discogs_lot_item_required(std::optional<std::int64_t> lot_index, const std::optional<std::string>& stored_lot_json);
// The same as a check: "Choose a lot item before changing its Discogs result.".
Result<void> require_lot_item_for_discogs_lot(std::optional<std::int64_t> lot_index,
                                              const std::optional<std::string>& stored_lot_json);

// ---- summary edits ----

// Copies of the summary's chosen candidates: match "selected_results" when it
// is a non-empty array, else match "selected" alone, else none.
std::vector<Json> collect_discogs_selected_results(const Json& summary);

// After an apply: `outcome`'s match "selected" joins the chosen candidates of
// the stored summary (an earlier entry with its key is dropped) as the last of
// match "selected_results"; chosen candidates with a title that the outcome's
// candidates lack are appended to match "candidates". Nothing changes when the
// outcome selects nothing.
void merge_discogs_match_selection(const std::optional<Json>& stored, Json& summary);

// Orders the summary's chosen candidates by the latest claim on their scope
// (the lot item's scope when a lot index is given; a stable sort, so equal
// claims keep their order), makes the last one match "selected" and the list
// match "selected_results". When the stored summary selected the same key (or
// neither selects one), its "fields", "applied", "conflicts",
// "suggested_title" and "status" carry over. A summary or match that is not an
// object ends the process.
void combine_discogs_match_summary(SourceCoordinator& coordinator, const ListingId& listing_id,
                                   std::optional<std::int64_t> lot_index, const std::optional<Json>& stored,
                                   Json& summary);

// Drops the chosen candidates with each key in turn (trimmed, ASCII
// lower-cased; a blank key names none), keeps the last remaining one selected,
// drops the release's field values when the selected key changed, and sets
// "status": "matched" while a selection remains, else "ok" when there are
// candidates, else "empty". None stays none; a non-object stays as it is.
std::optional<Json> clear_discogs_summary_matches(std::optional<Json> summary, std::span<const std::string> keys);

// The stored selection keys a clear removes: those of the scope (the lot
// item's "lot:<index>:" keys, or the whole listing's keys that are not lot
// keys), all of them without a candidate key, else those that name the
// candidate (lot-scoped for a lot item) once both are in match-override form.
// Keys are returned as stored.
std::set<std::string> collect_discogs_clear_keys(const std::set<std::string>& selected_keys,
                                                 std::optional<std::int64_t> lot_index,
                                                 const std::optional<std::string>& candidate_key);

}  // namespace kerbonix::sources::discogs
