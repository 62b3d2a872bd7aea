#pragma once
// The page's command that sends a listing's photos to KerboAI: analyze_images.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_analyze_images_command(services::CommandTable& table);

}  // namespace kerbonix::commands
