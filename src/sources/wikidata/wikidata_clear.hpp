#pragma once
// Taking Wikidata entities off a listing: one entity, or every selected one.
// One transaction rewrites `wikidata_summary_json` without the cleared
// entities, records an override per cleared key ("cleared" for the user,
// "auto_cleared" for automation) and commits the (listing, wikidata)
// selections without them; a listing that never had a Wikidata source result
// gets one built from the history that is left. The changed scope is claimed
// first; a later claim makes the call answer "stale" without writing.

#include <optional>
#include <string>

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "sources/pipeline/source_records.hpp"
#include "sources/pipeline/source_responses.hpp"
#include "sources/wikidata/wikidata_records.hpp"

namespace kerbonix {
struct AppState;
}
namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::sources::wikidata {

struct WikidataClearRequest {
  ListingId listing_id;
  std::optional<std::string> language;   // of the idle summary and the snapshot; blank or none: "en"
  std::optional<std::string> entity_id;  // none, blank or without a Q-number: every selected entity
  pipeline::SourceMatchClearOrigin origin = pipeline::SourceMatchClearOrigin::user;
  // `origin` limits an automation clear to what the automation selected.
  pipeline::SourceSelectionClearScope scope = pipeline::SourceSelectionClearScope::origin;
};

// The summary with its history discarded.
WikidataSummary strip_wikidata_used_results(WikidataSummary summary);

// "applied" with the new summary, "unchanged" when nothing selected matches,
// "stale" when a later claim took over; the last two write nothing and carry
// the stored summary and revisions.
Result<pipeline::SourceMutationResponse> wikidata_clear_entity(const AppState& state, platform::AppHandle& app,
                                                               const WikidataClearRequest& request);

}  // namespace kerbonix::sources::wikidata
