#pragma once
// The eBay category policy commands: get_ebay_category_conditions and
// get_ebay_category_requirements.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_ebay_category_policy_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
