/*
 * Revises or ends a listing on eBay. Both handlers put the id through listing_id_as_sent before
 * they ask for the state, so an unusable id is answered with not_found and no eBay lifecycle
 * function runs. On success both answer null.
 */
#include "commands/listings/lifecycle_commands.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "core/listing_id.hpp"
#include "ebay/categories/category_lookups_impl.hpp"
#include "ebay/lifecycle/end_listing.hpp"
#include "ebay/lifecycle/revise_listing.hpp"
#include "listings/listing_edit.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "services/not_found.hpp"

namespace kerbonix::commands {

namespace {

// The id is held as plain text so that listing_id_as_sent decides what to do with it.
struct EndListingArgs {
  std::string id;
};

}  // namespace
}  // namespace kerbonix::commands

namespace kerbonix::records {
template <>
inline constexpr auto kFields<commands::EndListingArgs> =
    fields("EndListingArgs", field("id", &commands::EndListingArgs::id));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace {

// These commands use the id as sent; one that could never name a listing
// (blank, or longer than any id) is answered as a listing that isn't there.
Result<ListingId> listing_id_as_sent(const std::string& id) {
  // Two cases end in not_found: text that read() refuses, and text that it reads as an empty id.
  auto read = ListingId::read(id);
  if (!read || read->empty()) return fail(ErrorKind::not_found, std::string(services::kListingNotFound));
  // Built from the text as received; the value in `read` serves only for the check.
  return ListingId::trusted(id);
}

Result<Json> revise_listing(services::CommandContext& ctx, listings::SaveListingRequest&& request) {
  // The returned id is dropped, because revise_listing takes the id from the request itself.
  TRY(listing_id_as_sent(request.id));
  AppState* state = TRY(ctx.state());
  // This local ends with the handler, so nothing may keep hold of it after revise_listing returns.
  ebay::categories::CategoryCacheLookups lookups(*state->db);
  TRY_VOID(ebay::lifecycle::revise_listing(ctx.app(), *state, lookups, request));
  return Json(nullptr);
}

Result<Json> end_listing_on_ebay(services::CommandContext& ctx, EndListingArgs&& args) {
  const ListingId id = TRY(listing_id_as_sent(args.id));
  AppState* state = TRY(ctx.state());
  TRY_VOID(ebay::lifecycle::end_listing_on_ebay(ctx.app(), *state, id));
  return Json(nullptr);
}

}  // namespace

void register_listing_lifecycle_commands(services::CommandTable& table) {
  services::add_command<listings::SaveListingRequest>(table, "revise_listing", revise_listing);
  services::add_command<EndListingArgs>(table, "end_listing_on_ebay", end_listing_on_ebay);
}

}  // namespace kerbonix::commands
