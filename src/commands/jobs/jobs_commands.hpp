#pragma once
// The jobs view's commands: list_jobs, list_jobs_for_listing and cancel_job.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_jobs_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
