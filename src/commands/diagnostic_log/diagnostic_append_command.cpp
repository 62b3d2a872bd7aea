#include "commands/diagnostic_log/diagnostic_append_command.hpp"

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "diagnostic_log/append.hpp"
#include "diagnostic_log/event_record.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "services/environment.hpp"

namespace kerbonix::commands {

namespace diagnostic_append_command_detail {

struct AppendDiagnosticLogEventsArgs {
  std::string session_id;
  std::optional<Json> events;  // decoded as a batch below, before anything else happens
  std::optional<std::string> events_json;
};

}  // namespace diagnostic_append_command_detail
}  // namespace kerbonix::commands

namespace kerbonix::records {
namespace diagnostic_append_args = commands::diagnostic_append_command_detail;

template <>
inline constexpr auto kFields<diagnostic_append_args::AppendDiagnosticLogEventsArgs> =
    fields("AppendDiagnosticLogEventsArgs",
           field("sessionId", &diagnostic_append_args::AppendDiagnosticLogEventsArgs::session_id),
           field("events", &diagnostic_append_args::AppendDiagnosticLogEventsArgs::events),
           field("eventsJson", &diagnostic_append_args::AppendDiagnosticLogEventsArgs::events_json));

}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace diagnostic_append_command_detail {

Result<Json> append_diagnostic_log_events_command(services::CommandContext& ctx, AppendDiagnosticLogEventsArgs&& args) {
  AppState& state = *TRY(ctx.state());
  std::vector<diagnostic_log::DiagnosticLogEntry> events;
  if (args.events && !args.events->is_null()) {
    auto decoded = diagnostic_log::deserialize_diagnostic_log_entry_list_value(*args.events);
    if (!decoded) return fail(ErrorKind::invalid_input, ctx.invalid_args("events", decoded.error().message));
    events = std::move(*decoded);
  }
  TRY_VOID(services::require_dev_environment());
  if (args.events_json) {
    auto decoded = diagnostic_log::deserialize_diagnostic_log_entry_list(*args.events_json);
    if (!decoded) {
      return fail(ErrorKind::invalid_input, "Invalid serialized diagnostic event batch: " + decoded.error().message);
    }
    events = std::move(*decoded);
  }
  return Json(TRY(diagnostic_log::store_diagnostic_event_batch(*state.diagnostics_db, args.session_id, events)));
}

}  // namespace diagnostic_append_command_detail

void register_diagnostic_append_command(services::CommandTable& table) {
  using namespace diagnostic_append_command_detail;
  services::add_command<AppendDiagnosticLogEventsArgs>(table, "append_diagnostic_log_events",
                                                       append_diagnostic_log_events_command);
}

}  // namespace kerbonix::commands
