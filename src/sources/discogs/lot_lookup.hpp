#pragma once
// Looking up one item of a KerboAI lot on Discogs. The item is taken from the
// listing's stored analysis by its position, its title and item specifics
// become a search request, the search plan runs over the cached Discogs
// requests, and the outcome is stored as the item's entry in the listing's
// `discogs_lot_json` together with the lot marker summary in
// `discogs_summary_json`; the whole lot is committed as the listing's Discogs
// source material.
//
// When a precondition of the search is missing (no cloud token, Discogs not
// connected, nothing to search for) or the search fails, the entry is still
// written, its summary a status object {"notes": [why], "status": …}.
//
// The lookup runs as one source material operation on the item's lot lane,
// begun before the listing is read; the search runs without any lock. A later
// operation of the same lane (or of the whole source) supersedes this one, and
// so does a new analysis that changed the item meanwhile: then nothing is
// written and the answer is "stale" with the item's stored summary. Locks,
// outermost first: the listing write lock (held until the answer is ready),
// the pair's commit lock, the transaction. "source-results:changed" follows
// the commit; "listings:changed" is not sent.
//
// Blocking: run it on a worker, never the event loop.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "services/app_state.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/discogs/apply_match.hpp"  // kDiscogsOffForListingMessage
#include "sources/pipeline/source_records.hpp"
#include "sources/pipeline/source_responses.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::sources::discogs {

inline constexpr std::string_view kInvalidLotIndexMessage = "Invalid lot index.";
inline constexpr std::string_view kInvalidLotMaterialLaneMessage = "Invalid Discogs lot material lane.";
inline constexpr std::string_view kNoKerboAiDataMessage = "No KerboAI data found. Run KerboAI to generate results.";
inline constexpr std::string_view kKerboAiDataUnavailableMessage = "Stored KerboAI data is unavailable. Run KerboAI again.";
inline constexpr std::string_view kNoKerboAiLotItemMessage = "No KerboAI lot item found at that index.";

// The notes of the status objects written in place of a search result.
inline constexpr std::string_view kDiscogsLotNotConnectedNote = "Connect Discogs in Settings to enable lookup.";
inline constexpr std::string_view kDiscogsLotNoQueryNote = "No barcode, catalog number, or release title detected.";

// What the commit of one lot entry came to: committed with the revisions the
// finalize reported, or superseded with nothing written.
struct LotFinalizeOutcome {
  bool superseded = false;
  pipeline::SourceResultRevisions revisions;
};

// How many lot items a lookup considers: the setting
// `kerboai_multi_item_max_items` as a whole decimal number (a "+" allowed);
// absent, unreadable or 0 gives 8.
std::size_t discogs_lot_max_items(const std::optional<std::string>& setting);

// {"notes": [note], "status": status}.
Json discogs_lot_status_summary(std::string_view status, std::string_view note);

// Commits one lot entry under `token` (an operation on the lot lane of
// `lot_index` for this listing, else the token-mismatch error): inside one
// transaction the listing must still exist ("Listing not found. Refresh the list." otherwise,
// nothing written) and its stored analysis must still hold `kerboai_input` at
// the index (else superseded); then the entry is upserted into
// `discogs_lot_json`, the lot marker summary written to
// `discogs_summary_json`, and the source result of the whole lot as now
// stored (every item's candidates under its "lot:<index>:" keys) finalised
// as the Discogs material. The caller holds the listing write lock.
Result<LotFinalizeOutcome> finalize_discogs_lot_material(platform::AppHandle& app, const AppState& state,
                                                         const SourceMaterialToken& token,
                                                         const ListingId& listing_id, std::int64_t lot_index,
                                                         const Json& entry, const Json& kerboai_input,
                                                         std::string_view updated_at);

// The whole lookup of the item at `lot_index`: "applied" with the projection
// revision and the entry's summary, or "stale" with the stored summary of that
// item (the idle summary when none) and the stored projection revision.
Result<pipeline::SourceProjectionResponse> lookup_discogs_lot_item(platform::AppHandle& app, const AppState& state,
                                                                   const ListingId& listing_id,
                                                                   std::int64_t lot_index);

}  // namespace kerbonix::sources::discogs
