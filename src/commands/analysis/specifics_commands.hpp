#pragma once
// The KerboAI follow-up commands: analyze_item_specifics,
// rerun_ai_debug_payload, suggest_short_titles and
// set_listing_kerboai_lot_mode_override.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_analysis_followup_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
