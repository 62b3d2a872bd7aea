/*
 * Applies one eBay item to a listing as a command. The item id is trimmed and checked first, then
 * the selection is applied with the AppState and the app handle, and its outcome is turned into
 * the reply. The order matters: a blank id leaves before the state is fetched, and a failed
 * selection leaves before a reply is built.
 */
#include "commands/ebay/ebay_apply_match_command.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8_text.hpp"
#include "ebay/results/apply_match.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "sources/pipeline/source_records.hpp"
#include "sources/pipeline/source_responses.hpp"

namespace kerbonix::commands {

namespace ebay_apply_match_command_detail {

struct EbayApplyMatchArgs {
  ListingId listing_id;
  std::string item_id;
  // Says where the selection came from, if the caller knows. It has no default here, so an unset
  // origin reaches the selection call as nullopt.
  std::optional<sources::pipeline::SourceSelectionUseOrigin> use_origin;
};

}  // namespace ebay_apply_match_command_detail
}  // namespace kerbonix::commands

namespace kerbonix::records {
namespace ebay_apply_match_args = commands::ebay_apply_match_command_detail;

template <>
inline constexpr auto kFields<ebay_apply_match_args::EbayApplyMatchArgs> =
    fields("EbayApplyMatchArgs", field("listingId", &ebay_apply_match_args::EbayApplyMatchArgs::listing_id),
           field("itemId", &ebay_apply_match_args::EbayApplyMatchArgs::item_id),
           field("useOrigin", &ebay_apply_match_args::EbayApplyMatchArgs::use_origin));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace ebay_apply_match_command_detail {

Result<Json> ebay_apply_match_command(services::CommandContext& ctx, EbayApplyMatchArgs&& args) {
  // A blank id is refused before anything is read.
  const std::string_view item_id = trim_unicode_whitespace(args.item_id);
  // An id of spaces alone, such as "  ", trims to nothing and ends here as invalid input, while "
  // 123 " goes on as "123".
  if (item_id.empty()) return fail(ErrorKind::invalid_input, std::string(ebay::results::kMissingEbayItemIdMessage));
  AppState* state = TRY(ctx.state());
  // The call takes a list of ids, so the single id is wrapped in a vector; item_id is just a view
  // and is copied into a string the list can own. The nullopt holds the place of an optional
  // argument this command does not offer.
  auto outcome = TRY(ebay::results::apply_ebay_result_selections(
      *state, ctx.app(), args.listing_id, std::vector<std::string>{std::string(item_id)}, std::nullopt,
      args.use_origin));
  // The outcome is moved because it is not needed again. Building the reply can fail too, even
  // though the selection has been applied by then.
  return sources::pipeline::source_mutation_response_to_json(
      TRY(ebay::results::ebay_apply_match_response(std::move(outcome))));
}

}  // namespace ebay_apply_match_command_detail

void register_ebay_apply_match_command(services::CommandTable& table) {
  services::add_command<ebay_apply_match_command_detail::EbayApplyMatchArgs>(
      table, "ebay_apply_match", ebay_apply_match_command_detail::ebay_apply_match_command);
}

}  // namespace kerbonix::commands
