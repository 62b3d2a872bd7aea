#pragma once
// Applying a Wikipedia page summary to a listing: the page's summary is
// fetched (through the day-long cache) holding no lock, folded into the
// summary history of the listing's `wikipedia_summary_json`, and written with
// the `wikipedia` source result rebuilt from it in one transaction.
//
// The apply registers a candidate operation on the page's key before the
// fetch; under the listing write lock and the pair's commit lock it is checked
// again and extended to every title key of the fetched page. An operation a
// later apply or clear overtook answers "stale" with what is stored and
// writes nothing. A page that cannot be selected (not found, or without text)
// is still written on top of the kept history, without selections, and
// answered "unchanged" with the reason "missing_candidate".
//
// The state read and the column write here are shared with the clear.

#include <cstdint>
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
#include "sources/wikipedia/wikipedia_client.hpp"
#include "sources/wikipedia/wikipedia_records.hpp"
#include "services/not_found.hpp"

namespace kerbonix {
struct AppState;
}
namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::sources::wikipedia {


// The summary a listing without a readable one has: "idle", in English.
WikipediaSummary idle_wikipedia_summary(std::string language = "en");

// What is stored for (listing, wikipedia): the column's summary (the idle one
// when it is NULL or does not decode) and the pair's revisions, each 0
// without its row; the based-on revision falls back to the material revision.
struct WikipediaSourceState {
  WikipediaSummary summary;
  pipeline::SourceResultRevisions revisions;
  pipeline::SourceFinalizeStatus status = pipeline::SourceFinalizeStatus::stale;
};

// The column text decoded; none for NULL or a text that does not decode.
std::optional<WikipediaSummary> stored_wikipedia_summary(const std::optional<std::string>& text);
// The listing's stored summary, decoded as above; the apply and the clear read
// it again under their locks, a missing row failing as the listing gone.
Result<std::optional<WikipediaSummary>> read_stored_wikipedia_summary(db::Pool& pool, const ListingId& listing_id);

// "Listing not found. Refresh the list." without a row; a database error as its text.
Result<WikipediaSourceState> load_wikipedia_source_state(db::Pool& pool, const ListingId& listing_id,
                                                         pipeline::SourceFinalizeStatus status);

// On the caller's write transaction: the override changes first, then the
// column and updated_at. The number of rows changed is not looked at.
db::DbResult<void> write_wikipedia_summary_json(db::Connection& conn, const ListingId& listing_id,
                                                const std::vector<pipeline::SourceMatchOverrideMutation>& overrides,
                                                std::string_view summary_json, std::string_view updated_at);

struct WikipediaApplyRequest {
  ListingId listing_id;
  std::string title;                         // looked up trimmed; judged and recorded as given
  std::optional<std::string> candidate_key;  // the key claimed instead of the title (even when empty)
  std::optional<std::string> language;       // "en" when absent or blank
  std::optional<std::vector<std::string>> notes;
  std::optional<pipeline::SourceSelectionUseOrigin> use_origin;  // absent: observed
};

// The whole apply; the reply's projection is the listing's summary after the
// call (what is stored when it answered "stale").
Result<pipeline::SourceMutationResponse> wikipedia_apply_summary(AppState& state, platform::AppHandle& app,
                                                                 const WikipediaApplyRequest& request);

}  // namespace kerbonix::sources::wikipedia
