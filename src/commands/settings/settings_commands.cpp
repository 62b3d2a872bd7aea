#include "settings/settings_commands.hpp"

#include <nlohmann/json.hpp>

#include "services/command_args.hpp"
#include "commands/settings/register_settings.hpp"
#include "records/encode.hpp"
#include "settings/automation_settings.hpp"
#include "settings/source_match_override_reset.hpp"

namespace kerbonix::commands {

namespace {

Result<Json> set_setting(services::CommandContext& ctx) {
  const settings::SettingWriteKey key =
      TRY(settings::parse_setting_write_key(TRY(services::arg<std::string>(ctx, "key"))));
  const std::string value = TRY(services::arg<std::string>(ctx, "value"));
  AppState* state = TRY(ctx.state());
  TRY_VOID(settings::set_setting(ctx.app(), *state, key, value));
  return Json(nullptr);
}

Result<Json> list_ui_settings(services::CommandContext& ctx) {
  AppState* state = TRY(ctx.state());
  const auto values = TRY(settings::list_ui_settings(*state));
  Json out = Json::object();
  for (const auto& [key, value] : values) out[key] = value;
  return out;
}

Result<Json> set_automation_settings(services::CommandContext& ctx) {
  auto request = TRY(services::arg<settings::SetAutomationSettingsRequest>(ctx, "request"));
  request.listing_id = TRY(services::read_listing_id(request.listing_id));
  AppState* state = TRY(ctx.state());
  const settings::AutomationSettingsBatch batch = TRY(settings::normalize_automation_settings_batch(request));
  TRY_VOID(settings::set_automation_settings(ctx.app(), *state, batch));
  return Json(nullptr);
}

Result<Json> reset_listing_source_match_overrides_for_automation(services::CommandContext& ctx) {
  const ListingId listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  const auto source_ids = TRY(services::arg<std::vector<std::string>>(ctx, "sourceIds"));
  AppState* state = TRY(ctx.state());
  const std::vector<SourceId> sources = TRY(settings::parse_source_id_list(source_ids));
  auto result = TRY(settings::reset_listing_source_match_overrides_for_automation(
      ctx.app(), *state, listing_id, sources));
  return records::encode(result);
}

}  // namespace

void register_settings_commands(services::CommandTable& table) {
  table.add("set_setting", set_setting);
  table.add("list_ui_settings", list_ui_settings);
  table.add("set_automation_settings", set_automation_settings);
  table.add("reset_listing_source_match_overrides_for_automation", reset_listing_source_match_overrides_for_automation);
}

}  // namespace kerbonix::commands
