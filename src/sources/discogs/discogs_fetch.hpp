#pragma once
// Discogs answers through the response cache: a fresh row answers without a
// request; otherwise one request is sent and its answer stored, and when that
// request fails for now (429 or 5xx) a stored answer of any age stands in.
// A fresh row that does not decode counts as missing: the request is sent and
// the row overwritten. Nothing is retried.

#include <cstdint>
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

// One Discogs resource as a JSON value, stored under `key`.
Result<Json> fetch_discogs_cached_json(db::Pool& pool, const DiscogsAccess& access, std::string_view key,
                                       std::string_view path, const DiscogsQueryPairs& pairs = {});
// "master:<id>" from "masters/<id>"; "release:<id>" from "releases/<id>".
Result<Json> fetch_discogs_master(db::Pool& pool, const DiscogsAccess& access, std::int64_t id);
Result<Json> fetch_discogs_release(db::Pool& pool, const DiscogsAccess& access, std::int64_t id);
// One page of a database search, stored under "v2|" + `search_key` as the
// decoded answer. A stored answer without a result of the requested kind is
// not used.
Result<DiscogsSearchResponse> fetch_discogs_search(db::Pool& pool, const DiscogsAccess& access,
                                                   std::string_view search_key, const DiscogsQueryPairs& pairs);

}  // namespace kerbonix::sources::discogs
