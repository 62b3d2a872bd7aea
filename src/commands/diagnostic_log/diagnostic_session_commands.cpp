/*
 * Starts, stops and lists diagnostics sessions and reports how the log is stored. Every handler
 * follows the same order: fetch the app state, pass the development check, then call the
 * diagnostic_log function on the diagnostics database and encode its record as JSON. The first
 * step that fails decides the answer, so nothing reaches the database in a run where the
 * environment check refuses. The argument structs are filled through their kFields entries, which
 * map the page's camelCase keys to the members.
 */
#include "commands/diagnostic_log/diagnostic_session_commands.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "diagnostic_log/event_record.hpp"
#include "diagnostic_log/sessions.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "services/environment.hpp"

namespace kerbonix::commands {

namespace {

// The start settings sit one level down, under the single key input, so the page sends {"input":
// {...}} and not the settings themselves at the top level.
struct StartDiagnosticSessionArgs {
  diagnostic_log::DiagnosticLogSessionStartInput input;
};

struct StopDiagnosticSessionArgs {
  std::string session_id;
  // Handed on as received, even when empty; no stop time is filled in at this level.
  std::optional<std::string> stopped_at;
};

// Both values are passed on as optionals, so an absent limit or offset stays distinguishable from
// 0 and the listing function decides what absence means.
struct ListDiagnosticSessionsArgs {
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> offset;
};

}  // namespace
}  // namespace kerbonix::commands

namespace kerbonix::records {
// These entries can name the structs although they live in an unnamed namespace, because its
// members are visible through commands:: within the same translation unit.
template <>
inline constexpr auto kFields<commands::StartDiagnosticSessionArgs> =
    fields("StartDiagnosticSessionArgs", field("input", &commands::StartDiagnosticSessionArgs::input));
template <>
inline constexpr auto kFields<commands::StopDiagnosticSessionArgs> =
    fields("StopDiagnosticSessionArgs", field("sessionId", &commands::StopDiagnosticSessionArgs::session_id),
           field("stoppedAt", &commands::StopDiagnosticSessionArgs::stopped_at));
template <>
inline constexpr auto kFields<commands::ListDiagnosticSessionsArgs> =
    fields("ListDiagnosticSessionsArgs", field("limit", &commands::ListDiagnosticSessionsArgs::limit),
           field("offset", &commands::ListDiagnosticSessionsArgs::offset));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace {

Result<Json> start_diagnostic_log_session(services::CommandContext& ctx, StartDiagnosticSessionArgs&& args) {
  AppState* state = TRY(ctx.state());
  TRY_VOID(services::require_dev_environment());
  // The inner TRY unwraps the started session first, so encode only ever sees a record from a
  // successful start.
  return records::encode(TRY(diagnostic_log::start_diagnostic_log_session(*state->diagnostics_db, args.input)));
}

Result<Json> stop_diagnostic_log_session(services::CommandContext& ctx, StopDiagnosticSessionArgs&& args) {
  AppState* state = TRY(ctx.state());
  TRY_VOID(services::require_dev_environment());
  return records::encode(
      TRY(diagnostic_log::stop_diagnostic_log_session(*state->diagnostics_db, args.session_id, args.stopped_at)));
}

Result<Json> list_diagnostic_log_sessions(services::CommandContext& ctx, ListDiagnosticSessionsArgs&& args) {
  AppState* state = TRY(ctx.state());
  TRY_VOID(services::require_dev_environment());
  const auto sessions =
      TRY(diagnostic_log::list_diagnostic_log_session_summaries(*state->diagnostics_db, args.limit, args.offset));
  // Created as an array on purpose: a default Json is null, so without this an empty session list
  // would be answered as null and not as [].
  Json out = Json::array();
  for (const auto& session : sessions) out.push_back(records::encode(session));
  return out;
}

Result<Json> get_diagnostic_log_storage_status(services::CommandContext& ctx) {
  AppState* state = TRY(ctx.state());
  TRY_VOID(services::require_dev_environment());
  // Resolved only after the development check, since the storage status needs the data directory
  // as well as the database. If it cannot be resolved, the status is not read at all.
  const auto data_dir = TRY(services::resolve_app_data_dir(ctx.app()));
  return records::encode(TRY(diagnostic_log::read_diagnostic_log_storage_status(*state->diagnostics_db, data_dir)));
}

}  // namespace

void register_diagnostic_session_commands(services::CommandTable& table) {
  services::add_command<StartDiagnosticSessionArgs>(table, "start_diagnostic_log_session",
                                                    start_diagnostic_log_session);
  services::add_command<StopDiagnosticSessionArgs>(table, "stop_diagnostic_log_session", stop_diagnostic_log_session);
  services::add_command<ListDiagnosticSessionsArgs>(table, "list_diagnostic_log_sessions",
                                                    list_diagnostic_log_sessions);
  services::add_command(table, "get_diagnostic_log_storage_status", get_diagnostic_log_storage_status);
}

}  // namespace kerbonix::commands
