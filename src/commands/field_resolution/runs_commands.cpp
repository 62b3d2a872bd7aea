/*
 * Answers three read commands from the decision ledger. The handlers share one path: get the
 * state, load by listing id from its database, and encode what came back. The run and the delta
 * may be missing and then answer null, while the decision list is encoded whatever it holds. No
 * state passes between the commands, so they can be called in whatever order.
 */
#include "commands/field_resolution/runs_commands.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "decision_ledger/ledger_reads.hpp"
#include "decision_ledger/run_reads.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"

namespace kerbonix::commands {

namespace {

// The run and its delta are asked for by listing alone.
struct FieldResolutionRunArgs {
  ListingId listing_id;
};

struct ListFieldDecisionsArgs {
  ListingId listing_id;
  // Limit and offset are copied into the page as they came, absent or not. The type lets negative
  // numbers through, and the handler sets neither a default nor a bound.
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> offset;
};

}  // namespace
}  // namespace kerbonix::commands

namespace kerbonix::records {
template <>
inline constexpr auto kFields<commands::FieldResolutionRunArgs> =
    fields("FieldResolutionRunArgs", field("listingId", &commands::FieldResolutionRunArgs::listing_id));
template <>
inline constexpr auto kFields<commands::ListFieldDecisionsArgs> =
    fields("ListFieldDecisionsArgs", field("listingId", &commands::ListFieldDecisionsArgs::listing_id),
           field("limit", &commands::ListFieldDecisionsArgs::limit),
           field("offset", &commands::ListFieldDecisionsArgs::offset));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace {

// Null when there is nothing to show, as the front end expects.
template <class T>
Json encode_or_null(const std::optional<T>& value) {
  // Null stands for a missing value only. A failed load does not get this far, because TRY in the
  // handlers returns the error first.
  return value ? records::encode(*value) : Json(nullptr);
}

Result<Json> field_resolution_get_run(services::CommandContext& ctx, FieldResolutionRunArgs&& args) {
  AppState* state = TRY(ctx.state());
  return encode_or_null(TRY(decision_ledger::load_field_resolution_run(*state->db, args.listing_id)));
}

Result<Json> field_resolution_get_delta(services::CommandContext& ctx, FieldResolutionRunArgs&& args) {
  AppState* state = TRY(ctx.state());
  return encode_or_null(TRY(decision_ledger::load_field_resolution_delta(*state->db, args.listing_id)));
}

Result<Json> list_field_decisions(services::CommandContext& ctx, ListFieldDecisionsArgs&& args) {
  decision_ledger::DecisionPage page;
  page.limit = args.limit;
  page.offset = args.offset;
  AppState* state = TRY(ctx.state());
  // The id is passed as a view into args, which lives until the handler returns.
  return records::encode(TRY(decision_ledger::list_field_decisions(*state->db, args.listing_id.view(), page)));
}

}  // namespace

void register_field_resolution_run_commands(services::CommandTable& table) {
  services::add_command<FieldResolutionRunArgs>(table, "field_resolution_get_run", field_resolution_get_run);
  services::add_command<FieldResolutionRunArgs>(table, "field_resolution_get_delta", field_resolution_get_delta);
  services::add_command<ListFieldDecisionsArgs>(table, "list_field_decisions", list_field_decisions);
}

}  // namespace kerbonix::commands
