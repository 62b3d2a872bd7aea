#include "commands/analysis/specifics_commands.hpp"

#include <nlohmann/json.hpp>

#include "analysis/debug_rerun.hpp"
#include "analysis/item_specifics_run.hpp"
#include "analysis/lot_mode_override.hpp"
#include "analysis/short_titles.hpp"
#include "kerboai/analysis_records.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"

namespace kerbonix::commands {

namespace {

Result<Json> analyze_item_specifics(services::CommandContext& ctx) {
  analysis::ItemSpecificsRequest request;
  request.listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  request.specifics = TRY(services::arg<std::vector<std::string>>(ctx, "specifics"));
  request.only_empty = TRY(services::optional_arg<bool>(ctx, "onlyEmpty")).value_or(false);
  request.category_id = TRY(services::optional_arg<std::string>(ctx, "categoryId"));
  request.category_name = TRY(services::optional_arg<std::string>(ctx, "categoryName"));
  request.category_path = TRY(services::optional_arg<std::string>(ctx, "categoryPath"));
  request.known_title = TRY(services::optional_arg<std::string>(ctx, "knownTitle"));
  request.known_description = TRY(services::optional_arg<std::string>(ctx, "knownDescription"));
  using TextMap = std::map<std::string, std::string>;
  request.known_item_specifics = TRY(services::optional_arg<TextMap>(ctx, "knownItemSpecifics"));
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(analysis::analyze_item_specifics(*state, ctx.app(), request)));
}

Result<services::CommandAnswer> rerun_ai_debug_payload(services::CommandContext& ctx) {
  const auto listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  const auto mode = TRY(services::arg<std::string>(ctx, "mode"));
  const auto payload = TRY(services::arg<Json>(ctx, "requestPayload"));
  AppState* state = TRY(ctx.state());
  const auto answer = TRY(analysis::rerun_ai_debug_payload(*state, ctx.app(), listing_id, mode, payload));
  return services::RawJsonText{kerboai::analyze_response_json_text(answer)};
}

Result<Json> suggest_short_titles(services::CommandContext& ctx) {
  const auto listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  const auto title = TRY(services::arg<std::string>(ctx, "title"));
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(analysis::suggest_short_titles(*state->db, listing_id, title)));
}

Result<Json> set_listing_kerboai_lot_mode_override(services::CommandContext& ctx) {
  const auto listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  const auto mode = TRY(services::optional_arg<std::string>(ctx, "mode"));
  AppState* state = TRY(ctx.state());
  TRY(analysis::set_listing_kerboai_lot_mode_override(ctx.app(), *state, listing_id, mode));
  return Json(nullptr);
}

}  // namespace

void register_analysis_followup_commands(services::CommandTable& table) {
  table.add("analyze_item_specifics", analyze_item_specifics);
  table.add("rerun_ai_debug_payload", rerun_ai_debug_payload);
  table.add("suggest_short_titles", suggest_short_titles);
  table.add("set_listing_kerboai_lot_mode_override", set_listing_kerboai_lot_mode_override);
}

}  // namespace kerbonix::commands
