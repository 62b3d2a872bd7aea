/*
 * Writes, opens or empties the JSONL export of one diagnostics session at the page's request. Each
 * handler gets the session id decoded through the kFields entry, passes the development check
 * before it touches the export, and answers with the path that the export code returned. A failure
 * in any TRY step leaves the handler at once with that error, so a path is answered only after the
 * work succeeded.
 */
#include "commands/diagnostic_log/diagnostic_export_commands.hpp"

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "diagnostic_log/export.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "services/environment.hpp"

namespace kerbonix::commands {

struct DiagnosticExportArgs {
  std::string session_id;
};

}  // namespace kerbonix::commands

namespace kerbonix::records {
// The specialization has to be declared before add_command is instantiated with the struct, which
// is why the commands namespace is closed and reopened around it.
template <>
inline constexpr auto kFields<commands::DiagnosticExportArgs> =
    fields("DiagnosticExportArgs", field("sessionId", &commands::DiagnosticExportArgs::session_id));
}  // namespace kerbonix::records

namespace kerbonix::commands {
namespace diagnostic_export_commands_detail {

Json path_answer(const std::filesystem::path& path) { return Json(path.string()); }

Result<Json> export_session_jsonl(services::CommandContext& ctx, DiagnosticExportArgs&& args) {
  AppState* state = TRY(ctx.state());
  TRY_VOID(services::require_dev_environment());
  return path_answer(TRY(diagnostic_log::write_diagnostic_session_jsonl(*state->diagnostics_db, args.session_id)));
}

Result<Json> open_session_jsonl(services::CommandContext& ctx, DiagnosticExportArgs&& args) {
  AppState* state = TRY(ctx.state());
  TRY_VOID(services::require_dev_environment());
  return path_answer(
      TRY(diagnostic_log::open_diagnostic_session_jsonl(*state->diagnostics_db, ctx.app(), args.session_id)));
}

// Needs neither the app state nor the diagnostics database: the session id alone is passed on, so
// the context stays unnamed.
Result<Json> clear_session_export(services::CommandContext&, DiagnosticExportArgs&& args) {
  TRY_VOID(services::require_dev_environment());
  return path_answer(TRY(diagnostic_log::truncate_diagnostic_session_export(args.session_id)));
}

}  // namespace diagnostic_export_commands_detail

void register_diagnostic_export_commands(services::CommandTable& table) {
  using namespace diagnostic_export_commands_detail;
  services::add_command<DiagnosticExportArgs>(table, "export_diagnostic_log_session_jsonl", export_session_jsonl);
  services::add_command<DiagnosticExportArgs>(table, "open_diagnostic_log_session_jsonl", open_session_jsonl);
  services::add_command<DiagnosticExportArgs>(table, "clear_diagnostic_log_session_export", clear_session_export);
}

}  // namespace kerbonix::commands
