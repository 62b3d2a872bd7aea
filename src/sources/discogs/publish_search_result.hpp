#pragma once
// Publishing one Discogs search result that the front end holds into a
// listing's Discogs source material, without asking Discogs: the result is
// filed under the listing's stored search (its query and type) when there is
// one, so it joins the stored candidates (a stored candidate of the same key
// is replaced in its place, a new one added at the end); otherwise under the
// given query and type, or the result's own title (or id) and kind, and it
// then stands alone. Runs as a whole-source material operation like a search,
// and answers the same way, its projection being the one result.

#include <optional>
#include <string>
#include <string_view>

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "services/app_state.hpp"
#include "sources/discogs/discogs_records.hpp"
#include "sources/discogs/listing_search.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::sources::discogs {

inline constexpr std::string_view kMissingDiscogsResultIdentityMessage = "Missing Discogs result identity.";

struct DiscogsPublishSearchResultRequest {
  ListingId listing_id;
  DiscogsSearchResult result;              // id at least 1, kind not blank
  std::optional<std::string> query;        // used when the listing has no stored search
  std::optional<std::string> search_type;  // likewise
};

// The query and type a published result is filed under, given the stored
// search's request context (none when the listing has no readable stored
// search): the stored query, else the given query trimmed, else the result's
// title, else its id; the stored query source's rest after "discogs.search.",
// else the given type trimmed, else the result's kind.
struct DiscogsPublishedSearch {
  std::string query;
  std::string search_type;
};
DiscogsPublishedSearch choose_discogs_published_search(const std::optional<pipeline::SourceRequestContext>& stored,
                                                       const DiscogsPublishSearchResultRequest& request);

Result<DiscogsSearchMaterialOutcome> publish_discogs_search_result_for_listing(
    const AppState& state, platform::AppHandle& app, const DiscogsPublishSearchResultRequest& request);

}  // namespace kerbonix::sources::discogs
