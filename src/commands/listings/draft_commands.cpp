/*
 * Handles creating, saving, duplicating and deleting a listing. Each handler gets the AppState and
 * passes it with the app handle to the listings module, which does the work; what comes back is
 * turned into JSON, or into null where there is nothing to report. Registration pairs each command
 * name with its handler and argument type.
 */
#include "commands/listings/draft_commands.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "commands/listings/listing_by_id_args.hpp"
#include "listings/listing_edit.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"

namespace kerbonix::commands {

namespace {

struct CreateListingArgs {
  std::string template_id;
};


}  // namespace
}  // namespace kerbonix::commands

namespace kerbonix::records {
// Callers send the key templateId; the member name template_id is not part of the message.
template <>
inline constexpr auto kFields<commands::CreateListingArgs> =
    fields("CreateListingArgs", field("templateId", &commands::CreateListingArgs::template_id));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace {

Result<Json> create_listing(services::CommandContext& ctx, CreateListingArgs&& args) {
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(listings::create_listing(ctx.app(), *state, args.template_id)));
}

// The form's fields are the arguments themselves.
Result<Json> save_listing(services::CommandContext& ctx, listings::SaveListingRequest&& request) {
  // The id is checked before the state is fetched, so a request that fails here never reaches
  // save_listing. Only the failure matters: the request goes on unchanged.
  TRY_VOID(services::read_form_listing_id(request.id));
  AppState* state = TRY(ctx.state());
  return Json(TRY(listings::save_listing(ctx.app(), *state, request)));
}

Result<Json> duplicate_listing(services::CommandContext& ctx, ListingByIdArgs&& args) {
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(listings::duplicate_listing(ctx.app(), *state, args.id)));
}

Result<Json> delete_listing(services::CommandContext& ctx, ListingByIdArgs&& args) {
  AppState* state = TRY(ctx.state());
  // Deleting yields no record to encode, hence the null answer below.
  TRY_VOID(listings::delete_listing(ctx.app(), *state, args.id));
  return Json(nullptr);
}

}  // namespace

void register_listing_draft_commands(services::CommandTable& table) {
  services::add_command<CreateListingArgs>(table, "create_listing", create_listing);
  services::add_command<listings::SaveListingRequest>(table, "save_listing", save_listing);
  services::add_command<ListingByIdArgs>(table, "duplicate_listing", duplicate_listing);
  services::add_command<ListingByIdArgs>(table, "delete_listing", delete_listing);
}

}  // namespace kerbonix::commands
