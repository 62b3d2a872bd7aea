#pragma once
// Browsing Discogs directly: a free database search ranked against its query,
// an artist, a label and the release pages of either. Each checks that
// Discogs is connected and answers through the response cache.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "sources/discogs/discogs_records.hpp"
#include "sources/discogs/discogs_client.hpp"
#include "sources/discogs/discogs_search_query.hpp"

namespace kerbonix::sources::discogs {

using ::kerbonix::discogs::DiscogsAccess;

// A blank query answers an empty page at once, without the connection check.
Result<DiscogsSearchResponse> search_discogs_database(db::Pool& pool, std::string_view query,
                                                      const std::optional<std::string>& search_type,
                                                      std::optional<std::int64_t> page,
                                                      std::optional<std::int64_t> per_page);
// The planned search fetched through the cache and ranked (the cache keeps
// the answer unranked).
Result<DiscogsSearchResponse> answer_discogs_database_search(db::Pool& pool, const DiscogsAccess& access,
                                                             const DiscogsDatabaseSearch& search);

Result<Json> lookup_discogs_artist(db::Pool& pool, std::int64_t id);
Result<Json> lookup_discogs_label(db::Pool& pool, std::int64_t id);
Result<Json> lookup_discogs_artist_releases(db::Pool& pool, std::int64_t id, std::optional<std::int64_t> page,
                                            std::optional<std::int64_t> per_page);
Result<Json> lookup_discogs_label_releases(db::Pool& pool, std::int64_t id, std::optional<std::int64_t> page,
                                           std::optional<std::int64_t> per_page);

}  // namespace kerbonix::sources::discogs
