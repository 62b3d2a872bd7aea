#pragma once
// The eBay category suggestion commands: infer_ebay_category (a listing's
// suggested category, stored on the listing) and get_ebay_category_suggestions
// (eBay's suggested categories for a text).

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_ebay_category_inference_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
