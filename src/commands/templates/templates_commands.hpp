#pragma once
// The template commands: list_templates, get_template, create_template,
// update_template, delete_template, import_template and export_template.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_templates_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
