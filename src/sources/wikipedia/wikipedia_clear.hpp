#pragma once
// Taking Wikipedia summaries off a listing: the summary of one title or
// candidate key, or every selected one. The request is matched against the
// summary history by title keys; a matched entry widens both the claimed
// scope and the keys cleared, and a request that matches two entries is not
// carried out ("stale"). One transaction records an override per cleared key,
// rewrites `wikipedia_summary_json` without the cleared entries (the last one
// left becomes the summary; none left gives the idle summary) and takes the
// cleared selections out of the `wikipedia` source result; a listing that
// never had one gets it built from the history that is left.

#include <optional>
#include <string>

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "sources/pipeline/source_records.hpp"
#include "sources/pipeline/source_responses.hpp"

namespace kerbonix {
struct AppState;
}
namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::sources::wikipedia {

struct WikipediaClearRequest {
  ListingId listing_id;
  std::optional<std::string> language;  // of the idle summary and the snapshot; "en" when absent
  std::optional<std::string> title;
  std::optional<std::string> candidate_key;  // wins over the title; blank claims the whole source
  pipeline::SourceMatchClearOrigin origin = pipeline::SourceMatchClearOrigin::user;
  pipeline::SourceSelectionClearScope scope = pipeline::SourceSelectionClearScope::origin;
};

// Claims the scope, takes the listing write lock and the claim's commit lock
// and holds both to the answer: "applied" with the new summary, "unchanged"
// when nothing selected falls in the request, "stale" when a later claim took
// over or the request matches two history entries. The last two write nothing
// and carry what is stored.
Result<pipeline::SourceMutationResponse> wikipedia_clear_summary(AppState& state, platform::AppHandle& app,
                                                                 const WikipediaClearRequest& request);

}  // namespace kerbonix::sources::wikipedia
