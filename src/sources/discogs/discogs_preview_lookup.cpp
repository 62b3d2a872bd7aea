#include "sources/discogs/discogs_preview_lookup.hpp"

#include <optional>
#include <string>

#include "core/unicode_case.hpp"
#include "sources/discogs/discogs_connection.hpp"
#include "sources/discogs/discogs_fetch.hpp"
#include "sources/discogs/discogs_preview.hpp"
#include "sources/discogs/discogs_summary.hpp"

namespace kerbonix::sources::discogs {

namespace {

// A JSON integer above 0 that fits 64 signed bits.
std::optional<std::int64_t> positive_id(const Json& document, const char* name) {
  if (!document.is_object()) return std::nullopt;
  auto it = document.find(name);
  if (it == document.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto n = it->get<std::uint64_t>();
    if (n == 0 || n > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (it->is_number_integer() && it->get<std::int64_t>() > 0) return it->get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

Result<DiscogsPreview> preview_discogs_entity(db::Pool& pool, std::int64_t id, std::string_view kind) {
  std::string lowered = unicode_lowercase(kind);
  if (lowered != "master" && lowered != "release") return fail(ErrorKind::invalid_input, std::string(kUnsupportedDiscogsMatchType));
  const DiscogsAccess access = TRY(::kerbonix::discogs::require_discogs_connected(pool));
  std::optional<Json> release;
  std::optional<Json> master;
  if (lowered == "release") {
    release = TRY(fetch_discogs_release(pool, access, id));
    if (auto master_id = positive_id(*release, "master_id")) master = TRY(fetch_discogs_master(pool, access, *master_id));
  } else {
    master = TRY(fetch_discogs_master(pool, access, id));
    if (auto release_id = positive_id(*master, "main_release")) {
      release = TRY(fetch_discogs_release(pool, access, *release_id));
    }
  }
  const DiscogsSummaryFields summary = build_discogs_summary(release ? &*release : nullptr, master ? &*master : nullptr);
  const Json& primary = lowered == "master" ? *master : *release;
  return build_discogs_preview(id, std::move(lowered), primary, summary);
}

}  // namespace kerbonix::sources::discogs
