/*
 * Decodes and runs the commands that write one setting, list the UI settings, write a batch of
 * automation settings and reset source match overrides. Checks happen at two stages: the ArgReader
 * specialisations vet the setting key and the batch's listing id during decoding, while the
 * handlers normalise the batch and parse the source ids before they call the function that writes.
 * The kFields tables connect the stages, since a member's type decides which reader its value goes
 * through.
 */
#include "settings/settings_commands.hpp"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/command_args.hpp"
#include "commands/settings/register_settings.hpp"
#include "records/encode.hpp"
#include "settings/automation_settings.hpp"
#include "settings/source_match_override_reset.hpp"

// A setting key is checked where it is read, so a key that can't be written is
// refused before the value is looked at, in the key check's own words.
template <>
struct kerbonix::services::ArgReader<kerbonix::settings::SettingWriteKey> {
  // The plain string reader runs first, so a value of the wrong type fails as it would for an
  // ordinary string argument. The output is assigned only once the key has parsed.
  static records::Status read(const CommandContext& ctx, std::string_view key, records::Node value,
                              settings::SettingWriteKey& out) {
    std::string given;
    TRY_VOID(ArgReader<std::string>::read(ctx, key, value, given));
    out = TRY(settings::parse_setting_write_key(given));
    return {};
  }
};

namespace kerbonix::commands {
namespace {

// The batch request with its listing id read as any listing id argument is.
struct AutomationSettingsRequestArg {
  ListingId listing_id;
  std::vector<settings::AutomationSettingWrite> settings;
};

}  // namespace
}  // namespace kerbonix::commands

// The whole request is decoded before its id is read, so a malformed request is
// reported before an overlong id.
template <>
struct kerbonix::services::ArgReader<kerbonix::commands::AutomationSettingsRequestArg> {
  static records::Status read(const CommandContext& ctx, std::string_view key, records::Node value,
                              commands::AutomationSettingsRequestArg& out) {
    settings::SetAutomationSettingsRequest given;
    TRY_VOID(ArgReader<settings::SetAutomationSettingsRequest>::read(ctx, key, value, given));
    // If the id is refused, the function returns before the settings are moved, so no settings are
    // handed over with a bad id.
    out.listing_id = TRY(read_listing_id(given.listing_id));
    out.settings = std::move(given.settings);
    return {};
  }
};

namespace kerbonix::commands {

namespace {

// The type of key is what selects the checking reader above; a plain std::string would be decoded
// without that check.
struct SetSettingArgs {
  settings::SettingWriteKey key;
  std::string value;
};

// The single member means the batch arrives nested under "request", not as top-level arguments.
struct SetAutomationSettingsArgs {
  AutomationSettingsRequestArg request;
};

// The source ids stay plain text during decoding and are parsed in the handler, unlike the listing
// id.
struct ResetSourceMatchOverridesArgs {
  ListingId listing_id;
  std::vector<std::string> source_ids;
};

}  // namespace
}  // namespace kerbonix::commands

namespace kerbonix::records {
// The key is listed ahead of the value, in line with the rule that a bad key is refused before the
// value is looked at.
template <>
inline constexpr auto kFields<commands::SetSettingArgs> = fields(
    "SetSettingArgs", field("key", &commands::SetSettingArgs::key), field("value", &commands::SetSettingArgs::value));
template <>
inline constexpr auto kFields<commands::SetAutomationSettingsArgs> =
    fields("SetAutomationSettingsArgs", field("request", &commands::SetAutomationSettingsArgs::request));
template <>
inline constexpr auto kFields<commands::ResetSourceMatchOverridesArgs> =
    fields("ResetSourceMatchOverridesArgs", field("listingId", &commands::ResetSourceMatchOverridesArgs::listing_id),
           field("sourceIds", &commands::ResetSourceMatchOverridesArgs::source_ids));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace {

Result<Json> set_setting(services::CommandContext& ctx, SetSettingArgs&& args) {
  AppState* state = TRY(ctx.state());
  TRY_VOID(settings::set_setting(ctx.app(), *state, args.key, args.value));
  return Json(nullptr);
}

Result<Json> list_ui_settings(services::CommandContext& ctx) {
  AppState* state = TRY(ctx.state());
  const auto values = TRY(settings::list_ui_settings(*state));
  // Starting from an object makes an empty list of settings come out as {}; a default-constructed
  // Json would be null.
  Json out = Json::object();
  for (const auto& [key, value] : values) out[key] = value;
  return out;
}

Result<Json> set_automation_settings(services::CommandContext& ctx, SetAutomationSettingsArgs&& args) {
  AppState* state = TRY(ctx.state());
  // Normalising comes before the write, so a batch that fails here changes no setting.
  const settings::AutomationSettingsBatch batch =
      TRY(settings::normalize_automation_settings_batch(args.request.listing_id, args.request.settings));
  TRY_VOID(settings::set_automation_settings(ctx.app(), *state, batch));
  return Json(nullptr);
}

Result<Json> reset_listing_source_match_overrides_for_automation(services::CommandContext& ctx,
                                                                 ResetSourceMatchOverridesArgs&& args) {
  AppState* state = TRY(ctx.state());
  // The ids are parsed before the reset is called, so a failed parse leaves the overrides as they
  // were.
  const std::vector<SourceId> sources = TRY(settings::parse_source_id_list(args.source_ids));
  auto result = TRY(settings::reset_listing_source_match_overrides_for_automation(
      ctx.app(), *state, args.listing_id, sources));
  // The reset answers with its encoded result, where the two setting writes above answer with
  // null.
  return records::encode(result);
}

}  // namespace

void register_settings_commands(services::CommandTable& table) {
  services::add_command<SetSettingArgs>(table, "set_setting", set_setting);
  services::add_command(table, "list_ui_settings", list_ui_settings);
  services::add_command<SetAutomationSettingsArgs>(table, "set_automation_settings", set_automation_settings);
  services::add_command<ResetSourceMatchOverridesArgs>(table, "reset_listing_source_match_overrides_for_automation",
                                                       reset_listing_source_match_overrides_for_automation);
}

}  // namespace kerbonix::commands
