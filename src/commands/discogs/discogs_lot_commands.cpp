#include "commands/discogs/discogs_lot_commands.hpp"

#include <cstdint>

#include "core/listing_id.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "sources/discogs/lot_lookup.hpp"
#include "sources/pipeline/source_responses.hpp"

namespace kerbonix::commands {

namespace discogs_lot_commands_detail {

// The lot index is a JSON integer within 64 signed bits: a float or a larger
// number is refused before the lookup starts.
struct DiscogsLookupFromLotArgs {
  ListingId listing_id;
  std::int64_t lot_index = 0;
};

}  // namespace discogs_lot_commands_detail
}  // namespace kerbonix::commands

namespace kerbonix::records {
namespace discogs_lot_args = commands::discogs_lot_commands_detail;

template <>
inline constexpr auto kFields<discogs_lot_args::DiscogsLookupFromLotArgs> =
    fields("DiscogsLookupFromLotArgs", field("listingId", &discogs_lot_args::DiscogsLookupFromLotArgs::listing_id),
           field("lotIndex", &discogs_lot_args::DiscogsLookupFromLotArgs::lot_index));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace discogs_lot_commands_detail {

Result<Json> discogs_lookup_from_lot(services::CommandContext& ctx, DiscogsLookupFromLotArgs&& args) {
  AppState* state = TRY(ctx.state());
  return sources::pipeline::source_projection_response_to_json(
      TRY(sources::discogs::lookup_discogs_lot_item(ctx.app(), *state, args.listing_id, args.lot_index)));
}

}  // namespace discogs_lot_commands_detail

void register_discogs_lot_commands(services::CommandTable& table) {
  using namespace discogs_lot_commands_detail;
  services::add_command<DiscogsLookupFromLotArgs>(table, "discogs_lookup_from_lot", discogs_lookup_from_lot);
}

}  // namespace kerbonix::commands
