/*
 * Reads stored diagnostic events back and clears them, by session or all at once. The three
 * handlers share dev_diagnostics_pool, which yields a pool only when the app state is there, the
 * environment check passes and the database is open; otherwise its error becomes the command's
 * answer. The clear commands go straight to that gate, while the query command first decodes its
 * own argument and returns ready-made JSON text.
 */
#include "commands/diagnostic_log/diagnostic_query_commands.hpp"

#include <string>

#include "diagnostic_log/clears.hpp"
#include "diagnostic_log/event_record.hpp"
#include "diagnostic_log/queries.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "services/environment.hpp"

namespace kerbonix::commands {

namespace diagnostic_query_commands_detail {

struct ClearDiagnosticLogSessionArgs {
  std::string session_id;
};

}  // namespace diagnostic_query_commands_detail
}  // namespace kerbonix::commands

namespace kerbonix::records {
namespace diagnostic_query_args = commands::diagnostic_query_commands_detail;

template <>
inline constexpr auto kFields<diagnostic_query_args::ClearDiagnosticLogSessionArgs> =
    fields("ClearDiagnosticLogSessionArgs",
           field("sessionId", &diagnostic_query_args::ClearDiagnosticLogSessionArgs::session_id));

}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace diagnostic_query_commands_detail {

// The diagnostics pool of a development or test run; the refusal elsewhere.
Result<db::Pool*> dev_diagnostics_pool(services::CommandContext& ctx) {
  AppState& state = *TRY(ctx.state());
  TRY(services::require_dev_environment());
  // Checked after the environment, so a run where these commands are refused gets that refusal and
  // not the advice to restart.
  if (!state.diagnostics_db) {
    return fail(ErrorKind::internal, "The diagnostics database is not open. Restart the app to open it again.");
  }
  // The pointer is borrowed: the app state keeps owning the pool, so callers must not delete it.
  return state.diagnostics_db.get();
}

// `query` is an object or an array of twelve values; anything else, null
// included, is refused for the argument before the environment is looked at.
Result<services::CommandAnswer> query_diagnostic_log_events_command(services::CommandContext& ctx) {
  constexpr std::string_view kKey = "query";
  auto found = ctx.args().find(kKey);
  if (!found) return fail(ctx.invalid_args(kKey, found.error().message));
  // The lookup itself worked but found no such key; the line above handles a lookup that failed.
  if (!*found) return fail(ctx.invalid_args(kKey, ctx.missing_key(kKey)));
  const Json args = ctx.args().to_json();
  auto query = diagnostic_log::decode_diagnostic_log_event_query_argument(args.at(std::string(kKey)));
  if (!query) return fail(ctx.invalid_args(kKey, query.error().message));

  // From here on errors are returned unchanged, no longer tied to the query argument.
  db::Pool* pool = TRY(dev_diagnostics_pool(ctx));
  const auto entries = TRY(diagnostic_log::query_diagnostic_log_events(*pool, *query));
  // The response is already serialized, so it is passed on as raw text; this is why the handler
  // returns a CommandAnswer where the clear commands return Json.
  return services::RawJsonText{diagnostic_log::diagnostic_log_events_response_json(entries)};
}

Result<Json> clear_diagnostic_log_session_command(services::CommandContext& ctx,
                                                  ClearDiagnosticLogSessionArgs&& args) {
  db::Pool* pool = TRY(dev_diagnostics_pool(ctx));
  TRY(diagnostic_log::clear_diagnostic_log_session(*pool, args.session_id));
  // Null tells the caller that the clear succeeded; a failure has already left through TRY.
  return Json(nullptr);
}

Result<Json> clear_all_diagnostic_logs_command(services::CommandContext& ctx) {
  db::Pool* pool = TRY(dev_diagnostics_pool(ctx));
  TRY(diagnostic_log::clear_all_diagnostic_logs(*pool));
  return Json(nullptr);
}

}  // namespace diagnostic_query_commands_detail

void register_diagnostic_query_commands(services::CommandTable& table) {
  using namespace diagnostic_query_commands_detail;
  // No argument struct is bound here because the handler decodes query itself, so the argument is
  // listed by hand.
  services::add_command(table, "query_diagnostic_log_events", query_diagnostic_log_events_command,
                        {services::CommandArgument{"query", true, Json(true)}});
  services::add_command<ClearDiagnosticLogSessionArgs>(table, "clear_diagnostic_log_session",
                                                       clear_diagnostic_log_session_command);
  services::add_command(table, "clear_all_diagnostic_logs", clear_all_diagnostic_logs_command);
}

}  // namespace kerbonix::commands
