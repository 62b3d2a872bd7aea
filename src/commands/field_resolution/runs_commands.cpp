#include "commands/field_resolution/runs_commands.hpp"

#include <cstdint>
#include <string>

#include "decision_ledger/ledger_reads.hpp"
#include "decision_ledger/run_reads.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"

namespace kerbonix::commands {

namespace {

// Null when there is nothing to show, as the front end expects.
template <class T>
Json encode_or_null(const std::optional<T>& value) {
  return value ? records::encode(*value) : Json(nullptr);
}

Result<Json> field_resolution_get_run(services::CommandContext& ctx) {
  const ListingId listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  AppState* state = TRY(ctx.state());
  return encode_or_null(TRY(decision_ledger::load_field_resolution_run(*state->db, listing_id)));
}

Result<Json> field_resolution_get_delta(services::CommandContext& ctx) {
  const ListingId listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  AppState* state = TRY(ctx.state());
  return encode_or_null(TRY(decision_ledger::load_field_resolution_delta(*state->db, listing_id)));
}

Result<Json> list_field_decisions(services::CommandContext& ctx) {
  const ListingId listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  decision_ledger::DecisionPage page;
  page.limit = TRY(services::optional_arg<std::int64_t>(ctx, "limit"));
  page.offset = TRY(services::optional_arg<std::int64_t>(ctx, "offset"));
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(decision_ledger::list_field_decisions(*state->db, listing_id, page)));
}

}  // namespace

void register_field_resolution_run_commands(services::CommandTable& table) {
  table.add("field_resolution_get_run", field_resolution_get_run);
  table.add("field_resolution_get_delta", field_resolution_get_delta);
  table.add("list_field_decisions", list_field_decisions);
}

}  // namespace kerbonix::commands
