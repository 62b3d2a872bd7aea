/*
 * Connects four follow-up analysis commands of the page to the analysis functions behind them.
 * Each command has an argument struct and a field table that ties the page's argument names to the
 * struct's members. The handlers receive the filled struct, fetch the application state and pass
 * the values on. Results go back as encoded records, as ready JSON text or as null.
 */
#include "commands/analysis/specifics_commands.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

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

// The listing and the specifics are plain members; the rest are optional, so a value that was not
// given stays distinct from an empty one.
struct AnalyzeItemSpecificsArgs {
  ListingId listing_id;
  std::vector<std::string> specifics;
  std::optional<bool> only_empty;
  std::optional<std::string> category_id;
  std::optional<std::string> category_name;
  std::optional<std::string> category_path;
  std::optional<std::string> known_title;
  std::optional<std::string> known_description;
  std::optional<std::map<std::string, std::string>> known_item_specifics;
};

struct RerunAiDebugPayloadArgs {
  ListingId listing_id;
  std::string mode;
  // Kept as free-form JSON and passed on as it came; this code does not look inside it.
  Json request_payload;
};

struct SuggestShortTitlesArgs {
  ListingId listing_id;
  std::string title;
};

struct LotModeOverrideArgs {
  ListingId listing_id;
  // Passed on as an optional, so the analysis function sees whether a mode was given at all.
  std::optional<std::string> mode;
};

}  // namespace
}  // namespace kerbonix::commands

namespace kerbonix::records {
using commands::AnalyzeItemSpecificsArgs;
using commands::LotModeOverrideArgs;
using commands::RerunAiDebugPayloadArgs;
using commands::SuggestShortTitlesArgs;

// The tables stand in the records namespace because a template can be specialized only in a
// namespace that encloses it, which is why the commands namespace is closed and opened again
// around them. They also have to come before the add_command calls that use them. The quoted names
// are the page's spelling, so changing one changes what the page must send.
template <>
inline constexpr auto kFields<AnalyzeItemSpecificsArgs> =
    fields("AnalyzeItemSpecificsArgs", field("listingId", &AnalyzeItemSpecificsArgs::listing_id),
           field("specifics", &AnalyzeItemSpecificsArgs::specifics),
           field("onlyEmpty", &AnalyzeItemSpecificsArgs::only_empty),
           field("categoryId", &AnalyzeItemSpecificsArgs::category_id),
           field("categoryName", &AnalyzeItemSpecificsArgs::category_name),
           field("categoryPath", &AnalyzeItemSpecificsArgs::category_path),
           field("knownTitle", &AnalyzeItemSpecificsArgs::known_title),
           field("knownDescription", &AnalyzeItemSpecificsArgs::known_description),
           field("knownItemSpecifics", &AnalyzeItemSpecificsArgs::known_item_specifics));
template <>
inline constexpr auto kFields<RerunAiDebugPayloadArgs> =
    fields("RerunAiDebugPayloadArgs", field("listingId", &RerunAiDebugPayloadArgs::listing_id),
           field("mode", &RerunAiDebugPayloadArgs::mode),
           field("requestPayload", &RerunAiDebugPayloadArgs::request_payload));
template <>
inline constexpr auto kFields<SuggestShortTitlesArgs> =
    fields("SuggestShortTitlesArgs", field("listingId", &SuggestShortTitlesArgs::listing_id),
           field("title", &SuggestShortTitlesArgs::title));
template <>
inline constexpr auto kFields<LotModeOverrideArgs> = fields(
    "LotModeOverrideArgs", field("listingId", &LotModeOverrideArgs::listing_id), field("mode", &LotModeOverrideArgs::mode));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace {

// Moves the arguments into the request one for one; the listing id is copied. Nothing is validated
// here, so any check on the values is left to the analysis function.
Result<Json> analyze_item_specifics(services::CommandContext& ctx, AnalyzeItemSpecificsArgs&& args) {
  analysis::ItemSpecificsRequest request;
  request.listing_id = args.listing_id;
  request.specifics = std::move(args.specifics);
  // An absent onlyEmpty counts as false. This is the only argument that gets a default here; the
  // other optionals go on as they are.
  request.only_empty = args.only_empty.value_or(false);
  request.category_id = std::move(args.category_id);
  request.category_name = std::move(args.category_name);
  request.category_path = std::move(args.category_path);
  request.known_title = std::move(args.known_title);
  request.known_description = std::move(args.known_description);
  request.known_item_specifics = std::move(args.known_item_specifics);
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(analysis::analyze_item_specifics(*state, ctx.app(), request)));
}

// Answers with the analysis response as finished JSON text, while the other handlers here return a
// Json value.
Result<services::CommandAnswer> rerun_ai_debug_payload(services::CommandContext& ctx, RerunAiDebugPayloadArgs&& args) {
  AppState* state = TRY(ctx.state());
  const auto answer =
      TRY(analysis::rerun_ai_debug_payload(*state, ctx.app(), args.listing_id, args.mode, args.request_payload));
  return services::RawJsonText{kerboai::analyze_response_json_text(answer)};
}

Result<Json> suggest_short_titles(services::CommandContext& ctx, SuggestShortTitlesArgs&& args) {
  AppState* state = TRY(ctx.state());
  // Needs only the database pool, so unlike the other handlers it does not pass the app on.
  return records::encode(TRY(analysis::suggest_short_titles(*state->db, args.listing_id, args.title)));
}

Result<Json> set_listing_kerboai_lot_mode_override(services::CommandContext& ctx, LotModeOverrideArgs&& args) {
  AppState* state = TRY(ctx.state());
  TRY(analysis::set_listing_kerboai_lot_mode_override(ctx.app(), *state, args.listing_id, args.mode));
  // The command has no result of its own: null means the override was set, and a failure has
  // already returned through TRY.
  return Json(nullptr);
}

}  // namespace

// The struct named in each call selects the field table by which the arguments are read, so it has
// to be the one that the handler takes. The quoted command names are what the page calls.
void register_analysis_followup_commands(services::CommandTable& table) {
  services::add_command<AnalyzeItemSpecificsArgs>(table, "analyze_item_specifics", analyze_item_specifics);
  services::add_command<RerunAiDebugPayloadArgs>(table, "rerun_ai_debug_payload", rerun_ai_debug_payload);
  services::add_command<SuggestShortTitlesArgs>(table, "suggest_short_titles", suggest_short_titles);
  services::add_command<LotModeOverrideArgs>(table, "set_listing_kerboai_lot_mode_override",
                                             set_listing_kerboai_lot_mode_override);
}

}  // namespace kerbonix::commands
