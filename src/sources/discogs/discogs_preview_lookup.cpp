/*
 * Checks the kind and the connection, fetches the requested document, then follows its id link to
 * the counterpart when that id is present. Both documents feed one summary, but the preview itself
 * is built from the requested one, so the counterpart contributes through the summary alone.
 */
#include "sources/discogs/discogs_preview_lookup.hpp"

#include <optional>
#include <string>

#include "core/unicode_case.hpp"
#include "sources/discogs/discogs_connection.hpp"
#include "sources/discogs/discogs_fetch.hpp"
#include "sources/discogs/discogs_preview.hpp"
#include "sources/discogs/discogs_summary.hpp"
#include "sources/discogs/release_resolution.hpp"

namespace kerbonix::sources::discogs {

Result<DiscogsPreview> preview_discogs_entity(db::Pool& pool, std::int64_t id, std::string_view kind) {
  std::string lowered = unicode_lowercase(kind);
  if (lowered != "master" && lowered != "release") return fail(ErrorKind::invalid_input, std::string(kUnsupportedDiscogsMatchType));
  const DiscogsAccess access = TRY(::kerbonix::discogs::require_discogs_connected(pool));
  std::optional<Json> release;
  std::optional<Json> master;
  if (lowered == "release") {
    release = TRY(fetch_discogs_release(pool, access, id));
    // The counterpart is optional only when its id is missing; once an id is there, a failed fetch
    // fails the whole preview.
    if (auto master_id = discogs_positive_id(*release, "master_id")) master = TRY(fetch_discogs_master(pool, access, *master_id));
  } else {
    master = TRY(fetch_discogs_master(pool, access, id));
    if (auto release_id = discogs_positive_id(*master, "main_release")) {
      release = TRY(fetch_discogs_release(pool, access, *release_id));
    }
  }
  const DiscogsSummaryFields summary = build_discogs_summary(release ? &*release : nullptr, master ? &*master : nullptr);
  // The branch above has filled the optional of the requested kind, so this dereference holds.
  // `lowered` is read here before the next line moves it away.
  const Json& primary = lowered == "master" ? *master : *release;
  return build_discogs_preview(id, std::move(lowered), primary, summary);
}

}  // namespace kerbonix::sources::discogs
