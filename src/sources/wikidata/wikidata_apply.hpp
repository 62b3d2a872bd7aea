#pragma once
// Applying a Wikidata entity to a listing: its details are fetched, merged
// into the history kept in `wikidata_summary_json`, and that column is written
// with the (listing, wikidata) source result in one transaction. The
// entity's candidate scope is claimed before the fetch; a claim a later apply
// or clear took over answers "stale" from what is stored and writes nothing.
// An entity Wikidata does not know is still written, without a selection, and
// answered "unchanged" with the reason "missing_candidate".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "sources/pipeline/source_match_overrides.hpp"
#include "sources/pipeline/source_records.hpp"
#include "sources/pipeline/source_responses.hpp"
#include "sources/wikidata/wikidata_records.hpp"
#include "services/not_found.hpp"

namespace kerbonix {
struct AppState;
struct SourceAuthorityToken;
}
namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::sources::wikidata {

// What the state loaders and the search commit answer when the listing row is gone.


struct WikidataApplyRequest {
  ListingId listing_id;
  std::string entity_id;                         // trimmed and upper-cased here
  std::optional<std::string> language;           // blank or none: "en"
  std::optional<std::vector<std::string>> notes;  // kept on the fetched summary
  std::optional<pipeline::SourceSelectionUseOrigin> use_origin;  // none: observed
};

// What a listing holds for Wikidata: its summary (the idle one in "en" when
// the column is NULL or unreadable) with the (listing, wikidata) revisions,
// and the status a reply built from it reports.
struct WikidataSourceState {
  WikidataSummary summary;
  pipeline::SourceResultRevisions revisions;
  pipeline::SourceFinalizeStatus status = pipeline::SourceFinalizeStatus::stale;
};

// One read of the listing's column with its revisions (0 without their rows);
// "Listing not found. Refresh the list." without a listing row.
Result<WikidataSourceState> load_wikidata_source_state(db::Pool& pool, std::string_view listing_id,
                                                       pipeline::SourceFinalizeStatus status);

// The write step of the apply and the clear, on the caller's transaction: the
// override changes, then `wikidata_summary_json` and `updated_at`.
db::DbResult<void> write_wikidata_summary_json(db::Connection& conn, std::string_view listing_id,
                                               const std::vector<pipeline::SourceMatchOverrideMutation>& overrides,
                                               std::string_view summary_json, std::string_view updated_at);

// The reply of an apply or clear from `state`'s summary and revisions.
pipeline::SourceMutationResponse build_wikidata_mutation_response(const SourceAuthorityToken& token,
                                                                  const pipeline::SourceResultRevisions& revisions,
                                                                  pipeline::SourceFinalizeStatus status,
                                                                  const WikidataSummary& summary);

// The command's reply: the response's keys in order, the summary with its
// keys in record order as "projection".
Json serialize_wikidata_mutation_response(const pipeline::SourceMutationResponse& response);

// The whole apply; the reply as the command answers it.
Result<pipeline::SourceMutationResponse> wikidata_apply_entity(const AppState& state, platform::AppHandle& app,
                                                               const WikidataApplyRequest& request);

}  // namespace kerbonix::sources::wikidata
