#pragma once
// Forgetting the remembered match clears of chosen sources of one listing, so
// that automation may select and apply matches for them again. In the same
// transaction the selection-authority revision of each source is raised, so
// that updates prepared against the older authority fail their revision
// check; before it, every authority claim in flight for those sources is
// superseded.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "records/fields.hpp"
#include "source_coordinator/source_scope.hpp"

namespace kerbonix {
struct AppState;
namespace platform {
class AppHandle;
}
}  // namespace kerbonix

namespace kerbonix::settings {

struct SourceAuthorityRevision {
  std::string source_id;
  std::int64_t authority_revision = 0;  // after this reset's increment
};

struct ResetSourceMatchOverridesResult {
  std::string listing_id;
  std::vector<std::string> source_ids;
  std::vector<SourceAuthorityRevision> source_authority_revisions;
};

// The listing id comes trimmed and the sources parsed (parse_source_id_list),
// as the command received them. A blank listing id, or no sources, does
// nothing and answers an empty result.
Result<ResetSourceMatchOverridesResult> reset_listing_source_match_overrides_for_automation(
    platform::AppHandle& app, AppState& state, const ListingId& listing_id, std::span<const SourceId> sources);

}  // namespace kerbonix::settings

namespace kerbonix::records {

template <>
inline constexpr auto kFields<settings::SourceAuthorityRevision> =
    fields("SourceAuthorityRevision", field("source_id", &settings::SourceAuthorityRevision::source_id),
           field("authority_revision", &settings::SourceAuthorityRevision::authority_revision));

template <>
inline constexpr auto kFields<settings::ResetSourceMatchOverridesResult> = fields(
    "ResetSourceMatchOverridesResult", field("listing_id", &settings::ResetSourceMatchOverridesResult::listing_id),
    field("source_ids", &settings::ResetSourceMatchOverridesResult::source_ids),
    field("source_authority_revisions", &settings::ResetSourceMatchOverridesResult::source_authority_revisions));

}  // namespace kerbonix::records
