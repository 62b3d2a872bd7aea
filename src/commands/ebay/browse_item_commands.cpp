/*
 * Answers two item commands by turning JSON arguments into a lookup call and its result back into
 * JSON. Registration ties a command name to its handler and to the argument struct, whose JSON key
 * comes from the kFields entry. Both handlers need the AppState first, and a failure there or in
 * the lookup ends the command with that error.
 */
#include "commands/ebay/browse_item_commands.hpp"

#include <string>

#include "ebay/results/browse_item_lookup.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"

namespace kerbonix::commands {

namespace browse_item_commands_detail {

struct EbayBrowseItemArgs {
  std::string item_id;
};

}  // namespace browse_item_commands_detail
}  // namespace kerbonix::commands

namespace kerbonix::records {
namespace browse_item_args = commands::browse_item_commands_detail;

// An explicit specialization has to stand in a namespace around its primary template and before
// its first use, so the commands namespace is closed for it and reopened below.
template <>
inline constexpr auto kFields<browse_item_args::EbayBrowseItemArgs> =
    fields("EbayBrowseItemArgs", field("itemId", &browse_item_args::EbayBrowseItemArgs::item_id));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace browse_item_commands_detail {

Result<Json> get_ebay_browse_item_command(services::CommandContext& ctx, EbayBrowseItemArgs&& args) {
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(ebay::results::get_ebay_browse_item(*state, args.item_id)));
}

Result<Json> get_cached_ebay_browse_item_command(services::CommandContext& ctx, EbayBrowseItemArgs&& args) {
  AppState* state = TRY(ctx.state());
  const auto details = TRY(ebay::results::get_cached_ebay_browse_item(*state, args.item_id));
  // An item without a cached copy is a normal answer, JSON null; a cache read that fails has
  // already left through TRY as an error.
  if (!details) return Json(nullptr);
  return records::encode(*details);
}

}  // namespace browse_item_commands_detail

void register_ebay_browse_item_commands(services::CommandTable& table) {
  using namespace browse_item_commands_detail;
  services::add_command<EbayBrowseItemArgs>(table, "get_ebay_browse_item", get_ebay_browse_item_command);
  services::add_command<EbayBrowseItemArgs>(table, "get_cached_ebay_browse_item", get_cached_ebay_browse_item_command);
}

}  // namespace kerbonix::commands
