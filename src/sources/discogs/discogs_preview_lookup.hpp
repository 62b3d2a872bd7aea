#pragma once
// The preview of a Discogs master or release as the front end asks for it:
// the document and its counterpart (a master's main release, a release's
// master) fetched through the cache, summarised together, then previewed.

#include <cstdint>
#include <string_view>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "sources/discogs/discogs_records.hpp"

namespace kerbonix::sources::discogs {

inline constexpr std::string_view kUnsupportedDiscogsMatchType = "Unsupported Discogs match type.";

// `kind` is "master" or "release" in any letter case (not trimmed); anything
// else is refused before the connection check.
Result<DiscogsPreview> preview_discogs_entity(db::Pool& pool, std::int64_t id, std::string_view kind);

}  // namespace kerbonix::sources::discogs
